/*
 * Tests the model registry through CModel::mfFindName, mfForName and mfClearAll, checking the
 * global gModels array, the console's error and level messages, and the host's live memory blocks.
 * The first lookup fills slot 0 with a "NULL model" placeholder. Names choose a model class. A
 * missing file fails again on later requests without a new message. Level-of-detail siblings are
 * registered until one fails to load. Clearing frees the models, the array and the animation
 * controllers.
 */
#include <cstring>
#include <string>

#include "RenderDll/Common/Models/Animation.h"
#include "tests/world/WorldTestSupport.h"

namespace {

using CModelRegistryTest = CWorldTest;

TEST_F(CModelRegistryTest, FirstLookupCreatesTheNullModelAndNumbersFromOne)
{
  CModel* model = CModel::mfFindName("maps/Base.YLV");
  ASSERT_NE(model, nullptr);
  // Two entries: the placeholder in slot 0 and the requested model in slot 1.
  ASSERT_EQ(gModels.Num(), 2);
  EXPECT_STREQ(gModels[0]->mName, "NULL model");
  EXPECT_EQ(gModels[0]->mbLoadPending, 0);
  EXPECT_EQ(gModels[0]->mbLoaded, 0);
  EXPECT_EQ(model->mnRegistry, 1);
  EXPECT_EQ(model->mbLoadPending, 1);
  EXPECT_EQ(CModel::mfFindName("maps/base.ylv"), model);  // any letter case
  EXPECT_EQ(gModels.mnMax, 33);                              // the first block
}

struct ClassCase { const char* name; int type; };
// Expected classes: a leading "*" gives a brush, while an unrecognised extension or a name too
// short for one gives MODEL_BASE.
const ClassCase kClasses[] = {
  {"maps/Base.YLV", MODEL_BSP}, {"man.YmD", MODEL_MOTION}, {"tree.ymm", MODEL_MESH},
  {"*3", MODEL_BRUSH},          {"sky.txt", MODEL_BASE},   {"ab", MODEL_BASE},
};

TEST_F(CModelRegistryTest, TheNameChoosesTheClass)
{
  for (const ClassCase& c : kClasses)
  {
    CModel* model = CModel::mfFindName(c.name);
    ASSERT_NE(model, nullptr) << c.name;
    EXPECT_EQ(model->mType, c.type) << c.name;
  }
}

TEST_F(CModelRegistryTest, AnEmptyNameIsReported)
{
  EXPECT_EQ(CModel::mfFindName(""), nullptr);
  EXPECT_EQ(Errors(), "CModel::mfFindName: NULL name\n");
  // A rejected name registers nothing, not even the placeholder.
  EXPECT_EQ(gModels.Num(), 0);
}

TEST_F(CModelRegistryTest, ClearingTheModelsDestroysTheAnimationControllers)
{
  ASSERT_NE(CModel::mfFindName("man.ymd"), nullptr);
  CMAnimation* anim = CMAnimation::mfForName("Models/man");
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(CMAnimation::mfForName("models/MAN"), anim);
  ASSERT_NE(CMAnimation::mfForName("Models/dog"), nullptr);
  // Only two controllers are live, because the lookup that differs only in letter case reuses the
  // first one.
  EXPECT_EQ(mHost.mMemory.LiveBlocks("new CMAnimation"), 2);
  CModel::mfClearAll();
  EXPECT_EQ(mHost.mMemory.LiveBlocks("new CMAnimation"), 0);
  EXPECT_EQ(gAnimations.Num(), 0);
}

TEST_F(CModelRegistryTest, ModelsWithoutAFileLoadAtOnce)
{
  CModel* model = CModel::mfForName("sky.txt", 1);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->mbLoaded, 1);
  EXPECT_EQ(model->mbLoadPending, 0);
}

struct MissingCase { const char* name; const char* kind; int report; };
const MissingCase kMissing[] = {
  {"gone.ylv", "BSP", 1}, {"gone.ymm", "Mesh", 1}, {"gone.ymd", "Motion", 0},
};

TEST_F(CModelRegistryTest, AMissingFileIsAFailureEveryTime)
{
  for (const MissingCase& c : kMissing)
  {
    mHost.mConsole.Clear();
    EXPECT_EQ(CModel::mfForName(c.name, c.report), nullptr) << c.name;
    // With report 0 (the motion case), no error line is expected, but the level message below
    // appears for every kind.
    std::string error = c.report ? "CModel::mfLoadModel: <" + std::string(c.name) + "> not found" : "";
    EXPECT_EQ(Errors(), error);
    EXPECT_EQ(Levels(), "Can't load " + std::string(c.kind) + " model '" + c.name + "'\n");
    // Asked again: still no model, and no new message.
    mHost.mConsole.Clear();
    // This call passes report 1, yet the console stays empty, so the earlier failure is what gets
    // returned.
    EXPECT_EQ(CModel::mfForName(c.name, 1), nullptr) << c.name;
    EXPECT_EQ(mHost.mConsole.AllTexts(), "");
  }
}

TEST_F(CModelRegistryTest, LevelsOfDetailAreRegisteredUntilOneFails)
{
  // Every pack opens, but a world pack is no mesh: level 1 fails to load.
  CWorldWriter writer;
  for (const char* name : {"tree.ymm", "tree_1.ymm", "tree_2.ymm"})
    Write(writer, name);
  EXPECT_EQ(CModel::mfForName("tree.ymm", 1), nullptr);
  // The three entries are the placeholder, tree.ymm and tree_1.ymm; tree_2.ymm is never registered
  // because level 1 failed first.
  ASSERT_EQ(gModels.Num(), 3);
  EXPECT_STREQ(gModels[2]->mName, "tree_1.ymm");
  EXPECT_EQ(gModels[2]->mType, MODEL_MESH);
  EXPECT_EQ(Levels(), "Can't load LOD level 1 for Mesh model 'tree.ymm' (skipping)\n");
}

// A name that fills the field is kept whole; a longer one is refused, whatever its extension.
TEST_F(CModelRegistryTest, NamesLongerThanTheFieldAreRefused)
{
  // 251 + 4 = 255 characters, exactly the longest name accepted.
  const std::string fits = std::string(251, 'a') + ".ymm";
  CModel* model = CModel::mfFindName(fits.c_str());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->mName, fits);
  EXPECT_EQ(model->mType, MODEL_MESH);
  const int registered = gModels.Num();
  // 400 and 256 characters both exceed 255, so each of the two lookups below logs the same error
  // once.
  for (const std::string& name : {std::string(400, 'a'), std::string(252, 'a') + ".ylv"})
  {
    mHost.mConsole.Clear();
    EXPECT_EQ(CModel::mfFindName(name.c_str()), nullptr);
    EXPECT_EQ(CModel::mfForName(name.c_str(), 1), nullptr);
    EXPECT_EQ(Errors(), "CModel::mfFindName: name too long (more than 255 characters)\n"
                        "CModel::mfFindName: name too long (more than 255 characters)\n");
  }
  EXPECT_EQ(gModels.Num(), registered);
}

TEST_F(CModelRegistryTest, ClearAllFreesEveryModel)
{
  CModel::mfFindName("a.ylv");
  CModel::mfFindName("*1");
  int before = mHost.mMemory.LiveBlocks();
  CModel::mfClearAll();
  EXPECT_EQ(gModels.Num(), 0);
  EXPECT_EQ(gModels.mData, nullptr);
  // The four freed blocks are the placeholder, a.ylv, "*1" and the gModels array itself.
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), before - 4);  // three models and the array
}

}  // namespace
