/*
 * Turns program text into tokens on demand, keeping one token of lookahead in mCur and, when
 * asked, a second in mSecond. Read skips blanks and comments through SkipBlanks and then takes one
 * name, one number or one punctuation mark. Next hands out mCur and refills it from the second
 * slot or a fresh Read, so the parsers see the tokens in order even after a PeekSecond. Accept,
 * Expect and ExpectNumber take tokens only when they match. Every failure goes through Fail, which
 * adds a line-numbered text to the shared error list and returns false, so a parser can return its
 * result directly.
 */
#include "Platform/nvparse/NVParseLexer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/nvparse/nvparse.h"

bool NVTokenIs(const SNVToken& t, const char* name)
{
  return t.mKind == NVT_NAME && strlen(name) == t.mnLength && !memcmp(t.mpText, name, t.mnLength);
}

CNVLexer::CNVLexer(const char* text, int line) : mp(text ? text : ""), mnLine(line)
{
  mCur = Read();
}

bool CNVLexer::IsName(const char* name) const
{
  return NVTokenIs(mCur, name);
}

void CNVLexer::SkipBlanks()
{
  for (;;)
  {
    if (*mp == '\n')
      mnLine++;
    if (*mp && (unsigned char)*mp <= ' ')
      mp++;
    else if (*mp == '#' || (mp[0] == '/' && mp[1] == '/'))
      while (*mp && *mp != '\n')
        mp++;
    else if (mp[0] == '/' && mp[1] == '*')
    {
      // An unclosed comment runs to the end of the text.
      mp += 2;
      while (*mp && !(mp[0] == '*' && mp[1] == '/'))
        mnLine += *mp++ == '\n';
      if (*mp)
        mp += 2;
    }
    else
      return;
  }
}

SNVToken CNVLexer::Read()
{
  SkipBlanks();
  // The token starts after the skipped blanks, so its line is the line of its first character, not
  // the line where the blanks began.
  SNVToken t = {NVT_END, mp, 0, 0.0f, 0, mnLine};
  const char* s = mp;
  if (!*s)
    return t;
  if (isalpha((unsigned char)*s) || *s == '_')
  {
    while (isalnum((unsigned char)*s) || *s == '_')
      s++;
    t.mKind = NVT_NAME;
  }
  else if (isdigit((unsigned char)*s) || (*s == '.' && isdigit((unsigned char)s[1])))
  {
    char* end = nullptr;
    t.mValue = strtof(s, &end);
    // If strtof took nothing, one character is still consumed so the lexer always moves on;
    // "3.5e2x" gives the number 350 and then the name "x".
    s = end > s ? end : s + 1;
    t.mKind = NVT_NUMBER;
  }
  else
  {
    t.mKind = NVT_MARK;
    t.mMark = *s++;
  }
  t.mnLength = (size_t)(s - mp);
  mp = s;
  return t;
}

const SNVToken& CNVLexer::PeekSecond()
{
  if (!mbHasSecond)
  {
    // Reading the second token moves mp and mnLine past it, so it has to be kept until Next moves
    // it into mCur.
    mSecond = Read();
    mbHasSecond = true;
  }
  return mSecond;
}

SNVToken CNVLexer::Next()
{
  SNVToken t = mCur;
  if (mbHasSecond)
  {
    mCur = mSecond;
    mbHasSecond = false;
  }
  else
    mCur = Read();
  return t;
}

bool CNVLexer::Accept(char c)
{
  if (!IsMark(c))
    return false;
  Next();
  return true;
}

bool CNVLexer::Fail(const char* text)
{
  if (mCur.mKind == NVT_END)
    NVParseAddError("line %d: %s at the end of the program", mCur.mnLine, text);
  else
    NVParseAddError("line %d: %s near '%.*s'", mCur.mnLine, text, (int)(mCur.mnLength > 40 ? 40 : mCur.mnLength),
                    mCur.mpText);
  return false;
}

bool CNVLexer::Expect(char c)
{
  if (Accept(c))
    return true;
  char text[16];
  snprintf(text, sizeof(text), "expected '%c'", c);
  return Fail(text);
}

bool CNVLexer::ExpectNumber(float* out)
{
  // The "-" is its own mark token, so "- 3" also gives -3; when no number follows, the "-" stays
  // taken and only the error remains.
  bool negative = Accept('-');
  if (mCur.mKind != NVT_NUMBER)
    return Fail("expected a number");
  *out = negative ? -Next().mValue : Next().mValue;
  return true;
}
