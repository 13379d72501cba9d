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
  vsnprintf(gErrors[gnErrors], sizeof(gErrors[0]), format, args);
  va_end(args);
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
