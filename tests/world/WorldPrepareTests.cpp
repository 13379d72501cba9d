// The world's effectors: surfaces grouped by name without case, the sky's surfaces, texture
// coordinates scaled to the effector's texture.
#include <cstring>

#include "Platform/Win32/CRuntime.h"

#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/ResFile.h"
#include "tests/effectors/EffectorTestHost.h"
#include "tools/WorldWriter.h"

namespace {

class CWorldPrepareTest : public CEffectorTest
{
protected:
  ~CWorldPrepareTest() override
  {
    CModel::mfClearAll();
    ResFileCloseAll();
    UnRegisterCommonVariables();
  }
};

TEST_F(CWorldPrepareTest, SurfacesGroupByNameAndTakeTheirEffectorsTextureSize)
{
  RegisterCommonVariables();
  Texture("brick", 128, 32);
  Texture("t");
  Script("effectors/world.yes",
         ".Effector 'Walls/Brick' {\nLayer { Map = brick }\n}\n"
         ".Effector 'Sky/Day' {\nParams { SkyBox = env/day }\nLayer { Map = t }\n}\n");
  Init();

  CWorldWriter writer;
  writer.mbLightmaps = false;
  for (int i = 0; i < 2; i++)
  {
    CWorldWriter::SRoom room;
    room.mMins[0] = 256.0f * i, room.mMins[1] = -128, room.mMins[2] = 0;
    room.mMaxs[0] = 256.0f * (i + 1), room.mMaxs[1] = 128, room.mMaxs[2] = 128;
    room.mbOpenEnd = i == 0;
    room.mWalls = i == 0 ? "Walls/Brick" : "walls/brick";
    writer.Room(room);
  }
  // A sky face above the second room.
  std::vector<SWorldVertex> verts(4);
  const float corners[4][2] = {{256, -128}, {512, -128}, {512, 128}, {256, 128}};
  for (int i = 0; i < 4; i++)
  {
    verts[i] = SWorldVertex{};
    verts[i].mPos[0] = corners[i][0], verts[i].mPos[1] = corners[i][1], verts[i].mPos[2] = 128;
  }
  const int sky = writer.Face(writer.TexInfo("Sky/Day", 4), verts, {0, 1, 2, 0, 2, 3},
                              writer.Plane(0, 0, -1, -128));
  writer.LeafFace(1, sky);
  ASSERT_TRUE(WriteWorldPack("worlds.ylv", writer.Lumps()));
  CModel* model = CModel::mfForName("worlds.ylv", 1);
  ASSERT_NE(model, nullptr);
  CModelBsp* world = static_cast<CModelBsp*>(model);

  // The walls of both rooms form one group and share one effector.
  SEffector* brick = nullptr;
  int walls = 0;
  for (int i = 0; i < world->mnSurfaces; i++)
  {
    const SSurface& s = world->mSurfaces[i];
    if (_stricmp(s.mpTexInfo->mName, "Walls/Brick"))
      continue;
    walls++;
    if (!brick)
      brick = s.mpEffector;
    EXPECT_EQ(s.mpEffector, brick);
  }
  ASSERT_NE(brick, nullptr);
  int chained = 0;
  // The group's list runs from its last surface to its first through all the walls.
  const SSurface* head = nullptr;
  for (int i = world->mnSurfaces - 1; i >= 0 && !head; i--)
    if (world->mSurfaces[i].mpEffector == brick)
      head = &world->mSurfaces[i];
  for (const SSurface* s = head; s; s = s->mpNextInGroup)
    chained++;
  EXPECT_EQ(chained, walls);

  // Texture coordinates in texels become repeats of the 128 x 32 texture.
  for (int i = 0; i < world->mnSurfaces; i++)
  {
    const SSurface& s = world->mSurfaces[i];
    if (s.mpEffector != brick)
      continue;
    const CREFace* face = static_cast<const CREFace*>(s.mpRE);
    const SWorldElementVertex& v = face->mpVerts[2];
    EXPECT_FLOAT_EQ(v.mSt[0], (v.mPos[0] + v.mPos[1]) / 128);
    EXPECT_FLOAT_EQ(v.mSt[1], -v.mPos[2] / 32);
  }

  // The sky's surface draws nothing of its own; its effector is the world's sky effector.
  const SSurface& s = world->mSurfaces[sky];
  EXPECT_NE(gpSkyEffector, nullptr);
  EXPECT_EQ(s.mpTexInfo->mpEffector, gpSkyEffector);
  EXPECT_EQ(s.mpEffector, nullptr);
  EXPECT_EQ(s.mpRE, nullptr);
  EXPECT_TRUE(Has("\n  Creating World Effectors ("));
  EXPECT_TRUE(Has(" Effectors!\n\n"));
}

// A lit wall's effector draws the lightmap first: without multitexture as a layer of its own,
// with it as the first entry of the merged layer. The size a surface's coordinates are scaled by
// is its own texture's, never the lightmap page's.
TEST_F(CWorldPrepareTest, LitSurfacesTakeTheirTexturesSizeNotTheLightmaps)
{
  STexPic page{}, brick{};
  page.mSrcWidth = page.mSrcHeight = 128;
  brick.mSrcWidth = 128, brick.mSrcHeight = 32;
  STexLayer lightmap{}, texture{};
  lightmap.mpTexture = &page;
  lightmap.mbLightmap = 1;
  texture.mpTexture = &brick;
  for (const bool merged : {false, true})
  {
    SCOPED_TRACE(merged ? "one merged layer" : "a layer each");
    SEffector ef{};
    ef.mLayers.Grow(merged ? 1 : 2);
    memset((void*)&ef.mLayers[0], 0, sizeof(SEfLayer) * (size_t)ef.mLayers.Num());
    ef.mLayers[0].mTexLayers.AddElem(&lightmap);
    ef.mLayers[merged ? 0 : 1].mTexLayers.AddElem(&texture);
    int width = 64, height = 64;
    EffectorFontTextureSize(&ef, &width, &height);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 32);
    for (int l = 0; l < ef.mLayers.Num(); l++)
      ef.mLayers[l].mTexLayers.Free();
    ef.mLayers.Free();
  }
}


// A liquid brush takes the sound environment of its first side's effector. Where no surface of
// the world names that side's texinfo, the effector is looked up by name; one that others hold
// already (the world's own surfaces of that name under another texinfo, the host's) stays theirs,
// and only one the look-up made for the brush goes again.
TEST_F(CWorldPrepareTest, ALiquidBrushLeavesTheEffectorsOthersHold)
{
  RegisterCommonVariables();
  Texture("water");
  Script("effectors/world.yes",
         ".Effector 'Liquids/Water' {\nParams { SndEnvironment = UNDERWATER }\nLayer { Map = water }\n}\n"
         ".Effector 'Liquids/Slime' {\nParams { SndEnvironment = SEWERPIPE }\nLayer { Map = water }\n}\n"
         ".Effector 'Liquids/Mud' {\nParams { SndEnvironment = QUARRY }\nLayer { Map = water }\n}\n");
  Init();
  // The host holds one of its own.
  SEffector* held = gpRender->mfEfForName("Liquids/Slime", -1, 1, 0);
  ASSERT_NE(held, nullptr);

  CWorldWriter writer;
  writer.mbLightmaps = false;
  CWorldWriter::SRoom room;
  room.mMins[0] = 0, room.mMins[1] = -128, room.mMins[2] = 0;
  room.mMaxs[0] = 256, room.mMaxs[1] = 128, room.mMaxs[2] = 128;
  room.mFloor = "Liquids/Water";
  writer.Room(room);
  // Brushes whose sides' texinfos (another flag than the floor's) no surface names.
  const float mins[3] = {16, -64, 0}, maxs[3] = {64, 64, 16};
  const int brushes[4] = {writer.Brush(mins, maxs, 0x40000, writer.TexInfo("Liquids/Water", 0x100)),
                          writer.Brush(mins, maxs, 0x40000, writer.TexInfo("Liquids/Slime", 0x100)),
                          writer.Brush(mins, maxs, 0x40000, writer.TexInfo("Liquids/Mud", 0x100)),
                          writer.Brush(mins, maxs, 0x40000, writer.TexInfo("Liquids/Lava", 0x100))};
  ASSERT_TRUE(WriteWorldPack("worlds.ylv", writer.Lumps()));
  CModelBsp* world = static_cast<CModelBsp*>(CModel::mfForName("worlds.ylv", 1));
  ASSERT_NE(world, nullptr);
  ASSERT_EQ(world->mnBrushes, writer.NumBrushes());
  EXPECT_EQ(world->mBrushes[brushes[0]].mSndEnvironment, 21);
  EXPECT_EQ(world->mBrushes[brushes[1]].mSndEnvironment, 20);
  EXPECT_EQ(world->mBrushes[brushes[2]].mSndEnvironment, 17);
  EXPECT_EQ(world->mBrushes[brushes[3]].mSndEnvironment, 0);

  // The floor's effector and the host's are still in the registry, under their ids.
  SEffector* water = nullptr;
  for (int i = 0; i < world->mnSurfaces; i++)
    if (!_stricmp(world->mSurfaces[i].mpTexInfo->mName, "Liquids/Water"))
      water = world->mSurfaces[i].mpEffector;
  ASSERT_NE(water, nullptr);
  for (SEffector* ef : {water, held})
  {
    ASSERT_TRUE(ef->mId >= 0 && ef->mId < gEffectors.Num());
    EXPECT_EQ(gEffectors[ef->mId], ef);
  }
  EXPECT_EQ(gpRender->mfEfForName("Liquids/Slime", -1, 1, 0), held);
  EXPECT_EQ(water->mSndEnvironment, 21);
  EXPECT_EQ(held->mSndEnvironment, 20);
  // The one made for the brush alone went again; one without a script stays.
  EXPECT_EQ(gEf.mfFind("Liquids/Mud", -1, 1), nullptr);
  EXPECT_NE(gEf.mfFind("Liquids/Lava", -1, 1), nullptr);
}

}  // namespace
