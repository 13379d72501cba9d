/*
 * Tests the script parser and its value converters. ParseGetObject splits text into a listed
 * keyword, an optional quoted name, and data given after "=" or inside brackets, using a keyword
 * table. The other helpers turn text into bools, ints, floats, vectors and colours. Tests copy the
 * text into a writable std::string because the parser takes a char** cursor and hands back
 * pointers into the text. The fixture's host console collects messages, so tests can check both
 * that parsing stays silent and the exact text of warnings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shared/Parser.h"
#include "tests/support/TestHost.h"

class Parser : public CTestHost
{
protected:
  // UnlistedKeywordIsReported sets the script name, so it is cleared here to keep that name out of
  // later tests' messages.
  ~Parser() override { gParseScriptName = nullptr; }
};

// The {0, nullptr} entry ends the table. Because "Map" comes before "MapTexture", the text
// "MapTexture" matches "Map" as a prefix (see MatchingPrefixLeavesTheCursorAfterIt).
static const SParseToken kTable[] = {
    {1, "Layer"}, {2, "Map"}, {3, "MapTexture"}, {4, "Params"}, {5, "Blend"}, {0, nullptr},
};

// What one ParseGetObject gave; null name or data shown as "<null>".
struct SObject
{
  int id;
  std::string name, data;
  // Needed so EXPECT_EQ can compare whole vectors of results.
  bool operator==(const SObject& o) const { return id == o.id && name == o.name && data == o.data; }
};

// Lets gtest print a failing vector as readable {id, 'name', 'data'} triples.
static std::ostream& operator<<(std::ostream& os, const SObject& o)
{
  return os << "{" << o.id << ", '" << o.name << "', '" << o.data << "'}";
}

static std::string OrNull(const char* s)
{
  // Keeps an absent value apart from an empty one: "Blend = " gives data "" rather than "<null>".
  return s ? s : "<null>";
}

// Reads objects until the end of the text (at most 8, so a stuck cursor fails instead of hanging).
static std::vector<SObject> ReadAll(std::string& text, std::string* rest = nullptr)
{
  std::vector<SObject> out;
  // ParseGetObject advances this cursor through the buffer on each call.
  char* cursor = &text[0];
  for (int i = 0; i < 8; i++)
  {
    char* name = nullptr;
    char* data = nullptr;
    int id = ParseGetObject(&cursor, kTable, &name, &data);
    // -2 means no object was left; text holding only comments or blanks gives an empty result.
    if (id == -2)
      break;
    out.push_back({id, OrNull(name), OrNull(data)});
    // Records where the cursor stood after the first object only.
    if (rest && i == 0)
      *rest = cursor;
  }
  return out;
}

struct SObjectCase
{
  const char* text;
  std::vector<SObject> expect;
};

TEST_F(Parser, ReadsKeywordsNamesAndValues)
{
  const std::string N = "<null>";
  // Worked example: "Layer 'A' Map = b" gives Layer with name A and no data, then Map with data
  // "b". The keyword takes no block, and the next word is read as its own object. Keywords match
  // regardless of case, as "blend" shows.
  const SObjectCase cases[] = {
      {"Layer 'Base' { Map = base.tga }", {{1, "Base", " Map = base.tga "}}},
      {"Params ( a ( b ) c )", {{4, N, " a ( b ) c "}}},
      {"Layer", {{1, N, N}}},
      {"Blend=add\nMap=x", {{5, N, "add"}, {2, N, "x"}}},
      {"Blend = ", {{5, N, ""}}},
      {"Layer 'A' Map = b", {{1, "A", N}, {2, N, "b"}}},
      {"blend = add", {{5, N, "add"}}},
      {"Map { a { b } c } Blend(x)", {{2, N, " a { b } c "}, {5, N, "x"}}},
      // comments of every kind ahead of a keyword
      {"; line\n// other\n/* outer /* inner */ still */ Blend = add", {{5, N, "add"}}},
      {"/**/Blend=1 ;trailing", {{5, N, "1"}}},
      // the slash that ends an inner comment also opens one with the star after it: "*/*/"
      // closes, opens and closes, and two more closers end the comment
      {"/* a /* b */*/ */ */ Map = v", {{2, N, "v"}}},
      {"  ; x\n /* y */ \n\t", {}},
      {"", {}},
      // unclosed forms run to the end of the text
      {"/* never closed Blend = add", {}},
      {"/* outer /* inner */ Blend", {}},
      {"/* a /* b */*/ Map = v", {}},
      {"Map 'unclosed", {{2, "unclosed", N}}},
      {"Params ( a ( b )", {{4, N, " a ( b )"}}},
      {"Blend = add ; last", {{5, N, "add"}}},
      // bytes of 128 and above are skipped like control characters
      {"\xC3\xA9" "Blend = a\xC3\xA9", {{5, N, "a"}}},
  };
  for (const SObjectCase& c : cases)
  {
    std::string text = c.text;
    // A fresh copy for each case, since the parser works inside the text.
    EXPECT_EQ(ReadAll(text), c.expect) << c.text;
  }
  // Every keyword in these cases is listed, so no console message is expected.
  EXPECT_TRUE(mHost.mConsole.mMessages.empty()) << mHost.mConsole.AllTexts();
}

TEST_F(Parser, BlockDataReadsWithItsOwnTable)
{
  std::string text = "Layer 'Base' { Map = base.tga }\nBlend = add";
  char* cursor = &text[0];
  char *name = nullptr, *data = nullptr;
  ASSERT_EQ(ParseGetObject(&cursor, kTable, &name, &data), 1);
  // The block content is parsed again with the same table, using its own cursor.
  char* inner = data;
  char *innerName = nullptr, *innerData = nullptr;
  EXPECT_EQ(ParseGetObject(&inner, kTable, &innerName, &innerData), 2);
  EXPECT_STREQ(innerData, "base.tga");
  // The inner text ends at the block's end, so its data is terminated there and is not followed by
  // "Blend".
  EXPECT_EQ(ParseGetObject(&inner, kTable, &innerName, &innerData), -2);
  // the outer cursor goes on after the block
  EXPECT_EQ(ParseGetObject(&cursor, kTable, &name, &data), 5);
  EXPECT_STREQ(data, "add");
}

TEST_F(Parser, MatchingPrefixLeavesTheCursorAfterIt)
{
  std::string text = "MapTexture x";
  std::string rest;
  ReadAll(text, &rest);
  EXPECT_EQ(rest, "Texture x");
}

TEST_F(Parser, UnlistedKeywordIsReportedAndItsLineSkipped)
{
  // With a script name set, the name comes first as its own message at level 17.
  gParseScriptName = "walls.yes";
  std::string text = "  Bogus thing here\nMap = x";
  char* cursor = &text[0];
  // Preset values show that an unlisted keyword leaves name and data untouched.
  char* name = (char*)"kept";
  char* data = (char*)"kept";
  EXPECT_EQ(ParseGetObject(&cursor, kTable, &name, &data), 0);
  // The rest of the line is skipped up to, but not past, the newline.
  EXPECT_EQ(*cursor, '\n');
  EXPECT_STREQ(name, "kept");
  EXPECT_STREQ(data, "kept");

  const auto& m = mHost.mConsole.mMessages;
  // Seven messages: the script name, the warning, and one line for each of the five listed
  // keywords.
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[0].mLevel, 17);
  EXPECT_EQ(m[0].mText, "walls.yes");
  EXPECT_EQ(m[1].mLevel, 3);
  EXPECT_EQ(m[1].mText, "Found token 'Bogus thing here' which was not one of the list (Skipping).\n");
  const char* listed[] = {"Layer", "Map", "MapTexture", "Params", "Blend"};
  for (int i = 0; i < 5; i++)
  {
    EXPECT_EQ(m[2 + i].mLevel, 16);
    EXPECT_EQ(m[2 + i].mText, std::string("    ") + listed[i] + "\n");
  }

  // The next call resumes on the following line.
  EXPECT_EQ(ParseGetObject(&cursor, kTable, &name, &data), 2);
  EXPECT_STREQ(data, "x");
}

TEST_F(Parser, UnlistedLongLastLineShowsItsFirst67Characters)
{
  // 300 characters with no newline; against an empty table, any word is unlisted.
  std::string text(300, 'Q');
  char* cursor = &text[0];
  char *name = nullptr, *data = nullptr;
  const SParseToken empty[] = {{0, nullptr}};
  EXPECT_EQ(ParseGetObject(&cursor, empty, &name, &data), 0);
  EXPECT_EQ(cursor, text.data() + text.size());
  // The warning quotes only the first 67 characters of the skipped text.
  EXPECT_EQ(mHost.mConsole.AllTexts(),
            "Found token '" + std::string(67, 'Q') + "' which was not one of the list (Skipping).\n");
  EXPECT_EQ(ParseGetObject(&cursor, empty, &name, &data), -2);
}

TEST_F(Parser, ValueConverters)
{
  struct SBool { const char* text; int expect; };
  // Only whole-text matches count, in any case; "01", "y" and a trailing space all give 0.
  const SBool bools[] = {{"YES", 1}, {"On", 1}, {"true", 1}, {"1", 1}, {"01", 0}, {"y", 0},
                         {"no", 0}, {"", 0}, {"yes ", 0}};
  for (const SBool& c : bools)
    EXPECT_EQ(ParseGetBool(c.text), c.expect) << c.text;

  struct SInt { const char* text; int expect; };
  // Base prefixes apply: "0x10" is hex 16 and "010" is octal 8. Leading spaces are skipped, and
  // non-numbers give 0.
  const SInt ints[] = {{"0x10", 16}, {"010", 8}, {"-42", -42}, {"  7", 7}, {"abc", 0}, {"", 0}};
  for (const SInt& c : ints)
    EXPECT_EQ(ParseGetInt(c.text), c.expect) << c.text;

  struct SFloat { const char* text; float expect; };
  const SFloat floats[] = {{"0.5", 0.5f}, {" -2e2", -200.0f}, {"3", 3.0f}, {"x", 0.0f}};
  for (const SFloat& c : floats)
    EXPECT_EQ(ParseGetFloat(c.text), c.expect) << c.text;

  float v[3] = {9, 9, 9};
  // Returns how many values were read.
  EXPECT_EQ(ParseGetVec3("1 2.5 -3", &v[0], &v[1], &v[2]), 3);
  EXPECT_EQ(v[2], -3.0f);
  v[2] = 9;
  EXPECT_EQ(ParseGetVec3("4 5", &v[0], &v[1], &v[2]), 2);
  EXPECT_EQ(v[1], 5.0f);
  EXPECT_EQ(v[2], 9.0f);  // unread values stay
  // Blank text reads nothing and returns -1.
  EXPECT_EQ(ParseGetVec3("   ", &v[0], &v[1], &v[2]), -1);
}

TEST_F(Parser, ColorsByNameAndByNumbers)
{
  struct SColorCase { const char* text; float r, g, b, a; };
  // "0.5 2": r is 0.5, g is clamped to 1, and b and a default to 1. "-1 0 0 0" clamps red to 0. An
  // unknown name or empty text gives white.
  const SColorCase cases[] = {
      {"red", 1, 0, 0, 1},
      {"Red*0.5", 0.5f, 0, 0, 1},
      {"Red * 0.5", 0.5f, 0, 0, 1},
      {"Red *0.5", 0.5f, 0, 0, 1},
      {"White * 2", 1.97647f, 1.97647f, 1.97647f, 1},  // the named path does not clamp
      {"Aquamarine", 0.439216f, 0.858824f, 0.576471f, 1},
      {"darkwood", 0.05f, 0.01f, 0.005f, 1},
      {"YellowGreen", 0.6f, 0.8f, 0.196078f, 1},
      {"0.5 2", 0.5f, 1, 1, 1},
      {"0.25 0.5 0.75 0.125", 0.25f, 0.5f, 0.75f, 0.125f},
      {"-1 0 0 0", 0, 0, 0, 0},
      {"", 1, 1, 1, 1},
      {"NotAColour", 1, 1, 1, 1},
      {"Red 0.5", 1, 1, 1, 1},  // no "*": the whole text is the name
  };
  for (const SColorCase& c : cases)
  {
    // Starting at -5 proves that every channel gets written.
    SColorF out(-5, -5, -5, -5);
    ParseGetColor(c.text, out);
    EXPECT_NEAR(out.r, c.r, 1e-5f) << c.text;
    EXPECT_NEAR(out.g, c.g, 1e-5f) << c.text;
    EXPECT_NEAR(out.b, c.b, 1e-5f) << c.text;
    EXPECT_NEAR(out.a, c.a, 1e-5f) << c.text;
  }

  SColorF out(0, 0, 0, 0);
  // Null text still writes a colour, with r 0.988235 and alpha 1.
  ParseGetColor(nullptr, out);
  EXPECT_FLOAT_EQ(out.r, 0.988235f);
  EXPECT_FLOAT_EQ(out.a, 1.0f);
}

TEST_F(Parser, OverlongColourNameIsNoNameAndStaysInItsBuffer)
{
  // 63 characters fit the name buffer; longer letter-led texts are read as numbers.
  for (int length : {63, 64, 500})
  {
    std::string text = "Red" + std::string(length - 3, 'x');
    SColorF out(0, 0, 0, 0);
    ParseGetColor(text.c_str(), out);
    EXPECT_EQ(out.r, 1.0f);
    EXPECT_EQ(out.g, 1.0f);
    // The same text followed by a scale factor still leaves green at 1.
    std::string scaled = text + "*0.5";
    ParseGetColor(scaled.c_str(), out);
    EXPECT_EQ(out.g, 1.0f);
  }
}
