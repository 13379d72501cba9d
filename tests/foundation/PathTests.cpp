/*
 * Tests path and string helpers working on C strings. These cover taking the file name, cutting an
 * extension at the first dot, adding a default extension, and converting separators into a fixed
 * buffer. They also cover FormatStatic's shared output buffer and FileLength. Guard bytes placed
 * after small buffers check that every writer stops and terminates within the buffer it was given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Shared/Paths.h"
#include "tests/support/TestHost.h"

TEST(Paths, FileName)
{
  struct SCase { const char* path; const char* expect; };
  const SCase cases[] = {
      {"a/b/c.tga", "c.tga"}, {"a\\b\\c.tga", "a\\b\\c.tga"}, {"plain", "plain"}, {"dir/", ""}};
  for (const SCase& c : cases)
    EXPECT_STREQ(PathFileName(c.path), c.expect) << c.path;
}

TEST(Paths, StripExtensionAtTheFirstDot)
{
  struct SCase { const char* path; const char* expect; };
  // Cuts at the first dot even inside a directory ("models.d/ship.ymm" becomes "models"), but
  // leading ".." stays.
  const SCase cases[] = {
      {"textures/wall.tga", "textures/wall"},
      {"../wall", "../wall"},
      {"..\\wall.tga", "..\\wall"},
      {"a/b.c.d", "a/b"},
      {"models.d/ship.ymm", "models"},
      {"name.", "name"},
      {"", ""},
  };
  for (const SCase& c : cases)
  {
    char out[64];
    PathStripExt(c.path, out);
    EXPECT_STREQ(out, c.expect) << c.path;
  }
}

TEST(Paths, AddDefaultExtension)
{
  struct SCase { const char* path; const char* expect; };
  const SCase cases[] = {
      {"models/ship", "models/ship.ymm"},
      {"models/ship.x", "models/ship.x"},
      {"models.d/ship", "models.d/ship.ymm"},  // the dot is in the directory
      {"models\\ship.x", "models\\ship.x"},
      {".hidden", ".hidden.ymm"},              // the first character is never the dot
      {"", ".ymm"},
  };
  for (const SCase& c : cases)
  {
    char path[64];
    strcpy(path, c.path);
    // Returns true when the extension fits or is already present.
    EXPECT_TRUE(PathAddDefaultExt(path, ".ymm")) << c.path;
    EXPECT_STREQ(path, c.expect) << c.path;
  }
}

// Each writer gets a buffer followed by a guard; whatever the input, the guard stays intact and
// the result is terminated inside the buffer.
TEST(Paths, WritersStayInsideTheirBuffers)
{
  // The two arrays sit next to each other, so an overrun of text lands in guard.
  struct SBuffer
  {
    char text[8];
    char guard[8];
  };
  const std::string longPath = "dir\\sub\\a_very_long_file_name_without_dots";
  auto fresh = [] {
    SBuffer b;
    memset(&b, 'G', sizeof(b));
    return b;
  };
  auto intact = [](const SBuffer& b) { return std::string(b.guard, 8) == "GGGGGGGG"; };

  SBuffer b = fresh();
  // The result is cut to "dir/sub", 7 characters plus the terminator, filling all 8 bytes.
  PathToSlash(b.text, longPath.c_str());
  EXPECT_STREQ(b.text, "dir/sub");
  EXPECT_TRUE(intact(b));

  b = fresh();
  PathToBackslash(b.text, "a/b/c/d/e/f");
  EXPECT_STREQ(b.text, "a\\b\\c\\d");
  EXPECT_TRUE(intact(b));

  b = fresh();
  PathStripExt(longPath.c_str(), b.text);
  EXPECT_STREQ(b.text, "dir\\sub");
  EXPECT_TRUE(intact(b));

  b = fresh();
  strcpy(b.text, "ship");
  EXPECT_FALSE(PathAddDefaultExt(b.text, ".ymm"));  // 4 + 4 + NUL does not fit in 8
  EXPECT_STREQ(b.text, "ship");
  EXPECT_TRUE(intact(b));
  // "shi" plus ".ymm" plus the terminator is exactly 8 bytes, so it fits.
  strcpy(b.text, "shi");
  EXPECT_TRUE(PathAddDefaultExt(b.text, ".ymm"));
  EXPECT_STREQ(b.text, "shi.ymm");
  EXPECT_TRUE(intact(b));
}

TEST(Paths, FormatStaticCutsAt1023Characters)
{
  EXPECT_STREQ(FormatStatic("%s_%d.ymm", "ship", 2), "ship_2.ymm");
  std::string longText(3000, 'x');
  // The 3000-character result is cut to 1023 characters.
  const char* out = FormatStatic("%s", longText.c_str());
  EXPECT_EQ(strlen(out), 1023u);
  // Later calls reuse the buffer, so callers must copy a result before calling again.
  const char* again = FormatStatic("%d", 7);
  EXPECT_EQ(out, again);  // one buffer, overwritten
  EXPECT_STREQ(again, "7");
}

class FileLengthTest : public CTestHost
{
};

TEST_F(FileLengthTest, KeepsThePosition)
{
  FILE* f = fopen("len.bin", "w+b");
  ASSERT_NE(f, nullptr);
  std::string bytes(1234, 'b');
  fwrite(bytes.data(), 1, bytes.size(), f);
  // Seeking away from the end first checks that FileLength puts the position back where it was.
  fseek(f, 100, SEEK_SET);
  EXPECT_EQ(FileLength(f), 1234);
  EXPECT_EQ(ftell(f), 100);
  fclose(f);
}
