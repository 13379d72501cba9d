// Arbitrary text through the script parser, its block nesting, the value converters, the
// colours and the name table: never a read past the text, never a hang.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Host/Host.h"
#include "Shared/Basic/Names.h"
#include "Shared/Parser.h"

static const SParseToken kTable[] = {
    {1, "Layer"}, {2, "Map"}, {3, "MapTexture"}, {4, "Params"}, {5, "Color"},
    {6, "Bool"},  {7, "Int"}, {8, "Float"},      {9, "Vec"},    {10, "Name"},
    {0, nullptr},
};

static void ReadBlock(char* text, int depth)
{
  char* cursor = text;
  char *name = nullptr, *data = nullptr;
  int id;
  while ((id = ParseGetObject(&cursor, kTable, &name, &data)) != -2)
  {
    if (id <= 0)
      continue;
    if (name)
      CName(name, NAME_Add).mfGetName();
    if (!data)
      continue;
    SColorF color;
    float v[3] = {0, 0, 0};
    switch (id)
    {
    case 1:
    case 4:
      if (depth < 8)
        ReadBlock(data, depth + 1);
      break;
    case 5: ParseGetColor(data, color); break;
    case 6: ParseGetBool(data); break;
    case 7: ParseGetInt(data); break;
    case 8: ParseGetFloat(data); break;
    case 9: ParseGetVec3(data, &v[0], &v[1], &v[2]); break;
    default: CName(data, NAME_Find); break;
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn;
    HostServicesCopy(&h->mServices);
    return h;
  }();
  // Exactly the text and its NUL, so a read past the end is caught.
  char* text = (char*)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = 0;
  gParseScriptName = "fuzz.yes";
  ReadBlock(text, 0);
  // The colour converter also takes whole texts, named or numeric.
  memcpy(text, data, size);
  text[size] = 0;
  SColorF color;
  ParseGetColor(text, color);
  free(text);
  gParseScriptName = nullptr;
  CName::mfFreeTable();
  host->mConsole.Clear();
  return 0;
}
