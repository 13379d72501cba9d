// The script token parser every text format goes through, its value converters and the named
// colours. The parser works in place on a writable, NUL-terminated text: it writes NULs at
// closing quotes and brackets and at the end of assigned values, and hands back pointers into
// the text, which live as long as the text does.
#pragma once

#include "Shared/ColorF.h"

// One row of a keyword table; a table ends with a row whose id is 0. Rows are tried in order
// and match as prefixes, so a keyword that begins with another must stand ahead of it.
struct SParseToken
{
  int id;            // positive; what ParseGetObject returns for the keyword
  const char* name;  // the keyword, matched without regard to case
};

// Name of the script being read, printed ahead of an unlisted-keyword report; null when none.
// A compiler of a named script sets it for the compile and restores the previous value after.
extern const char* gParseScriptName;
// Nesting depth of the block comment being skipped.
extern int gParseCommentDepth;

// Moves past every control character, every byte of 128 or more and every character of `set`.
void ParseSkipChars(char** cursor, const char* set);
// Moves past any sequence of comments (";" or "//" to the line end, nesting "/* */") and blanks.
void ParseSkipComments(char** cursor);
// Reads one object: a keyword of `table`, an optional 'quoted name' and an optional value
// (= value, (bracketed) or {braced}). Returns the keyword's id, 0 for a keyword that is not in
// the table (reported, and the line skipped; name and data are left alone), -2 at the end of
// the text. Name and data are null when the object has none.
int ParseGetObject(char** cursor, const SParseToken* table, char** name, char** data);
// The text after `opener` up to its matching `closer` (nesting when the two differ), the closer
// overwritten with NUL; null when the cursor is not at `opener`. Unclosed: the rest of the text.
char* ParseGetBracketed(char** cursor, char opener, char closer);
// The value after "=" up to the next blank or control character, NUL-terminated in place.
char* ParseGetAssign(char** cursor);

int ParseGetBool(const char* text);   // 1 for yes, true, on (any case) and exactly 1
float ParseGetFloat(const char* text);  // 0 when the text does not begin with a number
int ParseGetInt(const char* text);    // decimal, 0x hexadecimal, 0 octal; 0 when no number
// Up to three floats; the number read, -1 for a text of only blanks. Unread outputs stay as
// they were.
int ParseGetVec3(const char* text, float* x, float* y, float* z);
// A colour by name with an optional "* scale" (not clamped), or by up to four numbers (the
// missing ones 1, all clamped to 0..1). A null text gives the colour of "White".
void ParseGetColor(const char* text, SColorF& out);
// Called by ParseGetColor with a letter-led text that names no colour of the table, or with a
// letter after leading blanks (it is then read as numbers, which gives white). Null, as the
// renderer leaves it: the renderer stays silent; the script checker sets it to warn.
extern void (*gpfnUnknownColorName)(const char* text);

struct SColorName
{
  const char* name;  // null in the terminator row
  SColorF color;
};

// The 74 colour names in alphabetical order and a terminator row with a null name.
extern const SColorName ColorNameTable[75];
