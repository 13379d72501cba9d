// The error list both parsers and their caller share.
#include <cstdarg>
#include <cstdio>

#include "Platform/nvparse/nvparse.h"

namespace
{
// Long enough for a message and the token it names; longer texts are cut.
char gErrors[NVPARSE_MAX_ERRORS][200];
int gnErrors = 0;
}  // namespace

void NVParseClearErrors()
{
  gnErrors = 0;
}

void NVParseAddError(const char* format, ...)
{
  if (gnErrors >= NVPARSE_MAX_ERRORS)
    return;
  va_list args;
  va_start(args, format);
  // Each text is a whole console line, ended by its newline even when it was cut; callers print
  // the texts as they stand.
  char* text = gErrors[gnErrors];
  const int room = (int)sizeof(gErrors[0]) - 1;
  int n = vsnprintf(text, (size_t)room, format, args);
  va_end(args);
  n = n < 0 ? 0 : (n > room - 1 ? room - 1 : n);
  text[n] = '\n';
  text[n + 1] = 0;
  gnErrors++;
}

int NVParseErrorCount()
{
  return gnErrors;
}

const char* NVParseError(int i)
{
  return i >= 0 && i < gnErrors ? gErrors[i] : nullptr;
}
