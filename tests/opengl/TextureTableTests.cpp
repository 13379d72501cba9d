// The texture table: names, slots, counts, the used-texture log and the pack path.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/support/TestHost.h"

class TextureTable : public CTestHost
{
protected:
  // The table and its count are globals, so each test begins by emptying them.
  TextureTable() { Clear(); }
  static void Clear()
  {
    // Frees every slot, not only those below the count, because records can sit at explicit
    // numbers past it.
    for (int i = 0; i < MAX_TEXPICS; i++)
      GL_FreeTexPic(i);
    gnTexPics = 0;
  }
  // What a loader does when it finishes a record.
  static STexPic* Finish(STexPic* pic)
  {
    pic->mLoaded = 1;
    // The count grows only when the finished record sits at the current end. A record reused from
    // lower down leaves it unchanged.
    if (pic->mNumber == gnTexPics)
      gnTexPics++;
    return pic;
  }
};

TEST_F(TextureTable, NamesSplitIntoPackAndNameWithoutExtension)
{
  struct Case { const char* name; const char* full; const char* pack; const char* inPack; };
  // Slashes become backslashes and the extension is dropped. The first component is the pack and
  // the rest is the name in the pack. With no separator, or with a leading one, the pack is empty.
  const Case kCases[] = {
      {"T00/notex.png", "T00\\notex", "T00", "notex"},
      {"notex", "notex", "", "notex"},
      {"a/b/c.tga", "a\\b\\c", "a", "b\\c"},
      {"\\lead", "\\lead", "", "lead"},
      {"../up.dds", "..\\up", "..", "up"},
  };
  for (const Case& c : kCases)
  {
    STexPic* pic = GL_TextureInfoForName(c.name, -1, 0, nullptr);
    ASSERT_NE(pic, nullptr) << c.name;
    EXPECT_STREQ(pic->mFullName, c.full) << c.name;
    EXPECT_STREQ(pic->mPackName, c.pack) << c.name;
    EXPECT_STREQ(pic->mName, c.inPack) << c.name;
    EXPECT_EQ(pic->mLoaded, 0);
    // New records start unloaded and with a light block of -1.
    EXPECT_EQ(pic->mLightBlock, -1);
    Finish(pic);
  }
}

TEST_F(TextureTable, SpellingsOfOneNameShareARecordAndAllAreLogged)
{
  // With the log on, every requested spelling is appended to UsedTextures.txt in the current
  // directory exactly as given, including those that find an existing record.
  r_LogUsedTextures.mIntValue = 1;
  STexPic* first = Finish(GL_TextureInfoForName("T00/notex.png", -1, 0, nullptr));
  // Lookups ignore case, the separator and the extension.
  EXPECT_EQ(GL_TextureInfoForName("t00\\NOTEX", -1, 0, nullptr), first);
  EXPECT_EQ(GL_TextureInfoForName("T00\\notex.tga", -1, 0, nullptr), first);
  EXPECT_EQ(GL_TextureInfoForName("T00/notex.png", -1, 0, nullptr), first);
  // Another type is another record.
  STexPic* bump = GL_TextureInfoForName("T00/notex", -1, TT_NORMALMAP, nullptr);
  EXPECT_NE(bump, first);
  // The normal map was never finished, so the count stays at 1 while it takes number 1.
  EXPECT_EQ(gnTexPics, 1);
  EXPECT_EQ(bump->mNumber, 1);

  std::ifstream log("UsedTextures.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "T00/notex.png\nt00\\NOTEX\nT00\\notex.tga\nT00/notex\n");
}

TEST_F(TextureTable, LongNamesAreCutAndFoundAgain)
{
  std::string longName = "Pack" + std::string(20, 'x') + "/" + std::string(200, 'y') + ".png";
  STexPic* pic = Finish(GL_TextureInfoForName(longName.c_str(), -1, 0, nullptr));
  // The record's fields are cut to 63, 15 and fewer than 48 characters. The second lookup with the
  // same long name still finds this record.
  EXPECT_EQ(strlen(pic->mFullName), 63u);
  EXPECT_EQ(strlen(pic->mPackName), 15u);
  EXPECT_LT(strlen(pic->mName), 48u);
  EXPECT_EQ(GL_TextureInfoForName(longName.c_str(), -1, 0, nullptr), pic);
  EXPECT_EQ(gnTexPics, 1);
}

TEST_F(TextureTable, LongPackNamesFindTheirPackUnderTheWholeName)
{
  static char dir[] = "/data";
  gTexturesPath = dir;
  // Only the record's field is cut: the path, the name in the pack, and the name's identity
  // come from the whole name, however long its pack name.
  struct Case { std::string name; std::string path, field, inPack; };
  const std::string pack20 = "Pack" + std::string(16, 'x'), pack70 = std::string(70, 'p');
  // The pack field keeps its first 11 characters plus ".ytx", 15 in all. For example, "Pack"
  // followed by 16 x's is stored as "Packxxxxxxx.ytx", while the path uses the whole name.
  const Case kCases[] = {
      {pack20 + "/wall", "\\data\\" + pack20 + ".ytx", "Packxxxxxxx.ytx", "wall"},
      {pack70 + "/brick.tga", "\\data\\" + pack70 + ".ytx", "ppppppppppp.ytx", "brick"},
      {"Walls/brick", "\\data\\Walls.ytx", "Walls.ytx", "brick"},
  };
  for (const Case& c : kCases)
  {
    char path[HOST_MAX_PATH];
    STexPic* pic = Finish(GL_TextureInfoForName(c.name.c_str(), -1, 0, path));
    EXPECT_EQ(path, c.path) << c.name;
    EXPECT_STREQ(pic->mPackName, c.field.c_str()) << c.name;
    EXPECT_STREQ(pic->mName, c.inPack.c_str()) << c.name;
  }
}

TEST_F(TextureTable, PackPathIsBuiltUnderTheTexturesDirectory)
{
  static char dir[] = "/data/tex";
  gTexturesPath = dir;
  char path[HOST_MAX_PATH];
  STexPic* pic = GL_TextureInfoForName("Walls/brick", -1, 0, path);
  // The textures path gets its slashes turned to backslashes, followed by the pack name and
  // ".ytx".
  EXPECT_STREQ(path, "\\data\\tex\\Walls.ytx");
  EXPECT_STREQ(pic->mPackName, "Walls.ytx");
  GL_TextureInfoForName("brick", -1, 0, path);
  // A name with no pack yields an empty path.
  EXPECT_STREQ(path, "");
}

TEST_F(TextureTable, ExplicitNumbersRaiseTheCountAndReportConflicts)
{
  for (int i = 0; i < 10; i++)
    Finish(GL_TextureInfoForName(("t/" + std::to_string(i)).c_str(), -1, 0, nullptr));
  // An explicit number 20 with ten records in place raises the count to 20 before Finish, and
  // Finish then makes it 21.
  STexPic* pic = GL_TextureInfoForName("t/custom", 20, 0, nullptr);
  EXPECT_EQ(pic->mNumber, 20);
  EXPECT_EQ(gnTexPics, 20);
  Finish(pic);
  EXPECT_EQ(gnTexPics, 21);
  EXPECT_EQ(GL_TextureInfoForName("t/custom", 20, 0, nullptr), pic);

  // A different name asking for the taken number 20 gets another record and logs an error.
  STexPic* other = GL_TextureInfoForName("t/other", 20, 0, nullptr);
  EXPECT_NE(other, pic);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "Error custom texture definition for 't\\other'\n");

  mHost.mConsole.Clear();
  // Number 4096 is refused, as is a null name. Each logs its own error, and only the first message
  // ends in a newline.
  EXPECT_EQ(GL_TextureInfoForName("t/x", 4096, 0, nullptr), nullptr);
  EXPECT_EQ(GL_TextureInfoForName(nullptr, -1, 0, nullptr), nullptr);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "Error texture number for 't\\x'\nGL_TextureInfoForName: NULL name");
}

TEST_F(TextureTable, UnloadedRecordsAreReusedButSystemOnesAreNot)
{
  STexPic* system = Finish(GL_TextureInfoForName("t/sys", -1, 0, nullptr));
  STexPic* failed = Finish(GL_TextureInfoForName("t/a", -1, 0, nullptr));
  Finish(GL_TextureInfoForName("t/b", -1, 0, nullptr));
  system->mFlags = FT_SYSTEM;
  system->mLoaded = 0;
  failed->mLoaded = 0;

  // An unloaded record that is not FT_SYSTEM is handed to the next new name and renamed in place.
  EXPECT_EQ(GL_TextureInfoForName("t/new", -1, 0, nullptr), failed);
  EXPECT_STREQ(failed->mFullName, "t\\new");
  Finish(failed);
  // The system record is skipped; the next free slot is the count.
  EXPECT_EQ(GL_TextureInfoForName("t/new2", -1, 0, nullptr)->mNumber, 3);
}

TEST_F(TextureTable, AFullTableIsReported)
{
  for (int i = 0; i < MAX_TEXPICS; i++)
    Finish(GL_TextureInfoForName(("t/" + std::to_string(i)).c_str(), -1, 0, nullptr));
  // Once all MAX_TEXPICS records are loaded, a new name gets null and an error.
  EXPECT_EQ(GL_TextureInfoForName("t/one-more", -1, 0, nullptr), nullptr);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "GL_TextureInfoForName: too many textures");
}
