#include "Shared/Parser.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Shared/HostServices.h"

const char* gParseScriptName;
int gParseCommentDepth;

// Every internal skip uses this set; with the control-character rule it skips all white space.
static const char kBlank[] = " ";

// Bytes compare as signed: 128..255 fall below 32 and count as control characters.
static inline bool IsControl(char c)
{
  return (signed char)c < 32;
}

void ParseSkipChars(char** cursor, const char* set)
{
  char* p = *cursor;
  if (set[0] == ' ' && !set[1])
  {
    // The blank set, which every internal skip uses: blanks and control characters in one test.
    while (*p && (signed char)*p <= ' ')
      p++;
  }
  else
    while (*p && (IsControl(*p) || strchr(set, *p)))
      p++;
  *cursor = p;
}

// The next "\n" at or after p, or the terminating NUL.
static char* LineEnd(char* p)
{
  char* end = strchr(p, '\n');
  return end ? end : p + strlen(p);
}

void ParseSkipComments(char** cursor)
{
  char* p = *cursor;
  for (;;)
  {
    if (p[0] == ';' || (p[0] == '/' && p[1] == '/'))
    {
      p = LineEnd(p);
    }
    else if (p[0] == '/' && p[1] == '*')
    {
      // Nesting: each "/*" inside raises the depth, so an inner pair does not end the comment.
      // A star is read with the character before it, so the slash of a closing "*/" followed at
      // once by "*" opens a level again. A comment that is never closed runs to the end of the
      // text.
      gParseCommentDepth = 0;
      do
      {
        char* star = strchr(p, '*');
        if (!star)
        {
          p += strlen(p);
          break;
        }
        if (star[-1] == '/')
        {
          gParseCommentDepth++;
          p = star + 1;
        }
        else if (star[1] == '/')
        {
          gParseCommentDepth--;
          p = star + 2;
        }
        else
          p = star + 1;
      } while (gParseCommentDepth != 0);
    }
    else
      break;
    ParseSkipChars(&p, kBlank);
  }
  *cursor = p;
}

// The unlisted keyword's report shows this much of its line.
static const int kTokenShown = 67;

static void ReportUnlisted(const char* line, size_t length, const SParseToken* table)
{
  char token[kTokenShown + 1];
  size_t n = length < (size_t)kTokenShown ? length : (size_t)kTokenShown;
  memcpy(token, line, n);
  token[n] = 0;
  if (gParseScriptName)
    gpConsole->LevelPrintf(17, "%s", gParseScriptName);
  gpConsole->LevelPrintf(3, "Found token '%s' which was not one of the list (Skipping).\n", token);
  for (const SParseToken* row = table; row->id; row++)
    gpConsole->LevelPrintf(16, "    %s\n", row->name);
}

// ASCII lower case of a byte; other bytes unchanged (as the C locale compares them).
static inline unsigned char Lower(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

// The keyword's length when the text begins with it (without regard to case), else 0. Most rows
// differ at the first letter, so this is one compare per row; the caller's table walk stays.
static inline size_t KeywordAt(const char* keyword, const char* text)
{
  size_t i = 0;
  for (; keyword[i]; i++)
    if (Lower((unsigned char)keyword[i]) != Lower((unsigned char)text[i]))
      return 0;
  return i;
}

int ParseGetObject(char** cursor, const SParseToken* table, char** name, char** data)
{
  // A caller that wants only the keyword may pass null for either output.
  char* unusedName;
  char* unusedData;
  if (!name)
    name = &unusedName;
  if (!data)
    data = &unusedData;
  ParseSkipChars(cursor, kBlank);
  ParseSkipComments(cursor);
  if (!**cursor)
    return -2;

  // A prefix match: the keyword need not be followed by a delimiter.
  for (const SParseToken* row = table; row->id; row++)
  {
    size_t length = KeywordAt(row->name, *cursor);
    if (!length && row->name[0])
      continue;
    *cursor += length;
    ParseSkipChars(cursor, kBlank);
    *name = ParseGetBracketed(cursor, '\'', '\'');
    ParseSkipChars(cursor, kBlank);
    if (**cursor == '=')
      *data = ParseGetAssign(cursor);
    else
    {
      *data = ParseGetBracketed(cursor, '(', ')');
      if (!*data)
        *data = ParseGetBracketed(cursor, '{', '}');
    }
    return row->id;
  }

  // Not in the table: report it and skip the rest of its line.
  char* line = *cursor;
  char* end = LineEnd(line);
  ReportUnlisted(line, (size_t)(end - line), table);
  *cursor = end;
  return 0;
}

char* ParseGetBracketed(char** cursor, char opener, char closer)
{
  char* p = *cursor;
  if (!*p || *p != opener)
    return nullptr;
  char* result = ++p;
  int depth = 1;
  // Jumps from bracket to bracket: a block's text is long and its brackets are few.
  const char stops[3] = {opener, closer, 0};
  for (p += strcspn(p, stops); *p; p += strcspn(p, stops))
  {
    if (*p == closer)
    {
      if (--depth == 0)
      {
        *p = 0;
        *cursor = p + 1;
        return result;
      }
    }
    else
      depth++;
    p++;
  }
  *cursor = p;
  return result;
}

char* ParseGetAssign(char** cursor)
{
  (*cursor)++;
  ParseSkipChars(cursor, kBlank);
  char* value = *cursor;
  char* p = value;
  while ((signed char)*p > 32)
    p++;
  if (*p)
  {
    *p = 0;
    p++;
  }
  *cursor = p;
  return value;
}

int ParseGetBool(const char* text)
{
  if (!strcasecmp(text, "yes") || !strcasecmp(text, "true") || !strcasecmp(text, "on"))
    return 1;
  return !strcmp(text, "1");
}

// The number readers convert as the C library's scanning does ("%f", "%i"), through the
// conversion functions that scanning itself uses, without reading a format each time.
float ParseGetFloat(const char* text)
{
  return strtof(text, nullptr);
}

int ParseGetInt(const char* text)
{
  return (int)strtol(text, nullptr, 0);
}

int ParseGetVec3(const char* text, float* x, float* y, float* z)
{
  float* const out[3] = {x, y, z};
  const char* p = text;
  int n = 0;
  for (; n < 3; n++)
  {
    while (isspace((unsigned char)*p))
      p++;
    if (!*p)
      return n ? n : -1;  // the end of the text before any number: as scanning's EOF
    char* end;
    float v = strtof(p, &end);
    if (end == p)
      break;
    *out[n] = v;
    p = end;
  }
  return n;
}

const SColorName ColorNameTable[75] = {
    {"Aquamarine", SColorF(0.439216f, 0.858824f, 0.576471f, 1.0f)},
    {"Black", SColorF(0.0f, 0.0f, 0.0f, 1.0f)},
    {"Blue", SColorF(0.0f, 0.0f, 1.0f, 1.0f)},
    {"BlueViolet", SColorF(0.623529f, 0.372549f, 0.623529f, 1.0f)},
    {"Brown", SColorF(0.647059f, 0.164706f, 0.164706f, 1.0f)},
    {"CadetBlue", SColorF(0.372549f, 0.623529f, 0.623529f, 1.0f)},
    {"Coral", SColorF(1.0f, 0.498039f, 0.0f, 1.0f)},
    {"CornflowerBlue", SColorF(0.258824f, 0.258824f, 0.435294f, 1.0f)},
    {"Cyan", SColorF(0.0f, 1.0f, 1.0f, 1.0f)},
    {"DarkGreen", SColorF(0.184314f, 0.309804f, 0.184314f, 1.0f)},
    {"DarkOliveGreen", SColorF(0.309804f, 0.309804f, 0.184314f, 1.0f)},
    {"DarkOrchild", SColorF(0.6f, 0.196078f, 0.8f, 1.0f)},
    {"DarkSlateBlue", SColorF(0.419608f, 0.137255f, 0.556863f, 1.0f)},
    {"DarkSlateGray", SColorF(0.184314f, 0.309804f, 0.309804f, 1.0f)},
    {"DarkSlateGrey", SColorF(0.184314f, 0.309804f, 0.309804f, 1.0f)},
    {"DarkTurquoise", SColorF(0.439216f, 0.576471f, 0.858824f, 1.0f)},
    {"DarkWood", SColorF(0.05f, 0.01f, 0.005f, 1.0f)},
    {"DimGray", SColorF(0.329412f, 0.329412f, 0.329412f, 1.0f)},
    {"DimGrey", SColorF(0.329412f, 0.329412f, 0.329412f, 1.0f)},
    {"FireBrick", SColorF(0.9f, 0.4f, 0.3f, 1.0f)},
    {"ForestGreen", SColorF(0.137255f, 0.556863f, 0.137255f, 1.0f)},
    {"Gold", SColorF(0.8f, 0.498039f, 0.196078f, 1.0f)},
    {"Goldenrod", SColorF(0.858824f, 0.858824f, 0.439216f, 1.0f)},
    {"Gray", SColorF(0.752941f, 0.752941f, 0.752941f, 1.0f)},
    {"Green", SColorF(0.0f, 1.0f, 0.0f, 1.0f)},
    {"GreenYellow", SColorF(0.576471f, 0.858824f, 0.439216f, 1.0f)},
    {"Grey", SColorF(0.752941f, 0.752941f, 0.752941f, 1.0f)},
    {"IndianRed", SColorF(0.309804f, 0.184314f, 0.184314f, 1.0f)},
    {"Khaki", SColorF(0.623529f, 0.623529f, 0.372549f, 1.0f)},
    {"LightBlue", SColorF(0.74902f, 0.847059f, 0.847059f, 1.0f)},
    {"LightGray", SColorF(0.658824f, 0.658824f, 0.658824f, 1.0f)},
    {"LightGrey", SColorF(0.658824f, 0.658824f, 0.658824f, 1.0f)},
    {"LightSteelBlue", SColorF(0.560784f, 0.560784f, 0.737255f, 1.0f)},
    {"LightWood", SColorF(0.6f, 0.24f, 0.1f, 1.0f)},
    {"LimeGreen", SColorF(0.196078f, 0.8f, 0.196078f, 1.0f)},
    {"Magenta", SColorF(1.0f, 0.0f, 1.0f, 1.0f)},
    {"Maroon", SColorF(0.556863f, 0.137255f, 0.419608f, 1.0f)},
    {"MedianWood", SColorF(0.3f, 0.12f, 0.03f, 1.0f)},
    {"MediumAquamarine", SColorF(0.196078f, 0.8f, 0.6f, 1.0f)},
    {"MediumBlue", SColorF(0.196078f, 0.196078f, 0.8f, 1.0f)},
    {"MediumForestGreen", SColorF(0.419608f, 0.556863f, 0.137255f, 1.0f)},
    {"MediumGoldenrod", SColorF(0.917647f, 0.917647f, 0.678431f, 1.0f)},
    {"MediumOrchid", SColorF(0.576471f, 0.439216f, 0.858824f, 1.0f)},
    {"MediumSeaGreen", SColorF(0.258824f, 0.435294f, 0.258824f, 1.0f)},
    {"MediumSlateBlue", SColorF(0.498039f, 0.0f, 1.0f, 1.0f)},
    {"MediumSpringGreen", SColorF(0.498039f, 1.0f, 0.0f, 1.0f)},
    {"MediumTurquoise", SColorF(0.439216f, 0.858824f, 0.858824f, 1.0f)},
    {"MediumVioletRed", SColorF(0.858824f, 0.439216f, 0.576471f, 1.0f)},
    {"MidnightBlue", SColorF(0.184314f, 0.184314f, 0.309804f, 1.0f)},
    {"Navy", SColorF(0.137255f, 0.137255f, 0.556863f, 1.0f)},
    {"NavyBlue", SColorF(0.137255f, 0.137255f, 0.556863f, 1.0f)},
    {"Orange", SColorF(0.8f, 0.196078f, 0.196078f, 1.0f)},
    {"OrangeRed", SColorF(0.0f, 0.0f, 0.498039f, 1.0f)},
    {"Orchid", SColorF(0.858824f, 0.439216f, 0.858824f, 1.0f)},
    {"PaleGreen", SColorF(0.560784f, 0.737255f, 0.560784f, 1.0f)},
    {"Pink", SColorF(0.737255f, 0.560784f, 0.560784f, 1.0f)},
    {"Plum", SColorF(0.917647f, 0.678431f, 0.917647f, 1.0f)},
    {"Red", SColorF(1.0f, 0.0f, 0.0f, 1.0f)},
    {"Salmon", SColorF(0.435294f, 0.258824f, 0.258824f, 1.0f)},
    {"SeaGreen", SColorF(0.137255f, 0.556863f, 0.419608f, 1.0f)},
    {"Sienna", SColorF(0.556863f, 0.419608f, 0.137255f, 1.0f)},
    {"SkyBlue", SColorF(0.196078f, 0.6f, 0.8f, 1.0f)},
    {"SlateBlue", SColorF(0.0f, 0.498039f, 1.0f, 1.0f)},
    {"SpringGreen", SColorF(0.0f, 1.0f, 0.498039f, 1.0f)},
    {"SteelBlue", SColorF(0.137255f, 0.419608f, 0.556863f, 1.0f)},
    {"Tan", SColorF(0.858824f, 0.576471f, 0.439216f, 1.0f)},
    {"Thistle", SColorF(0.847059f, 0.74902f, 0.847059f, 1.0f)},
    {"Turquoise", SColorF(0.678431f, 0.917647f, 0.917647f, 1.0f)},
    {"Violet", SColorF(0.309804f, 0.184314f, 0.309804f, 1.0f)},
    {"VioletRed", SColorF(0.8f, 0.196078f, 0.6f, 1.0f)},
    {"Wheat", SColorF(0.847059f, 0.847059f, 0.74902f, 1.0f)},
    {"White", SColorF(0.988235f, 0.988235f, 0.988235f, 1.0f)},
    {"Yellow", SColorF(1.0f, 1.0f, 0.0f, 1.0f)},
    {"YellowGreen", SColorF(0.6f, 0.8f, 0.196078f, 1.0f)},
    {nullptr, SColorF(1.0f, 1.0f, 1.0f, 1.0f)},
};

// Colour names are compared in a buffer of this size; the longest name is far shorter, so a
// longer letter-led text is no name and is read as numbers.
static const size_t kColorNameBuffer = 64;

// The named form: "Name", "Name*scale", "Name * scale". False when the name is not in the table.
static bool ColorByName(const char* text, SColorF& out)
{
  size_t length = strlen(text);
  float scale = 1.0f;
  if (const char* star = strchr(text, '*'))
  {
    length = strcspn(text, "* ");
    const char* rest = star + 1;
    while (*rest == ' ')
      rest++;
    scale = ParseGetFloat(rest);
  }
  if (length >= kColorNameBuffer)
    return false;
  char name[kColorNameBuffer];
  memcpy(name, text, length);
  name[length] = 0;

  for (const SColorName* row = ColorNameTable; row->name; row++)
  {
    if (strcasecmp(row->name, name))
      continue;
    out = row->color;
    if (scale != 1.0f)
    {
      out.r *= scale;
      out.g *= scale;
      out.b *= scale;
    }
    return true;
  }
  return false;
}

void (*gpfnUnknownColorName)(const char* text) = nullptr;

void ParseGetColor(const char* text, SColorF& out)
{
  if (!text)
  {
    out = SColorF(0.988235f, 0.988235f, 0.988235f, 1.0f);
    return;
  }
  char first = (char)(*text | 0x20);
  if (first >= 'a' && first <= 'z')
  {
    if (ColorByName(text, out))
      return;
    if (gpfnUnknownColorName)
      gpfnUnknownColorName(text);
  }
  else if (gpfnUnknownColorName)
  {
    // A name after blanks is no name either: the checker says so.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
      p++;
    char c = (char)(*p | 0x20);
    if (c >= 'a' && c <= 'z')
      gpfnUnknownColorName(text);
  }

  float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int n = sscanf(text, "%f %f %f %f", &c[0], &c[1], &c[2], &c[3]);
  for (int i = n < 0 ? 0 : n; i < 4; i++)
    c[i] = 1.0f;
  out = SColorF(c[0], c[1], c[2], c[3]);
  out.Clamp(0.0f, 1.0f);
}
