/*
 * Tests the resource pack reader against packs that the pack writer builds in memory or on disk.
 * It covers the LZSS codec on its own, lookup and reads of stored and packed lumps, piecewise
 * reads, and the refusal of patched or cut packs and of lumps whose directory entries lie. It also
 * covers the slot cache, which keeps released packs by case-insensitive name and evicts by last
 * use, and the header a create writes. The fixture's host counts live allocations by kind and
 * collects console text, so tests can check that failures and closes leave nothing allocated and
 * that packs print nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "Platform/Win32/Clock.h"
#include "Shared/ResFile.h"
#include "tests/support/TestHost.h"
#include "tools/PackWriter.h"

class ResFiles : public CTestHost
{
protected:
  // Builds n bytes of repeated words from a fixed-seed generator, so the result compresses well
  // and is the same on every run; the last word is cut short to hit n exactly.
  static TBytes Text(size_t n)
  {
    static const char* kWords[] = {"effector ", "layer ", "map ", "{ ", "} ", "blend ", "rgbGen "};
    TBytes b;
    std::mt19937 rng(7);
    while (b.size() < n)
      for (const char* c = kWords[rng() % 7]; *c && b.size() < n; c++)
        b.push_back((uint8_t)*c);
    return b;
  }

  // Fixed-seed random bytes, which LZSS can barely shrink; a different seed gives a different
  // payload of the same size.
  static TBytes Noise(size_t n, unsigned seed = 3)
  {
    TBytes b(n);
    std::mt19937 rng(seed);
    for (uint8_t& c : b)
      c = (uint8_t)rng();
    return b;
  }

  // mfGetError can come back null, and the empty string stands in for it so EXPECT_EQ can compare
  // against std::string texts.
  static std::string Err(CResFile& f) { return f.mfGetError() ? f.mfGetError() : ""; }
};

TEST_F(ResFiles, LzssRoundTripsAndStaysInsideItsOutput)
{
  // Covers empty input, one byte, compressible text, noise, a long run of zeros and a short run of
  // blanks.
  const TBytes kPayloads[] = {TBytes(), TBytes{'a'}, Text(20000), Noise(5000), TBytes(9000, 0),
                              TBytes(70, ' ')};
  for (const TBytes& p : kPayloads)
  {
    TBytes packed = LzssEncode(p.data(), p.size());
    // The 32 spare bytes hold 0xAB, so any write past the requested size shows up in the check
    // below.
    TBytes out(p.size() + 32, 0xAB);
    EXPECT_EQ(LzssDecode(packed.data(), out.data(), (int)packed.size(), (int)p.size()), (int)p.size());
    EXPECT_TRUE(std::equal(p.begin(), p.end(), out.begin())) << p.size();
    EXPECT_EQ(out[p.size()], 0xAB);  // nothing written past the wanted size
    // A cut stream delivers less than asked: the caller sees it ended early.
    if (packed.size() > 2)
    {
      // Half of the packed stream can't yield the whole payload, so the count returned is below
      // p.size().
      EXPECT_LT(LzssDecode(packed.data(), out.data(), (int)packed.size() / 2, (int)p.size()), (int)p.size());
    }
  }

  // A pair pointing at ring position 0 with length 18 before any output copies the blanks the
  // ring starts with; the tail of the ring starts as zeros, on every decode alike.
  const uint8_t kBlanks[] = {0x00, 0x00, 0x0F};
  const uint8_t kTail[] = {0x00, 0xEE, 0xFF};  // position 4078, 18 bytes
  // Run twice so that the second decode shows the ring is set up afresh on each call rather than
  // kept from the previous one.
  for (int run = 0; run < 2; run++)
  {
    uint8_t out[18];
    ASSERT_EQ(LzssDecode(kBlanks, out, 3, 18), 18);
    EXPECT_EQ(std::string((char*)out, 18), std::string(18, ' '));
    ASSERT_EQ(LzssDecode(kTail, out, 3, 18), 18);
    EXPECT_EQ(std::string((char*)out, 18), std::string(18, '\0'));
  }
}

TEST_F(ResFiles, ReadsStoredAndPackedLumps)
{
  const TBytes text = Text(30000), noise = Noise(3000);
  CPackWriter w;
  w.mfAdd("SHeader", noise, false, 7);
  w.mfAdd("Models/Ship.ymm", text, true);
  w.mfAdd("shader", TBytes{1, 2, 3}, false);
  w.mfAdd("SHADER", TBytes{9}, false);
  ASSERT_TRUE(w.mfWrite("Test.ypk"));

  // Opened under a different case than it was written with; the error texts below quote the name
  // exactly as it is given here.
  CResFile f("test.YPK");
  ASSERT_EQ(f.Open(RA_READ), 1) << Err(f);
  // The lookup ignores case on both sides: the written name is "Models/Ship.ymm".
  EXPECT_EQ(f.mfFileFind("models/SHIP.ymm"), 1);
  EXPECT_EQ(f.mfFileFind("Shader"), 2);  // the lower index of two equal names
  EXPECT_EQ(f.mfFileGetNum("nothing"), -1);
  EXPECT_EQ(Err(f), "CResFile::mfFileGetNum - Can't find file <nothing> in resource file <test.YPK>");

  // Callers size their buffer by the length: the unpacked size before and after loading.
  EXPECT_EQ(f.mfFileLength("models/ship.ymm"), (int)text.size());
  TBytes buf(text.size());
  EXPECT_EQ(f.mfFileRead("models/ship.ymm", buf.data()), (int)text.size());
  EXPECT_EQ(buf, text);
  EXPECT_EQ(f.mfFileGetBuf(1), nullptr);  // a read into the caller's buffer caches nothing

  // Without a caller buffer, the read loads the lump into a buffer the pack keeps, which
  // mfFileGetBuf then returns.
  EXPECT_EQ(f.mfFileRead(1), (int)text.size());
  const uint8_t* cached = (const uint8_t*)f.mfFileGetBuf(1);
  ASSERT_NE(cached, nullptr);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), cached));
  EXPECT_EQ(f.mfFileRead(0), (int)noise.size());
  EXPECT_TRUE(std::equal(noise.begin(), noise.end(), (const uint8_t*)f.mfFileGetBuf("sheader")));

  // Loaded lumps are not read again: the file can go away.
  remove("Test.ypk");
  EXPECT_EQ(f.mfFileRead(1), (int)text.size());
  // The same pointer comes back, so a repeated read neither reloads nor reallocates.
  EXPECT_EQ(f.mfFileGetBuf(1), cached);

  // Index 4 is one past the four lumps; each failing call returns 0, -1 or null and leaves an
  // error naming the method.
  EXPECT_EQ(f.mfFileRead(4), 0);
  EXPECT_EQ(Err(f), "CResFile::mfFileRead - error file number in resource file <test.YPK>");
  EXPECT_EQ(f.mfFileLength(-1), -1);
  EXPECT_EQ(Err(f), "CResFile::mfFileLength - error file number in resource file <test.YPK>");
  EXPECT_EQ(f.mfFileGetBuf("none"), nullptr);
  EXPECT_EQ(Err(f), "CResFile::mfFileGetBuf - error file number in resource file <test.YPK>");
  EXPECT_EQ(f.mfFileRead(0, nullptr), 0);
  EXPECT_EQ(Err(f), "CResFile::mfFileRead - data is NULL for file <SHeader> in resource file <test.YPK>");

  // Closing frees every lump the pack loaded and its directory, so neither kind of block stays
  // live.
  f.mfClose();
  EXPECT_EQ(mHost.mMemory.LiveBlocks("malloc"), 0);
  EXPECT_EQ(mHost.mMemory.LiveBlocks("TArray"), 0);
}

TEST_F(ResFiles, PiecewiseReadsStayInsideTheLump)
{
  CPackWriter w;
  w.mfAdd("a", TBytes{1, 2, 3, 4, 5, 6}, false);
  w.mfAdd("b", TBytes{7, 8}, false);
  ASSERT_TRUE(w.mfWrite("p.ypk"));
  CResFile f("p.ypk");
  ASSERT_EQ(f.Open(RA_READ), 1);
  // Each call hands back the next two bytes of lump "a", so three calls walk 1 through 6; the
  // returned block belongs to the caller.
  for (int piece = 0; piece < 3; piece++)
  {
    uint8_t* p = (uint8_t*)f.mfFileRead2("A", 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 1 + 2 * piece);
    EXPECT_EQ(p[1], 2 + 2 * piece);
    mHost.mMemory.Free(p);
  }
  EXPECT_EQ(f.mfFileRead2("a", 1), nullptr);  // the next lump's bytes are not this one's
  EXPECT_EQ(Err(f), "CResFile::mfFileRead2 - Error read file <a> in resource file <p.ypk>");
  // A zero-length request is refused as an allocation of 0 bytes.
  EXPECT_EQ(f.mfFileRead2("b", 0), nullptr);
  EXPECT_EQ(Err(f), "CResFile::mfFileRead2 - Can't allocate 0 memory for file <b> in resource file <p.ypk>");
  EXPECT_EQ(f.mfFileRead2(9, 1), nullptr);
  EXPECT_EQ(Err(f), "CResFile::mfFileRead2 - error file number in resource file <p.ypk>");
}

// Byte patches applied to a good two-lump pack, and what Open then says.
TEST_F(ResFiles, RefusesBrokenPacksAndFreesWhatItTook)
{
  CPackWriter w;
  w.mfAdd("one", TBytes{1}, false);
  w.mfAdd("two", TBytes{2}, false);
  const TBytes good = w.mfBuild();
  // The directory is the last two 88-byte entries of the built pack; the cases patch either it or
  // the 20-byte header.
  const int dir = (int)good.size() - 2 * 88;

  // A case with a nonzero cut truncates the file to that many bytes; otherwise it writes value as
  // four bytes at offset at.
  struct Case { const char* what; int at; int32_t value; size_t cut; const char* error; };
  // The count at header offset 12 must be positive, fit in the file and not exceed the entries the
  // chain reaches. Pointing the second entry's link at offset 72 back at the directory makes a
  // loop, and moving header offset 16 past the file makes the directory read fail.
  const Case kCases[] = {
      {"short header", 0, 0, 12, "CResFile::Open - Error read header in resource file <x.ypk>"},
      {"id", 0, 0x4B435058, 0, "CResFile::Open - Error header-id in resource file <x.ypk>"},
      {"version", 4, 2, 0, "CResFile::Open - Error version number in resource file <x.ypk>"},
      {"no lumps", 12, 0, 0, "CResFile::Open - Empty resource file <x.ypk>"},
      {"negative count", 12, -5, 0, "CResFile::Open - Error number directory files in resource file <x.ypk>"},
      {"count beyond the file", 12, 0x7FFFFFF, 0,
       "CResFile::Open - Error number directory files in resource file <x.ypk>"},
      {"count above the chain", 12, 3, 0, "CResFile::Open - Error number directory files in resource file <x.ypk>"},
      {"chain loops", dir + 88 + 72, dir, 0,
       "CResFile::Open - Error number directory files in resource file <x.ypk>"},
      {"entry past the end", 16, 1 << 20, 0, "CResFile::Open - Error read directory in resource file <x.ypk>"},
      {"cut directory", 0, 0, good.size() - 10,
       "CResFile::Open - Error number directory files in resource file <x.ypk>"},
  };
  for (const Case& c : kCases)
  {
    TBytes b = good;
    if (c.cut)
      b.resize(c.cut);
    else
      memcpy(&b[c.at], &c.value, 4);
    ASSERT_TRUE(WriteFileBytes("x.ypk", b));
    {
      CResFile f("x.ypk");
      EXPECT_EQ(f.Open(RA_READ), 0) << c.what;
      EXPECT_EQ(Err(f), c.error) << c.what;
      // A failed Open leaves no directory array allocated.
      EXPECT_EQ(mHost.mMemory.LiveBlocks("TArray"), 0) << c.what;
    }
    // Drops the cached slots so that the next case's Open reads its own patched x.ypk.
    ResFileCloseAll();
  }

  CResFile missing("nowhere.ypk");
  EXPECT_EQ(missing.Open(RA_READ), 0);
  EXPECT_EQ(Err(missing), "CResFile::Open - Can't open for read resource file <nowhere.ypk>");
  // An access mode that Open doesn't accept is refused before the file is touched.
  EXPECT_EQ(missing.Open(2), 0);
  EXPECT_EQ(Err(missing), "CResFile::Open - Error access mode for file <nowhere.ypk>");
  CResFile none("");
  EXPECT_EQ(none.Open(RA_READ), 0);
  EXPECT_EQ(Err(none), "CResFile::Open - No Resource name");
  EXPECT_EQ(mHost.mConsole.AllTexts(), "");  // packs print nothing
}

TEST_F(ResFiles, RefusesLyingLumps)
{
  const TBytes text = Text(5000);
  CPackWriter w;
  w.mfAdd("empty", TBytes(), false);
  w.mfAdd("packed", text, true);
  w.mfAdd("tiny", TBytes{1, 2}, false);
  TBytes b = w.mfBuild();
  // Three entries this time. The lambda returns a four-byte field of entry i: offset 64 is the
  // lump's size, 68 its position in the file and 84 its compression, as the cases below use them.
  const int dir = (int)b.size() - 3 * 88;
  auto entry = [&](TBytes& bytes, int i, int field) -> int32_t* { return (int32_t*)&bytes[dir + i * 88 + field]; };
  char longName[64];
  memset(longName, 'n', 64);
  memcpy(&b[dir + 2 * 88], longName, 64);  // a name without its NUL
  ASSERT_TRUE(WriteFileBytes("l.ypk", b));

  CResFile f("l.ypk");
  ASSERT_EQ(f.Open(RA_READ), 1);
  // A lump of size 0 can't be loaded, since the read refuses to allocate 0 bytes.
  EXPECT_EQ(f.mfFileRead("empty"), 0);
  EXPECT_EQ(Err(f), "CResFile::mfFileRead - Can't allocate 0 memory for file <empty> in resource file <l.ypk>");
  // The 64-byte name with no terminator is matched by its first 63 characters.
  EXPECT_EQ(f.mfFileFind(std::string(63, 'n').c_str()), 2);
  f.mfClose();

  struct Case { const char* what; int lump, field; int32_t value; };
  const int kPrefix = -1;  // patch the unpacked-size prefix of the packed lump
  const Case kCases[] = {
      {"huge unpacked size", 1, kPrefix, 0x7FFFFFFF},
      {"unpacked size beyond the stream", 1, kPrefix, 100000},
      {"negative unpacked size", 1, kPrefix, -4},
      {"stream cut short", 1, kPrefix, 6000},
      {"smaller than its prefix", 1, 64, 3},
      {"past the end of the file", 1, 68, 1 << 24},
      {"unknown compression", 1, 84, 1},
      {"stored past the end", 2, 64, 1 << 30},
  };
  for (const Case& c : kCases)
  {
    TBytes p = b;
    // The packed lump's data begins with its unpacked size, so that prefix is found through the
    // entry's file position at offset 68.
    if (c.field == kPrefix)
      memcpy(&p[*entry(p, 1, 68)], &c.value, 4);
    else
      *entry(p, c.lump, c.field) = c.value;
    ASSERT_TRUE(WriteFileBytes("l.ypk", p));
    CResFile g("l.ypk");
    // The directory itself stays valid, so Open succeeds and only the lump reads fail.
    ASSERT_EQ(g.Open(RA_READ), 1) << c.what;
    EXPECT_EQ(g.mfFileRead(c.lump), 0) << c.what;
    EXPECT_NE(Err(g).find("CResFile::mfFileRead - "), std::string::npos) << c.what;
    // Larger than the true lump, so the failure comes from the patched entry and not from the
    // caller's buffer.
    TBytes big(text.size() + 64);
    EXPECT_EQ(g.mfFileRead(c.lump, big.data()), 0) << c.what;
    EXPECT_EQ(g.mfFileGetBuf(c.lump), nullptr) << c.what;
    // A failed read frees whatever it allocated for the lump, whether or not a caller buffer was
    // given.
    EXPECT_EQ(mHost.mMemory.LiveBlocks("malloc"), 0) << c.what;
    g.mfClose();
  }
}

TEST_F(ResFiles, CacheKeepsReleasedPacksAndEvictsTheOldest)
{
  // Static, because the clock source below is a lambda without captures.
  static uint64_t sNow;
  sNow = 1000000000;  // seconds, at one tick per nanosecond
  // Every clock read moves on by one second, so each use gets a later time and the least-recent
  // order has no ties.
  ClockSetSource([] { return sNow += 1000000000; });
  for (int i = 0; i < 9; i++)
  {
    CPackWriter w;
    w.mfAdd("lump", TBytes(100, (uint8_t)i), false);
    ASSERT_TRUE(w.mfWrite(("p" + std::to_string(i) + ".ypk").c_str()));
  }
  // Each object is destroyed at the end of its iteration, but its pack keeps its slot with the
  // lump loaded, as the count of 8 shows.
  for (int i = 0; i < 8; i++)
  {
    CResFile f(("p" + std::to_string(i) + ".ypk").c_str());
    ASSERT_EQ(f.Open(RA_READ), 1);
    ASSERT_EQ(f.mfFileRead("lump"), 100);
  }
  EXPECT_EQ(mHost.mMemory.LiveBlocks("malloc"), 8);

  // A released pack is found again in any letter case, without the file.
  remove("p3.ypk");
  {
    CResFile again("P3.YPK");
    EXPECT_EQ(again.Open(RA_READ), 1);
    // The lump loaded earlier is served from the cache, because the file no longer exists.
    EXPECT_EQ(((uint8_t*)again.mfFileGetBuf("lump"))[0], 3);
  }
  // The ninth path takes the slot used least recently (p0) and frees its lump.
  {
    CResFile ninth("p8.ypk");
    EXPECT_EQ(ninth.Open(RA_READ), 1);
    EXPECT_EQ(mHost.mMemory.LiveBlocks("malloc"), 7);
  }
  remove("p0.ypk");
  {
    CResFile gone("p0.ypk");
    EXPECT_EQ(gone.Open(RA_READ), 0);
  }

  // A pack closed at once keeps its last use: the next path still takes the least recent slot
  // (p2's: p1's went to the failed path above), not the closed one.
  {
    CResFile closed("p7.ypk");
    EXPECT_EQ(closed.Open(RA_READ), 1);
    closed.mfClose();
  }
  {
    CPackWriter w;
    w.mfAdd("lump", TBytes(100, 9), false);
    ASSERT_TRUE(w.mfWrite("p9.ypk"));
    CResFile eleventh("p9.ypk");
    EXPECT_EQ(eleventh.Open(RA_READ), 1);
  }
  remove("p2.ypk");
  remove("p4.ypk");
  CResFile kept("p4.ypk");
  // p4 was used after p2, so it is still cached and opens with its file gone.
  EXPECT_EQ(kept.Open(RA_READ), 1);
  CResFile evicted("p2.ypk");
  // p2's slot went to p9, so the deleted file is all that is left to read, and the Open fails.
  EXPECT_EQ(evicted.Open(RA_READ), 0);
}

TEST_F(ResFiles, SharedSlotStaysWhileAnyObjectHoldsIt)
{
  CPackWriter w;
  w.mfAdd("lump", TBytes(10, 42), false);
  ASSERT_TRUE(w.mfWrite("shared.ypk"));

  // Constructing alone binds a slot by name; a and b name the same pack in different case, so they
  // share one slot.
  CResFile* a = new CResFile("shared.ypk");
  CResFile b("SHARED.ypk");
  ASSERT_EQ(b.Open(RA_READ), 1);
  ASSERT_EQ(b.mfFileRead(0), 10);
  delete a;  // b still holds the slot

  std::vector<CResFile*> others;
  // Seven more names fill the remaining slots, each held by a live object.
  for (int i = 0; i < 7; i++)
    others.push_back(new CResFile(("other" + std::to_string(i)).c_str()));
  CResFile extra("extra.ypk");  // all 8 slots bound
  EXPECT_EQ(mHost.mConsole.AllTexts(), "CResFile::CResFile: Couldn't find free Cache items");
  // With no slot the object has no name, so Open fails as it does for an empty name and reads
  // return 0.
  EXPECT_EQ(extra.Open(RA_READ), 0);
  EXPECT_EQ(Err(extra), "CResFile::Open - No Resource name");
  EXPECT_EQ(extra.mfFileRead(0), 0);
  EXPECT_STREQ(extra.mfGetName(), "");

  // b's loaded lump is untouched by the failed construction.
  EXPECT_EQ(((uint8_t*)b.mfFileGetBuf(0))[9], 42);
  for (CResFile* o : others)
    delete o;
}

TEST_F(ResFiles, CreateWritesOnlyTheHeader)
{
  {
    CResFile f("new.ypk");
    // A create writes a header that lists no lumps.
    ASSERT_EQ(f.Open(RA_CREATE), 1);
  }
  // Closes what the cache holds before the bytes are read back and the pack is opened again.
  ResFileCloseAll();
  TBytes b;
  ASSERT_TRUE(ReadFileBytes("new.ypk", b));
  // 20 bytes: the id, version 1 at offset 4, lump count 0 at offset 12 and -1 at offset 16.
  ASSERT_EQ(b.size(), 20u);
  EXPECT_EQ(std::string((char*)b.data(), 4), "YPCK");
  EXPECT_EQ(*(int32_t*)&b[4], 1);
  EXPECT_EQ(*(int32_t*)&b[12], 0);
  EXPECT_EQ(*(int32_t*)&b[16], -1);
  CResFile g("new.ypk");
  // A header with a count of 0 is refused as an empty pack.
  EXPECT_EQ(g.Open(RA_READ), 0);
  EXPECT_EQ(Err(g), "CResFile::Open - Empty resource file <new.ypk>");
}
