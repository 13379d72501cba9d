#include "RenderDll/Common/Textures/Textures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "Shared/AddressSet.h"
#include "Shared/RendMemory.h"

STexPic* gTexPics[MAX_TEXPICS];
int gnTexPics;
int gnKeptTexPics;

namespace
{
// Work buffers of names: a caller's name is cut to this many characters.
const int NAME_BUF = 128;

// The names of textures looked up while r_LogUsedTextures is set, each once (ignoring case), in
// the order of first use; the file stays open until the process ends.
const int USED_MAX = 2048;
struct SUsedTextures
{
  char (*mNames)[NAME_BUF];
  int mnNames;
  FILE* mFile;
} gUsedTextures;

void CopyBounded(char* dst, const char* src, size_t size)
{
  size_t n = strlen(src);
  if (n >= size)
    n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

// The path without its extension: the copy stops at the first '.' followed by anything but '.',
// '/' or '\'.
void StripExt(const char* in, char* out, size_t size)
{
  size_t i = 0;
  for (; in[i] && i + 1 < size; i++)
  {
    if (in[i] == '.' && in[i + 1] != '.' && in[i + 1] != '/' && in[i + 1] != '\\')
      break;
    out[i] = in[i] == '/' ? '\\' : in[i];
  }
  out[i] = 0;
}

void LogUsedTexture(const char* name)
{
  SUsedTextures& u = gUsedTextures;
  if (!u.mNames)
  {
    u.mNames = (char(*)[NAME_BUF])RendNew((size_t)USED_MAX * NAME_BUF);
    if (!u.mNames)
      return;
    u.mnNames = 0;
    u.mFile = fopen("UsedTextures.txt", "w");
  }
  char cut[NAME_BUF];
  CopyBounded(cut, name, sizeof(cut));
  for (int i = 0; i < u.mnNames; i++)
    if (!strcasecmp(u.mNames[i], cut))
      return;
  // Past the block's capacity new names are no longer recorded.
  if (u.mnNames >= USED_MAX)
    return;
  memcpy(u.mNames[u.mnNames++], cut, NAME_BUF);
  if (u.mFile)
  {
    fprintf(u.mFile, "%s\n", cut);
    fflush(u.mFile);  // readable while the renderer runs, and not lost if it dies
  }
}

}  // namespace

void TexReleaseOwnedBuffers(STexPic* pic)
{
  if (!pic->mbBorrowed)
  {
    RendDelete(pic->mPalette);
    RendDelete(pic->Data);
    RendDelete(pic->mHWPalette);
    RendDelete(pic->mInvColorMap);
    RendDelete(pic->mAlphaBytes);
    RendDelete(pic->mpGivenTexels);
  }
  pic->mPalette = nullptr;
  pic->Data = nullptr;
  pic->mHWPalette = nullptr;
  pic->mInvColorMap = nullptr;
  pic->mAlphaBytes = nullptr;
  pic->mpGivenTexels = nullptr;
  pic->mbBorrowed = 0;
}

bool TexKeepGivenTexels(STexPic* pic, const uint8_t* texels, int width, int height)
{
  const size_t n = (size_t)width * height * 4;
  uint8_t* copy = (uint8_t*)RendAlloc(n, "malloc");
  if (!copy)
    return false;
  memcpy(copy, texels, n);
  RendDelete(pic->mpGivenTexels);
  pic->mpGivenTexels = copy;
  pic->mnGivenWidth = width;
  pic->mnGivenHeight = height;
  return true;
}

void TexDropGivenTexels(STexPic* pic)
{
  RendDelete(pic->mpGivenTexels);
  pic->mpGivenTexels = nullptr;
}

void TexTakeForMade(STexPic* pic)
{
  // A procedure drawing into the record draws no more: the record shows the host's texels, and a
  // procedure's next bind finds it as any other texture. A record the lookup handed over unloaded
  // gave back what it held already.
  CTexProcedure::mfUnbindFrom(pic);
  if (pic->mLoaded)
    TexReleaseOwnedBuffers(pic);
  pic->mbBorrowed = 0;
  pic->mbWaitsForDefault = 0;
  pic->mbSystemOfDefault = 0;
  pic->mbMade = 1;
}

bool TexHostSizeFits(const char* what, int width, int height)
{
  if (width > 0 && height > 0 && width <= TEX_HOST_MAX_SIDE && height <= TEX_HOST_MAX_SIDE &&
      (long long)width * height <= TEX_HOST_MAX_TEXELS)
    return true;
  gpConsole->LevelPrintf(3, "Texture '%s' can't take %d x %d texels: the size is out of range\n",
                         what ? what : "", width, height);
  return false;
}

void TexUnload(STexPic* pic)
{
  pic->mLoaded = 0;
  pic->mbBorrowed = 0;
  pic->mbWaitsForDefault = 0;
  if (pic->mbSystemOfDefault)
    pic->mFlags &= ~FT_SYSTEM;
  pic->mbSystemOfDefault = 0;
}

int TexFreeSlot(int first)
{
  for (int i = first; i < gnTexPics; i++)
  {
    STexPic* pic = gTexPics[i];
    if (!pic || (!pic->mLoaded && !(pic->mFlags & FT_SYSTEM)))
      return i;
  }
  return first > gnTexPics ? first : gnTexPics;
}

STexPic* GL_TextureInfoForName(const char* name, int number, int type, char* packPath)
{
  static const STexTableKind kParvane = {"GL_TextureInfoForName", sizeof(STexPic), nullptr};
  return TexTableLookup(kParvane, name, number, type, packPath);
}

STexPic* TexTableLookup(const STexTableKind& kind, const char* name, int number, int type,
                        char* packPath)
{
  STexPic* result = nullptr;
  RGUARD(kind.mpWho)
  {
    if (!name)
    {
      gpConsole->ErrorPrintf("%s: NULL name", kind.mpWho);
      return nullptr;
    }

    // The full name: no extension, backslashes. The pack and the name inside it come from the
    // whole name; lookups compare the record's copy, cut to its field, so that a long name finds
    // itself again.
    char work[NAME_BUF];
    StripExt(name, work, sizeof(work));
    char fullName[sizeof(((STexPic*)0)->mFullName)];
    CopyBounded(fullName, work, sizeof(fullName));

    if (r_LogUsedTextures.mIntValue)
      LogUsedTexture(name);

    // Pack name = first component when there are two or more; the rest is the name in the pack.
    const char* start = work;
    while (*start == '\\')
      start++;
    char packName[NAME_BUF + 4] = "";  // room for ".ytx"
    const char* inPack = start;
    if (const char* sep = strchr(start, '\\'))
    {
      const size_t n = (size_t)(sep - start);
      memcpy(packName, start, n);
      packName[n] = 0;
      inPack = sep + 1;
    }

    // The record's field keeps what fits of the pack name, and the ".ytx" that the path adds.
    char packField[sizeof(((STexPic*)0)->mPackName)];
    CopyBounded(packField, packName, sizeof(packField));
    if (packPath)
    {
      packPath[0] = 0;
      if (packName[0])
      {
        if (!strchr(packName, '.'))
        {
          strcat(packName, ".ytx");
          CopyBounded(packField + std::min(strlen(packField), sizeof(packField) - 5), ".ytx", 5);
        }
        char path[HOST_MAX_PATH];
        path[0] = 0;
        if (gpFileSystem)
          gpFileSystem->MakePath(packName, gTexturesPath, path);
        for (char* p = path; *p; p++)
          if (*p == '/')
            *p = '\\';
        CopyBounded(packPath, path, HOST_MAX_PATH);
      }
    }

    int slot = -1;
    if (number >= 0)
    {
      if (number >= MAX_TEXPICS)
      {
        gpConsole->ErrorPrintf("Error texture number for '%s'\n", fullName);
        return nullptr;
      }
      STexPic* pic = gTexPics[number];
      if (pic && pic->mLoaded)
      {
        if (!strcasecmp(pic->mFullName, fullName))
          return pic;
        gpConsole->ErrorPrintf("Error custom texture definition for '%s'\n", fullName);
      }
      else
      {
        if (gnTexPics < number)
          gnTexPics = number;
        slot = number;
      }
    }

    if (slot < 0)
    {
      for (int i = 0; i < gnTexPics; i++)
      {
        STexPic* pic = gTexPics[i];
        if (!pic || strcasecmp(pic->mFullName, fullName))
          continue;
        if (!pic->mLoaded)
        {
          slot = i;
          break;
        }
        if (pic->mTexType == type)
          return pic;
      }
    }
    if (slot < 0)
      slot = TexFreeSlot(0);
    if (slot >= MAX_TEXPICS)
    {
      gpConsole->ErrorPrintf("%s: too many textures", kind.mpWho);
      return nullptr;
    }

    STexPic* pic = gTexPics[slot];
    if (!pic)
    {
      pic = TexNewRecord(kind.mnRecordSize);
      if (!pic)
        return nullptr;
      pic->mLightBlock = -1;
      if (kind.mpfnInit)
        kind.mpfnInit(pic);
      gTexPics[slot] = pic;
    }
    else
    {
      if (kind.mpfnRelease)
        kind.mpfnRelease(pic);
      TexReleaseOwnedBuffers(pic);
    }

    CopyBounded(pic->mName, inPack, sizeof(pic->mName));
    CopyBounded(pic->mFullName, fullName, sizeof(pic->mFullName));
    CopyBounded(pic->mPackName, packField, sizeof(pic->mPackName));
    pic->mNumber = slot;
    pic->mTexType = type;
    pic->mLoaded = 0;
    pic->mbWaitsForDefault = 0;
    pic->mbSystemOfDefault = 0;
    pic->mbMade = 0;
    result = pic;
  }
  RUNGUARD;
  return result;
}

namespace
{
// Every record the table made, by its address.
TAddressSet<2 * MAX_TEXPICS> sRecords;
}  // namespace

STexPic* TexNewRecord(size_t size)
{
  STexPic* pic = (STexPic*)gpMemory->Alloc(size, "new STexPic");
  if (!pic)
    return nullptr;
  memset((void*)pic, 0, size);
  sRecords.Add(pic);
  return pic;
}

void TexDeleteRecord(STexPic* pic)
{
  if (!pic)
    return;
  sRecords.Remove(pic);
  gpMemory->Free(pic);
}

bool TexIsLive(const STexPic* pic)
{
  if (!pic)
    return false;
  if (sRecords.Has(pic))
    return true;
  // A record the set could not take (it takes at most half its slots) is found in the table.
  for (const STexPic* listed : gTexPics)
    if (listed == pic)
      return true;
  return false;
}

bool TexHandleUsable(const char* op, const STexPic* pic)
{
  if (!pic)
    return false;
  if (TexIsLive(pic))
    return true;
  gpConsole->LevelPrintf(3, "%s: texture not loaded (freed with the resources)\n", op);
  return false;
}

// Frees one record and what it owns; the device texture is the caller's affair.
void GL_FreeTexPic(int number)
{
  STexPic* pic = gTexPics[number];
  if (!pic)
    return;
  TexReleaseOwnedBuffers(pic);
  TexDeleteRecord(pic);
  gTexPics[number] = nullptr;
}

void TexFreeBuffers(STexPic* pic)
{
  for (uint8_t** buffer : {&pic->mPalette, &pic->Data, &pic->mInvColorMap, &pic->mAlphaBytes})
  {
    RendDelete(*buffer);
    *buffer = nullptr;
  }
  RendDelete(pic->mHWPalette);
  pic->mHWPalette = nullptr;
}
