#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Platform/Win32/FileSystem.h"
#include "tests/support/TestHost.h"

namespace fs = std::filesystem;

class FileLayer : public CTestHost
{
protected:
  static void Touch(const std::string& path, const char* text = "x")
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fputs(text, f);
    fclose(f);
  }

  static std::string ReadAll(FILE* f)
  {
    std::string s;
    int c;
    while ((c = fgetc(f)) != EOF)
      s += (char)c;
    fclose(f);
    return s;
  }

  // Every name a search returns, in order, with its directory bit.
  static std::vector<std::pair<std::string, bool>> List(const char* spec)
  {
    std::vector<std::pair<std::string, bool>> out;
    _finddata_t fd;
    intptr_t h = _findfirst(spec, &fd);
    if (h == -1)
      return out;
    do
      out.push_back({fd.name, (fd.attrib & _A_SUBDIR) != 0});
    while (_findnext(h, &fd) == 0);
    EXPECT_EQ(_findclose(h), 0);
    return out;
  }
};

TEST_F(FileLayer, ResolvesBackslashesAndLetterCase)
{
  fs::create_directories("Data/Models");
  Touch("Data/Models/Ship.YMM", "ship");

  struct Case { const char* in; const char* out; };
  const Case kCases[] = {
    {"Data/Models/Ship.YMM", "Data/Models/Ship.YMM"},      // exact
    {"data\\models\\ship.ymm", "Data/Models/Ship.YMM"},    // Windows spelling
    {"DATA/MODELS/SHIP.YMM", "Data/Models/Ship.YMM"},
    {"./data/Models/../models/ship.ymm", "./Data/Models/../Models/Ship.YMM"},
    {"data/models/New.txt", "Data/Models/New.txt"},        // to be created: name kept
    {"nowhere\\else.txt", "nowhere/else.txt"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(FileResolvePath(c.in), c.out) << c.in;

  std::string abs = mTempDir + "\\DATA\\models\\SHIP.ymm";
  EXPECT_EQ(FileResolvePath(abs.c_str()), mTempDir + "/Data/Models/Ship.YMM");

  FILE* f = FileOpen("data\\MODELS\\ship.ymm", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "ship");

  // Creation lands in the existing directory under the name given.
  f = FileOpen("DATA\\Models\\Log.TXT", "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_TRUE(fs::exists("Data/Models/Log.TXT"));
  EXPECT_EQ(FileOpen("missing/file.bin", "rb"), nullptr);
}

TEST_F(FileLayer, ExactNameWinsOverOtherCase)
{
  Touch("a.txt", "lower");
  Touch("A.txt", "upper");
  Touch("B.txt", "only");
  EXPECT_EQ(ReadAll(FileOpen("A.txt", "rb")), "upper");
  EXPECT_EQ(ReadAll(FileOpen("a.txt", "rb")), "lower");
  EXPECT_EQ(ReadAll(FileOpen("b.TXT", "rb")), "only");
}

// Of several names equal without case, the first in the listing's order (ties by bytes) is the
// one taken, whichever the directory holds first.
TEST_F(FileLayer, FirstOfNamesEqualWithoutCaseWins)
{
  for (const char* dir : {"up", "down"})
  {
    fs::create_directories(dir);
    const std::string d = dir;
    const bool up = d == "up";
    for (const char* n : up ? std::vector<const char*>{"sHIP.ymm", "Ship.ymm", "SHIP.ymm"}
                            : std::vector<const char*>{"SHIP.ymm", "Ship.ymm", "sHIP.ymm"})
      Touch(d + "/" + n, n);
    EXPECT_EQ(FileResolvePath((d + "/ship.YMM").c_str()), d + "/SHIP.ymm");
    EXPECT_EQ(ReadAll(FileOpenUnbuffered((d + "\\ship.ymm").c_str())), "SHIP.ymm");
  }
}

TEST_F(FileLayer, SearchListsMatchesInSortedOrder)
{
  fs::create_directories("Scripts/Sub");
  for (const char* n : {"b.yes", "A.yes", "c.txt", "noext", ".hidden"})
    Touch(std::string("Scripts/") + n);

  typedef std::vector<std::pair<std::string, bool>> L;
  struct Case { const char* spec; L expect; };
  const Case kCases[] = {
    {"scripts\\*.*", {{".", true}, {"..", true}, {".hidden", false}, {"A.yes", false},
                      {"b.yes", false}, {"c.txt", false}, {"noext", false}, {"Sub", true}}},
    {"Scripts/*.YES", {{"A.yes", false}, {"b.yes", false}}},
    {"SCRIPTS/?.txt", {{"c.txt", false}}},
    {"Scripts/noext.*", {{"noext", false}}},
    {"Scripts/sub", {{"Sub", true}}},
    {"Scripts/*.dll", {}},
    {"NoSuchDir/*.*", {}},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(List(c.spec), c.expect) << c.spec;

  _finddata_t fd;
  intptr_t h = _findfirst("Scripts/c.txt", &fd);
  ASSERT_NE(h, -1);
  EXPECT_EQ(fd.size, 1u);
  EXPECT_EQ(fd.attrib & _A_SUBDIR, 0u);
  EXPECT_EQ(_findnext(h, &fd), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_findnext(h, &fd), -1);  // stays at the end
  EXPECT_EQ(_findclose(h), 0);
  EXPECT_EQ(_findclose(h), -1);      // already closed
  EXPECT_EQ(_findnext(h, &fd), -1);
  EXPECT_EQ(_findclose(-1), -1);
}

// A walk that follows every directory, the way the script index recurses. Returns the number of
// directories entered; `seen` (when given) holds the identities entered so far.
static int Walk(const std::string& dir, std::set<std::pair<uint64_t, uint64_t>>* seen, int depth)
{
  if (depth > 1000)
    return 1000000;  // the layer failed to stop us
  _finddata_t fd;
  intptr_t h = _findfirst((dir + "*.*").c_str(), &fd);
  if (h == -1)
    return 0;
  int n = 1;
  do
  {
    if (fd.name[0] == '.' || !(fd.attrib & _A_SUBDIR))
      continue;
    if (seen && !seen->insert({fd.device, fd.inode}).second)
      continue;
    n += Walk(dir + fd.name + "/", seen, depth + 1);
  } while (_findnext(h, &fd) == 0);
  _findclose(h);
  return n;
}

TEST_F(FileLayer, CycleOfLinksCannotMakeAWalkEndless)
{
  fs::create_directories("Tree/A/B");
  fs::create_directory_symlink("../../A", "Tree/A/B/Back");  // B/Back is A again
  fs::create_directory_symlink("../A", "Tree/A/Self");

  // A walk that remembers identities enters each real directory once.
  std::set<std::pair<uint64_t, uint64_t>> seen;
  _finddata_t fd;
  intptr_t h = _findfirst("Tree", &fd);
  ASSERT_NE(h, -1);
  seen.insert({fd.device, fd.inode});
  _findclose(h);
  EXPECT_EQ(Walk("Tree/", &seen, 0), 3);

  // A careless walk through one self-link still ends: the search spec outgrows the path limit.
  fs::create_directories("Loop/D");
  fs::create_directory_symlink("../D", "Loop/D/Again");
  int n = Walk("Loop/", nullptr, 0);
  EXPECT_GT(n, 10);
  EXPECT_LT(n, 100);

  std::string longSpec(300, 'a');
  EXPECT_EQ(_findfirst(longSpec.c_str(), &fd), -1);
}

// A file opened only to read is never waited on: a FIFO (whose writer never comes) or a device
// where a file is wanted is refused at once (EINVAL), whatever the name was when a caller looked
// at it before; a file of the same name opens as ever.
TEST_F(FileLayer, AReadNeverWaitsForAFifoNorReadsADevice)
{
  ASSERT_EQ(mkfifo("Pipe.ylv", 0644), 0);
  alarm(30);  // a wait that never ends ends the test
  for (const char* path : {"pipe.ylv", "/dev/zero"})
  {
    errno = 0;
    EXPECT_EQ(FileOpen(path, "rb"), nullptr) << path;
    EXPECT_EQ(errno, EINVAL) << path;
    EXPECT_EQ(FileOpenUnbuffered(path), nullptr) << path;
  }
  alarm(0);
  ASSERT_EQ(std::remove("Pipe.ylv"), 0);
  Touch("Pipe.ylv", "world");
  EXPECT_EQ(ReadAll(FileOpenUnbuffered("pipe.ylv")), "world");
}
