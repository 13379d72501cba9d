// Arbitrary text through the shader assembler: never a read past the text, and whatever it
// accepts the device accepts too, and turns into a GL program text. The same bytes as raw words
// go through the device's readers of declarations and token streams, which must stay inside them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Platform/D3D8/D3D8Shaders.h"
#include "Platform/D3DX8/D3DX8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // A copy of exactly the input's size, so that any read past it is caught.
  char* text = (char*)malloc(size ? size : 1);
  memcpy(text, data, size);
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(text, (UINT)size, 0, nullptr, &code, &errors);
  if (SUCCEEDED(hr))
  {
    if (!code || errors)
      abort();
    const DWORD* tokens = (const DWORD*)code->GetBufferPointer();
    const size_t count = code->GetBufferSize() / sizeof(DWORD);
    std::vector<DWORD> checked;
    const bool pixel = (tokens[0] & 0xFFFF0000) == 0xFFFF0000;
    if (!D3D8ReadFunction(tokens, count, pixel, &checked, nullptr) || checked.size() != count)
      abort();
    const std::string program = pixel ? D3D8FragmentProgramText(checked, 0x5) : D3D8VertexProgramText(checked);
    if (program.empty())
      abort();
    code->Release();
  }
  else
  {
    // Failure: no code, and the reasons as one terminated text.
    if (code || !errors || errors->GetBufferSize() == 0 ||
        ((const char*)errors->GetBufferPointer())[errors->GetBufferSize() - 1] != 0)
      abort();
    errors->Release();
  }
  free(text);

  // The bytes as words, in a block of exactly their size.
  const size_t words = size / sizeof(DWORD);
  DWORD* raw = (DWORD*)malloc(words ? words * sizeof(DWORD) : 1);
  memcpy(raw, data, words * sizeof(DWORD));
  SD3DDeclaration declaration;
  D3D8ReadDeclaration(raw, words, 96, &declaration, nullptr);
  for (bool pixel : {false, true})
  {
    std::vector<DWORD> checked;
    if (D3D8ReadFunction(raw, words, pixel, &checked, nullptr) &&
        (pixel ? D3D8FragmentProgramText(checked, 0x1B) : D3D8VertexProgramText(checked)).empty())
      abort();
  }
  free(raw);
  return 0;
}
