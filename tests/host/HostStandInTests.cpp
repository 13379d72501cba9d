#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Host/Host.h"

TEST(HostMemory, CountsLiveBlocksPerTag)
{
  CHostMemoryStandIn mem;
  void* a = mem.Alloc(16, "new");
  // A zero-byte request still gives a non-null block, counted like any other.
  void* b = mem.Alloc(0, "new");
  // Realloc of null allocates under the given tag.
  void* c = mem.Realloc(nullptr, 8, "TArray");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(mem.LiveBlocks("new"), 2);
  EXPECT_EQ(mem.LiveBlocks("TArray"), 1);
  c = mem.Realloc(c, 4096, "TArray");  // a grown block stays one live block
  EXPECT_EQ(mem.LiveBlocks("TArray"), 1);
  mem.Free(a);
  mem.Free(b);
  mem.Free(c);
  // Freeing null is accepted and changes no count.
  mem.Free(nullptr);
  EXPECT_EQ(mem.LiveBlocks(), 0);
  // Once a tag's last block is freed, the tag leaves the map too.
  EXPECT_TRUE(mem.LiveByTag().empty());
}

// A block that outlived its allocator (a renderer object kept past its test) is freed through the
// next one without being counted there, even when the next allocator sits at the same address.
TEST(HostMemory, BlocksOfAnEarlierAllocatorAreFreedUncounted)
{
  // Raw storage lets the second allocator be built at the first one's address, so a block cannot
  // be recognised by its allocator's address alone.
  alignas(CHostMemoryStandIn) unsigned char storage[sizeof(CHostMemoryStandIn)];
  CHostMemoryStandIn* first = new (storage) CHostMemoryStandIn;
  void* old = first->Alloc(8, "new");
  // The explicit destructor ends the first allocator's life without freeing `old`.
  first->CHostMemoryStandIn::~CHostMemoryStandIn();
  CHostMemoryStandIn* second = new (storage) CHostMemoryStandIn;
  void* mine = second->Alloc(8, "new");
  ASSERT_TRUE(old && mine);
  second->Free(old);
  EXPECT_EQ(second->LiveBlocks("new"), 1);
  second->Free(mine);
  EXPECT_EQ(second->LiveBlocks(), 0);
  second->CHostMemoryStandIn::~CHostMemoryStandIn();
}

TEST(HostMemory, FailsTheChosenTag)
{
  CHostMemoryStandIn mem;
  // Only an exact match of this tag returns null.
  mem.mFailTag = "new CRender3DOpenGL";
  EXPECT_EQ(mem.Alloc(64, "new CRender3DOpenGL"), nullptr);
  void* other = mem.Alloc(64, "new");
  EXPECT_NE(other, nullptr);
  mem.Free(other);
}

TEST(HostVariables, CaseInsensitiveAndMarksChanges)
{
  CHostStandIn host;
  // The 0x10 flag survives every set: only VF_MODIFIED is added and cleared.
  SHostCVar var = {"r_NoVis", "3", 0x10, 0, 0, nullptr, {}};
  host.mVariables.Register(&var);
  EXPECT_STREQ(var.mStringValue, "3");
  EXPECT_EQ(var.mIntValue, 3);
  EXPECT_EQ(var.mFlags & VF_MODIFIED, 0);

  EXPECT_EQ(host.mVariables.Find("R_NOVIS"), &var);
  host.mServices.pfnSetVariable("r_novis", "2.5");
  EXPECT_FLOAT_EQ(var.mFloatValue, 2.5f);
  // The integer value truncates: 2.5 gives 2.
  EXPECT_EQ(var.mIntValue, 2);
  EXPECT_EQ(var.mFlags, 0x10 | VF_MODIFIED);

  // The value it already has changes nothing, in any letter case of the name; another value
  // marks it again.
  var.mFlags &= ~VF_MODIFIED;
  host.mServices.pfnSetVariable("R_NoVis", "2.5");
  EXPECT_EQ(var.mFlags, 0x10);
  // The comparison is on the text, so "2.50" counts as a change against "2.5".
  host.mVariables.Set("r_novis", "2.50");
  EXPECT_EQ(var.mFlags, 0x10 | VF_MODIFIED);

  host.mServices.pfnUnRegisterVariable(&var);
  EXPECT_EQ(host.mVariables.Registered(), 0);
  // After unregistering, the host still answers the name with its own record, holding the last
  // string.
  SHostCVar* kept = host.mServices.pfnFindVariable("r_NoVis");  // the host keeps the value
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, &var);
  EXPECT_STREQ(kept->mStringValue, "2.50");
}

TEST(HostVariables, HostValueWinsOverDefaultAtRegistration)
{
  CHostStandIn host;
  // A value defined before registration beats the default: 800 wins over 640, with the name
  // matched in any letter case.
  host.mVariables.Define("vid_width", "800");
  SHostCVar var = {"VID_WIDTH", "640", 0, 0, 0, nullptr, {}};
  host.mVariables.Register(&var);
  EXPECT_EQ(var.mIntValue, 800);
  EXPECT_EQ(host.mServices.pfnFindVariable("nothing_here"), nullptr);
}

struct MakePathCase
{
  const char* name;
  const char* dir;
  int ok;
  const char* expect;
};

TEST(HostFileSystem, MakePathJoinsAndRefusesClimbingOut)
{
  // A separator is added only where dir lacks one, and an empty dir gives the name alone. Any ".."
  // component (with either separator), a leading separator or a drive letter is refused, writing
  // kHostNoPath.
  const MakePathCase cases[] = {
      {"Font_medium.ofs", "data/system", 1, "data/system/Font_medium.ofs"},
      {"a/b.yes", "data/", 1, "data/a/b.yes"},
      {"textures\\wall.tga", "data\\", 1, "data\\textures\\wall.tga"},
      {"name..with.dots", "d", 1, "d/name..with.dots"},
      {"x", "", 1, "x"},
      {"../secret", "data", 0, kHostNoPath},
      {"a/../../b", "data", 0, kHostNoPath},
      {"a\\..\\b", "data", 0, kHostNoPath},
      {"..", "data", 0, kHostNoPath},
      {"/etc/passwd", "data", 0, kHostNoPath},
      {"\\windows", "data", 0, kHostNoPath},
      {"C:\\boot.ini", "data", 0, kHostNoPath},
  };
  CHostFileSystemStandIn fs;
  for (const MakePathCase& c : cases)
  {
    // Preloaded with junk, so each case shows that out is written on refusal too.
    char out[HOST_MAX_PATH] = "junk";
    EXPECT_EQ(fs.MakePath(c.name, c.dir, out), c.ok) << c.name;
    EXPECT_STREQ(out, c.expect) << c.name;
  }
}

// A path over the limit is named on the console and opens nothing: neither the empty path (the
// working directory) nor a cut one. One character less fits.
TEST(HostFileSystem, MakePathNamesAPathTooLongAndGivesOneThatCannotOpen)
{
  CHostStandIn host;
  // 5 + (HOST_MAX_PATH - 9) + 3 characters is HOST_MAX_PATH - 1 with "ab"; "abc" reaches
  // HOST_MAX_PATH, one too many.
  const std::string dir = "/tmp/" + std::string(HOST_MAX_PATH - 9, 'd');
  char out[HOST_MAX_PATH];
  EXPECT_EQ(host.mFiles.MakePath("ab", dir.c_str(), out), 1);  // 259 characters
  EXPECT_EQ(out, dir + "/ab");
  EXPECT_TRUE(host.mConsole.mMessages.empty());
  EXPECT_EQ(host.mFiles.MakePath("abc", dir.c_str(), out), 0);
  EXPECT_STREQ(out, kHostNoPath);
  EXPECT_EQ(fopen(out, "rb"), nullptr);
  ASSERT_EQ(host.mConsole.mMessages.size(), 1u);
  // The message quotes the whole rejected path, closed by '>'.
  EXPECT_NE(host.mConsole.mMessages[0].mText.find(dir + "/abc>"), std::string::npos);
  EXPECT_NE(host.mConsole.mMessages[0].mText.find("longer than 259"), std::string::npos);
}

TEST(HostConsole, KeepsLevelsAndTexts)
{
  CHostConsoleStandIn console;
  console.LevelPrintf(4, "driver %s\n", "x");
  console.Warning("w%d", 1);
  console.AppendCallStack("%s", "CRender3D::mfOpen");
  ASSERT_EQ(console.mMessages.size(), 3u);
  EXPECT_EQ(console.mMessages[0].mLevel, 4);
  EXPECT_EQ(console.mMessages[0].mText, "driver x\n");
  EXPECT_EQ(console.Texts(SConsoleMessage::CallStack), "CRender3D::mfOpen");

  // The error is recorded first, and then thrown as a const char*.
  console.mbThrowOnError = true;
  EXPECT_THROW(console.ErrorPrintf("fatal"), const char*);
  EXPECT_EQ(console.Texts(SConsoleMessage::Error), "fatal");
}

// The history keeps the latest messages: a fuzzer's millions of prints stay within the bound, and
// the messages since a count are still found after older ones have gone.
TEST(HostConsole, KeepsABoundedHistory)
{
  CHostConsoleStandIn console;
  // Twice the history plus five, so the oldest messages fall out.
  const size_t total = CHostConsoleStandIn::kHistory * 2 + 5;
  size_t mark = 0;
  for (size_t i = 0; i < total; i++)
  {
    if (i == total - 3)
      mark = console.Count();
    console.LevelPrintf(i % 2 ? 3 : 4, "line %zu\n", i);
  }
  ASSERT_EQ(console.mMessages.size(), CHostConsoleStandIn::kHistory);
  EXPECT_EQ(console.Count(), total);
  EXPECT_EQ(console.mMessages.back().mText, "line " + std::to_string(total - 1) + "\n");
  const std::vector<SConsoleMessage> since = console.MessagesSince(mark);
  ASSERT_EQ(since.size(), 3u);
  EXPECT_EQ(since[0].mText, "line " + std::to_string(total - 3) + "\n");
  // A mark older than the history gives every stored message; a mark at the total gives none.
  EXPECT_EQ(console.MessagesSince(0).size(), CHostConsoleStandIn::kHistory);
  EXPECT_TRUE(console.MessagesSince(total).empty());
  console.Clear();
  EXPECT_EQ(console.Count(), 0u);
}

TEST(HostTrace, RunsTheWholeWay)
{
  CHostStandIn host;
  STraceResult r;
  float start[3] = {0, 0, 0}, end[3] = {1, 2, 3}, zero[3] = {0, 0, 0};
  host.mServices.pfnTrace(&r, start, zero, zero, end, nullptr, 0x119);
  EXPECT_EQ(r.mFraction, 1.0f);
  EXPECT_EQ(r.mpSurface, nullptr);
  EXPECT_EQ(r.mEndPos[2], 3.0f);
}
