// Arbitrary text through one of the two pixel-shader script parsers (YELVAR_NVPARSE_LANGUAGE:
// NVParseRegisterCombiners or NVParseTextureShader), its calls landing in the dispatch that reads
// every argument array and reaches no driver: never a read past the text, never a hang, never
// more error lines than kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Platform/nvparse/nvparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Exactly the text and its NUL, so a read past the end is caught.
  char* text = (char*)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = 0;
  NVParseClearErrors();
  int ok = YELVAR_NVPARSE_LANGUAGE(text, NVParseNoGL(), 1);
  if ((ok && NVParseErrorCount()) || NVParseErrorCount() > NVPARSE_MAX_ERRORS)
    abort();
  for (int i = 0; i < NVParseErrorCount(); i++)
  {
    // Every error is a line of its own with some text before its newline.
    const size_t n = strlen(NVParseError(i));
    if (n < 2 || NVParseError(i)[n - 1] != '\n')
      abort();
  }
  free(text);
  return 0;
}
