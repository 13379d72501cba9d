// The token reader both script parsers share: names, numbers and single punctuation marks, with
// comments and blanks skipped and lines counted for the error lines.
#pragma once

#include <cstddef>

enum ENVToken
{
  NVT_END,     // the end of the text
  NVT_NAME,    // letters, digits and "_", not starting with a digit
  NVT_NUMBER,  // a decimal number, its value in mValue
  NVT_MARK,    // one punctuation character, in mMark
};

struct SNVToken
{
  ENVToken mKind;
  const char* mpText;  // into the parsed text
  size_t mnLength;
  float mValue;        // NVT_NUMBER
  char mMark;          // NVT_MARK
  int mnLine;
};

class CNVLexer
{
public:
  CNVLexer(const char* text, int line);

  const SNVToken& Peek() const { return mCur; }
  const SNVToken& PeekSecond();
  SNVToken Next();

  bool IsMark(char c) const { return mCur.mKind == NVT_MARK && mCur.mMark == c; }
  bool IsName(const char* name) const;
  // Takes the mark when it is next; true then.
  bool Accept(char c);
  // Takes the mark, or adds "line N: expected 'c' ..." to the error list and gives false.
  bool Expect(char c);
  // Takes a number, with an optional leading "-", into `out`; false after an error line.
  bool ExpectNumber(float* out);
  // Adds "line N: <text> near '<token>'" for the current token; always false.
  bool Fail(const char* text);

private:
  SNVToken Read();
  void SkipBlanks();

  const char* mp;
  int mnLine;
  SNVToken mCur;
  SNVToken mSecond;
  bool mbHasSecond = false;
};

// Whether a token is the name `name` (exact case: the languages are lower case).
bool NVTokenIs(const SNVToken& t, const char* name);
