/*
 * Carries out the world fixture: a light object that records upload calls and the pages handed to
 * it, a fixture that registers the common variables, installs that light object and resets the
 * process state afterwards, and helpers to find a lump in a lump list and to lay out a row of
 * rooms. Write edits a copy of the writer's lumps, so one writer can be written many times with
 * different edits.
 */
#include "tests/world/WorldTestSupport.h"

#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "Shared/ResFile.h"
#include "tests/support/ProcessState.h"

// Logs the page's number before it is counted, copies LIGHTMAP_PAGE_BYTES from texels and puts a
// fake page record in that page's slot.
void CRecordingLight::mfUploadBlock(unsigned char* texels)
{
  mCalls.push_back("upload " + std::to_string(gnLightmapPics));
  mPages.emplace_back(texels, texels + LIGHTMAP_PAGE_BYTES);
  gLightmapPics[gnLightmapPics] = FakePage(gnLightmapPics);
  gnLightmapPics++;
}

// Restarts page numbering, so each world's pages count from 0.
void CRecordingLight::mfBeginUploadBlocks(CModel*)
{
  mCalls.push_back("begin");
  gnLightmapPics = 0;
}

void CRecordingLight::mfEndUploadBlocks()
{
  mCalls.push_back("end");
}

// Reports success for any page.
int CRecordingLight::mfUpdateStyles(STexPic*) { return 1; }

STexPic* FakePage(int n)
{
  return reinterpret_cast<STexPic*>(static_cast<uintptr_t>(0x10000 + n * 16));
}

CWorldTest::CWorldTest()
{
  RegisterCommonVariables();
  gpLight = &mLight;
}

CWorldTest::~CWorldTest()
{
  // The light object is this fixture's: nothing may reach it once the test is over.
  ResetProcessState();
}

// The edit works on a copy, leaving the writer as it was; a failed write ends only this helper, so
// the calling test goes on to Load, which then returns null.
void CWorldTest::Write(const CWorldWriter& writer, const char* name,
                       const std::function<void(std::vector<SWorldLumpOut>&)>& edit)
{
  std::vector<SWorldLumpOut> lumps = writer.Lumps();
  if (edit)
    edit(lumps);
  ASSERT_TRUE(WriteWorldPack(name, lumps));
}

CModelBsp* CWorldTest::Load(const char* name)
{
  CModel* model = CModel::mfForName(name, 1);
  // Null also when the name loads a model that is not a BSP world.
  return model && model->mType == MODEL_BSP ? static_cast<CModelBsp*>(model) : nullptr;
}

void CWorldTest::SetVar(const char* name, const char* value)
{
  mHost.mVariables.Set(name, value);
}

// A missing name gets an empty lump appended. The reference returned lives in the vector, so
// adding another lump to the same list can leave it dangling.
std::vector<uint8_t>& LumpBytes(std::vector<SWorldLumpOut>& lumps, const char* name)
{
  for (SWorldLumpOut& l : lumps)
    if (l.mName == name)
      return l.mBytes;
  lumps.push_back({name, {}});
  return lumps.back().mBytes;
}

void BuildRooms(CWorldWriter& writer, int rooms)
{
  for (int i = 0; i < rooms; i++)
  {
    CWorldWriter::SRoom room;
    room.mMins[0] = 256.0f * i, room.mMins[1] = -128, room.mMins[2] = 0;
    room.mMaxs[0] = 256.0f * (i + 1), room.mMaxs[1] = 128, room.mMaxs[2] = 128;
    // Every room but the last is open towards the next; with 4 rooms room 3 spans x 768 to 1024
    // and closes the row.
    room.mbOpenEnd = i + 1 < rooms;
    writer.Room(room);
  }
}
