// CBF archives: header and directory checks, hand-built golden archives, the storage
// methods and the block reader with its cache.
#include "cbf.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "bf_internal.h"
#include "cbf_format.h"
#include "fixture.h"
#include "lzw.h"

namespace {

void put32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
void put64(Bytes &b, size_t at, uint64_t v) {
  put32(b, at, (uint32_t)v);
  put32(b, at + 4, (uint32_t)(v >> 32));
}
uint32_t get32(const Bytes &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

// A version-0 record body: the fixed fields and the name (terminator included).
Bytes recordBody(uint64_t offset, uint64_t size, uint32_t method, const std::string &name) {
  Bytes r(0x28, 0);
  put64(r, 0x00, offset);
  put32(r, 0x08, 0x20);
  put64(r, 0x14, size);
  put32(r, 0x20, method);
  r.insert(r.end(), name.begin(), name.end());
  r.push_back(0);
  return r;
}

// An archive built by hand: header, data, then the directory bytes as given.
Bytes handArchive(uint32_t version, const Bytes &data, const Bytes &directory, uint32_t count,
                  uint64_t stamp = 0) {
  Bytes b(52, 0);
  b.insert(b.end(), data.begin(), data.end());
  uint64_t dirOffset = b.size();
  b.insert(b.end(), directory.begin(), directory.end());
  put32(b, 0x00, 0x46474942);
  put32(b, 0x04, version);
  put64(b, 0x08, b.size());
  put32(b, 0x10, count);
  put64(b, 0x14, dirOffset);
  put32(b, 0x1C, (uint32_t)directory.size());
  put64(b, 0x2C, stamp);
  return b;
}

// Scrambles a version-1 body the way the format says, independently of the reader.
Bytes scrambleV1(const Bytes &body) {
  static const uint8_t T[16] = {0x3A, 0x91, 0x5C, 0xE7, 0x08, 0xB4, 0x6F, 0x23,
                                0xD1, 0x4E, 0x97, 0x1B, 0xC8, 0x75, 0x2D, 0xF0};
  Bytes out;
  uint16_t L = (uint16_t)body.size();
  out.push_back((uint8_t)L);
  out.push_back((uint8_t)(L >> 8));
  uint32_t key = L & 15;
  for (uint8_t p : body) {
    uint8_t s = p ^ T[key];
    out.push_back(s);
    key = s & 15;
  }
  return out;
}

Bytes binaryish(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)((i * 7) ^ (i >> 9) ^ (i % 251 == 0 ? 0xA5 : 0));
  return b;
}

class CbfTest : public BfTest {
 protected:
  uint32_t mountBytes(const Bytes &b, const char *name = "t.cbf", uint32_t mode = 0) {
    EXPECT_TRUE(writeFile(path(name), b));
    return mount(name, mode);
  }
};

TEST_F(CbfTest, GoldenVersion1ArchiveByHand) {
  start();
  // Stored data of a version-1 record (method 0) is scrambled with k = low byte of size.
  const std::string text = "Hello, Ranmoor!";
  Bytes data;
  uint8_t k = (uint8_t)text.size();
  for (char c : text) data.push_back((uint8_t)(((uint8_t)c ^ k) + (uint8_t)(0x5A - k)));
  Bytes body = recordBody(52, text.size(), 0, "Docs\\hello.txt");
  // Pad the body so its length ends in the nibble 0 (unscrambling starts with T[0]).
  while (body.size() % 16) body.push_back(0);
  Bytes dir = scrambleV1(body);
  EXPECT_EQ(dir[2], body[0] ^ 0x3A);
  ASSERT_EQ(mountBytes(handArchive(0x574D5401, data, dir, 1, 42)), 0u);
  EXPECT_EQ(read("docs\\HELLO.TXT"), Bytes(text.begin(), text.end()));
  uint64_t stamp = 0;
  std::u16string wide;
  for (char c : path("t.cbf")) wide.push_back((char16_t)(uint8_t)c);
  EXPECT_EQ(CBF_ReadStamp(wide.c_str(), &stamp), 0u);
  EXPECT_EQ(stamp, 42u);
  EXPECT_EQ(CBF_ReadStamp(u"/no/such/file.cbf", &stamp), BF_ERR_OPEN);
}

// The directory reader called with an archive's file handle, mount flags and a header
// output: the records enter the index and read through that handle; the header comes out.
TEST_F(CbfTest, DirectoryReadThroughTheArchiveHandle) {
  start();
  ASSERT_EQ(writeArchive(path("a.cbf"), 1,
                         {{"Docs\\a.txt", textBytes(3000, 1), CBF_WRITE_LZW},
                          {"b.bin", noiseBytes(100, 2), CBF_WRITE_STORED}},
                         77),
            0u);
  ASSERT_TRUE(writeFile(path("bad.cbf"), Bytes(60, 'x')));
  RT_Handle bad = RT_FileOpen(path("bad.cbf").c_str(), RT_FILE_READ);
  RT_Handle good = RT_FileOpen(path("a.cbf").c_str(), RT_FILE_READ);
  ASSERT_TRUE(bad && good);
  CBF_Header h{};
  EXPECT_EQ(CBF_ReadDirectory(bad, 0, &h), BF_ERR_BAD_ARCHIVE);
  EXPECT_EQ(h.magic, 0u);  // nothing copied out
  EXPECT_EQ(CBF_ReadDirectory(good, 0, &h), 0u);
  EXPECT_EQ(h.magic, 0x46474942u);
  EXPECT_EQ(h.version, 0x574D5401u);
  EXPECT_EQ(h.archiveSize, readFile(path("a.cbf")).size());
  EXPECT_EQ(h.entryCount, 2u);
  EXPECT_EQ(h.stamp, 77u);
  EXPECT_EQ(read("docs\\A.TXT"), textBytes(3000, 1));
  EXPECT_EQ(read("B.BIN"), noiseBytes(100, 2));
  // Not a mounted archive: no private handle can be opened for its members.
  EXPECT_EQ(BF_OpenEx("b.bin", BF_ACCESS_PRIVATE, 0), 0u);
  // The handle of a mounted archive, read again into an emptied index: its members open
  // privately as before.
  BF_Done();
  start();
  ASSERT_EQ(mount("a.cbf"), 0u);
  uint32_t key = 0;
  uintptr_t data = 0;
  ASSERT_EQ(RT_ListGetAt(BF_state.archives, RT_LIST_FIRST, &key, &data), 0u);
  RT_Handle mounted = ((const BF_Archive *)data)->file;
  RT_ListRelease(BF_state.archives, key);
  BF_IndexClear();
  EXPECT_FALSE(BF_Exists("b.bin"));
  ASSERT_EQ(RT_FileSeek(mounted, 0), 0u);
  EXPECT_EQ(CBF_ReadDirectory(mounted, 0, nullptr), 0u);
  BF_Handle p = BF_OpenEx("docs\\a.txt", BF_ACCESS_PRIVATE, 0);
  EXPECT_NE(p, 0u);
  BF_Close(p);
  BF_Done();
  RT_FileClose(bad);
  RT_FileClose(good);
}

TEST_F(CbfTest, ScrambledMemberOfSize256MapsByTheConstantOnly) {
  start();
  Bytes plain(0x100);
  for (int i = 0; i < 0x100; i++) plain[i] = (uint8_t)i;
  ASSERT_EQ(writeArchive(path("s.cbf"), 0, {{"s.bin", plain, CBF_WRITE_SCRAMBLED}}), 0u);
  Bytes file = readFile(path("s.cbf"));
  for (int i = 0; i < 0x100; i++)  // k = 0: s = b + C
    ASSERT_EQ(file[52 + i], (uint8_t)(i + 0x5A)) << i;
  ASSERT_EQ(mount("s.cbf"), 0u);
  EXPECT_EQ(read("s.bin"), plain);
}

TEST_F(CbfTest, HeaderDefectsAreRefused) {
  start();
  ASSERT_EQ(writeArchive(path("good.cbf"), 1, {{"a.txt", {'a'}, CBF_WRITE_STORED}}), 0u);
  const Bytes good = readFile(path("good.cbf"));
  struct Case {
    const char *what;
    std::function<void(Bytes &)> change;
    uint32_t code;
  } cases[] = {
      {"size one more than the file", [](Bytes &b) { put64(b, 8, b.size() + 1); },
       BF_ERR_BAD_ARCHIVE},
      {"size one less than the file", [](Bytes &b) { put64(b, 8, b.size() - 1); },
       BF_ERR_BAD_ARCHIVE},
      {"magic", [](Bytes &b) { b[0] = 'b'; }, BF_ERR_BAD_ARCHIVE},
      {"version byte 2", [](Bytes &b) { b[4] = 2; }, BF_ERR_BAD_ARCHIVE},
      {"version letters", [](Bytes &b) { b[5] = 'X'; }, BF_ERR_BAD_ARCHIVE},
      {"directory past the end", [](Bytes &b) { put64(b, 0x14, b.size()); }, BF_ERR_DIR_READ},
      {"directory size past the end", [](Bytes &b) { put32(b, 0x1C, 0xFFFFFFF0u); },
       BF_ERR_DIR_READ},
      {"directory offset huge", [](Bytes &b) { put64(b, 0x14, ~0ull - 4); }, BF_ERR_DIR_READ},
      {"one record more", [](Bytes &b) { put32(b, 0x10, 2); }, BF_ERR_BAD_ARCHIVE},
      {"record count huge", [](Bytes &b) { put32(b, 0x10, 0xFFFFFFFFu); }, BF_ERR_BAD_ARCHIVE},
  };
  for (const Case &c : cases) {
    Bytes b = good;
    c.change(b);
    EXPECT_EQ(mountBytes(b, "bad.cbf", BF_MOUNT_APPEND_FAST), c.code) << c.what;
    EXPECT_FALSE(BF_Exists("a.txt")) << c.what;
  }
  EXPECT_EQ(mountBytes(good, "ok.cbf"), 0u);
  EXPECT_TRUE(BF_Exists("a.txt"));
}

TEST_F(CbfTest, EveryTruncatedPrefixIsRefused) {
  start();
  ASSERT_EQ(writeArchive(path("good.cbf"), 0,
                         {{"a.txt", textBytes(100, 1), CBF_WRITE_LZW},
                          {"b.txt", textBytes(10, 2), CBF_WRITE_STORED}}),
            0u);
  const Bytes good = readFile(path("good.cbf"));
  for (size_t n = 0; n < good.size(); n++) {
    Bytes b(good.begin(), good.begin() + n);
    EXPECT_NE(mountBytes(b, "cut.cbf", BF_MOUNT_APPEND_FAST), 0u) << n;
  }
  EXPECT_FALSE(BF_Exists("a.txt"));
}

TEST_F(CbfTest, DirectoryRecordsMustLieInsideTheDirectory) {
  start();
  Bytes ok0 = recordBody(52, 0, 0, "first.txt");
  struct Case {
    const char *what;
    uint32_t version;
    Bytes dir;
    uint32_t count;
  } cases[] = {
      // version 0: a second record whose name runs to the end of the directory
      {"v0 name not terminated", 0,
       [&] {
         Bytes d = ok0, r = recordBody(52, 0, 0, "second");
         r.pop_back();
         d.insert(d.end(), r.begin(), r.end());
         return d;
       }(),
       2},
      {"v0 record shorter than its fixed fields", 0,
       [&] {
         Bytes d = ok0;
         d.insert(d.end(), 20, 1);
         return d;
       }(),
       2},
      {"v1 length past the directory", 1,
       [&] {
         Bytes d = scrambleV1(ok0);
         d[0] += 1;
         return d;
       }(),
       1},
      {"v1 length below the fixed fields", 1, scrambleV1(Bytes(0x28, 0)), 1},
      {"v1 name not terminated inside its record", 1,
       [&] {
         Bytes body = ok0;
         body.back() = 'x';
         Bytes d = scrambleV1(body);
         d.push_back(0);  // a 0 after the record does not count
         return d;
       }(),
       1},
      {"v1 length field cut", 1, Bytes{0x30}, 1},
      {"stored data past the end", 0, recordBody(52, 1000, 0, "big.bin"), 1},
      {"scrambled data offset past the end", 0, recordBody(1u << 30, 0, 2, "far.bin"), 1},
  };
  for (const Case &c : cases) {
    Bytes b = handArchive(c.version ? 0x574D5401 : 0x574D5400, {}, c.dir, c.count);
    EXPECT_EQ(mountBytes(b, "bad.cbf", BF_MOUNT_APPEND_FAST), BF_ERR_BAD_ARCHIVE) << c.what;
    EXPECT_FALSE(BF_Exists("first.txt")) << c.what;
  }
  // An empty name fails the index insertion.
  EXPECT_EQ(mountBytes(handArchive(0x574D5400, {}, recordBody(52, 0, 0, ""), 1), "e.cbf",
                       BF_MOUNT_APPEND_FAST),
            BF_ERR_INDEX);
  // An unknown method is carried; reading it gives nothing.
  ASSERT_EQ(mountBytes(handArchive(0x574D5400, {'z'}, recordBody(52, 1, 7, "odd.bin"), 1),
                       "odd.cbf", BF_MOUNT_APPEND_FAST),
            0u);
  BF_Handle h = BF_OpenEx("odd.bin", 0, 0);
  uint8_t x;
  EXPECT_EQ(BF_Read(h, &x, 1), 0u);
  BF_Close(h);
}

TEST_F(CbfTest, LongNamesAreNeverCutIntoOtherNames) {
  start();
  std::string n255(255, 'a'), n256(256, 'b'), n300(300, 'c');
  Bytes dir = recordBody(52, 0, 0, n255);
  for (const std::string &n : {n256, n300}) {
    Bytes r = recordBody(52, 0, 0, n);
    dir.insert(dir.end(), r.begin(), r.end());
  }
  ASSERT_EQ(mountBytes(handArchive(0x574D5400, {}, dir, 3)), 0u);
  EXPECT_TRUE(BF_Exists(n255.c_str()));
  EXPECT_TRUE(BF_Exists(n256.c_str()));
  EXPECT_FALSE(BF_Exists(n300.c_str()));  // beyond the lookup limit
  EXPECT_FALSE(BF_Exists(n300.substr(0, 259).c_str()));
  BF_FindState st;
  std::vector<std::string> found;
  for (const char *n = BF_FindFirst("*", 0, &st); n; n = BF_FindNext(&st)) found.push_back(n);
  ASSERT_EQ(found.size(), 1u);  // only the 255-character name fits a search result
  EXPECT_EQ(found[0], std::string(255, 'A'));
}

// Offsets of the block headers of the first member of a version-0 archive.
std::vector<size_t> blockHeaders(const Bytes &b, size_t end) {
  std::vector<size_t> at;
  for (size_t p = 52; p + 12 <= end && get32(b, p) == 0x5D2E2E5B; p += 12 + get32(b, p + 4))
    at.push_back(p);
  return at;
}

TEST_F(CbfTest, ThirdBlockIsDecodedAloneAndThenServedFromTheCache) {
  start();
  Bytes data = textBytes(5 * 65279, 31);
  ASSERT_EQ(writeArchive(path("b.cbf"), 0, {{"m.bin", data, CBF_WRITE_LZW}}), 0u);
  Bytes b = readFile(path("b.cbf"));
  std::vector<size_t> blocks = blockHeaders(b, b.size());
  ASSERT_EQ(blocks.size(), 5u);
  // Break the streams of the first two blocks (their headers stay): only the third
  // block may be decoded for a read inside it.
  for (int i = 0; i < 2; i++) memset(&b[blocks[i] + 12], 0xFF, 16);
  ASSERT_TRUE(writeFile(path("b.cbf"), b));
  ASSERT_EQ(mount("b.cbf"), 0u);
  BF_Handle h = BF_OpenEx("m.bin", 0, 0);
  uint8_t buf[1000];
  uint64_t at = 2 * 65279 + 500;
  ASSERT_EQ(BF_Seek(h, at, BF_SEEK_SET), at);
  ASSERT_EQ(BF_Read(h, buf, 1000), 1000u);
  EXPECT_EQ(0, memcmp(buf, &data[at], 1000));
  // Now break the third block on disk too: a read inside it comes from the cache.
  Bytes again = readFile(path("b.cbf"));
  memset(&again[blocks[2] + 12], 0xFF, 64);
  RT_Handle raw = RT_FileOpen(path("b.cbf").c_str(), RT_FILE_READ | RT_FILE_WRITE);
  ASSERT_NE(raw, nullptr);
  ASSERT_EQ(RT_FileSeek(raw, blocks[2] + 12), blocks[2] + 12);
  ASSERT_EQ(RT_FileWrite(raw, &again[blocks[2] + 12], 64), 0u);
  RT_FileClose(raw);
  ASSERT_EQ(BF_Seek(h, 2 * 65279, BF_SEEK_SET), 2 * 65279u);
  ASSERT_EQ(BF_Read(h, buf, 1000), 1000u);
  EXPECT_EQ(0, memcmp(buf, &data[2 * 65279], 1000));
  // Across into the fourth block (intact) and back to the first (broken).
  ASSERT_EQ(BF_Seek(h, 3 * 65279 - 10, BF_SEEK_SET), 3 * 65279u - 10);
  ASSERT_EQ(BF_Read(h, buf, 1000), 1000u);
  EXPECT_EQ(0, memcmp(buf, &data[3 * 65279 - 10], 1000));
  BF_Seek(h, 0, BF_SEEK_SET);
  EXPECT_EQ(BF_Read(h, buf, 10), 0u);
  EXPECT_EQ(prompts.boxes.size(), 1u);
  BF_Close(h);
}

TEST_F(CbfTest, RandomAccessAcrossBlocksOfTwoMembersSharingTheArchiveHandle) {
  start();
  Bytes a = textBytes(9 * 65279 + 123, 61), b = binaryish(5 * 65279 + 7);
  ASSERT_EQ(writeArchive(path("r.cbf"), 1, {{"a", a, CBF_WRITE_LZW}, {"b", b, CBF_WRITE_LZW}}), 0u);
  ASSERT_EQ(mount("r.cbf"), 0u);
  BF_Handle ha = BF_OpenEx("a", 0, 0), hb = BF_OpenEx("b", 0, 0);
  std::mt19937 rng(5);
  std::vector<uint8_t> buf(200000);
  for (int i = 0; i < 300; i++) {
    bool useA = rng() % 2;
    const Bytes &data = useA ? a : b;
    BF_Handle h = useA ? ha : hb;
    uint64_t at = rng() % data.size();
    uint32_t n = 1 + rng() % (i % 3 ? 3000 : 150000);
    ASSERT_EQ(BF_Seek(h, at, BF_SEEK_SET), at);
    uint32_t expected = (uint32_t)std::min<uint64_t>(n, data.size() - at);
    ASSERT_EQ(BF_Read(h, buf.data(), n), expected) << i;
    ASSERT_EQ(0, memcmp(buf.data(), &data[at], expected)) << i << " at " << at;
  }
  BF_Close(ha);
  BF_Close(hb);
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(CbfTest, HostileBlockHeadersFailTheRead) {
  start();
  Bytes data = textBytes(1000, 41);
  ASSERT_EQ(writeArchive(path("b.cbf"), 0, {{"m.bin", data, CBF_WRITE_LZW}}), 0u);
  const Bytes good = readFile(path("b.cbf"));
  struct Case {
    const char *what;
    std::function<void(Bytes &)> change;
  } cases[] = {
      {"block magic", [](Bytes &b) { b[52] = 'x'; }},
      {"unpacked size beyond the cap", [](Bytes &b) { put32(b, 52 + 8, 0xFFFFFFF0u); }},
      {"packed size past the file", [](Bytes &b) { put32(b, 52 + 4, 0x7FFFFFFFu); }},
      {"packed size just past the file",
       [](Bytes &b) { put32(b, 52 + 4, (uint32_t)(b.size() - 52 - 12 + 1)); }},
      {"stream damaged", [](Bytes &b) { memset(&b[52 + 12], 0xFF, 8); }},
      {"blocks shorter than the member", [](Bytes &b) { put32(b, 52 + 8, 10); }},
  };
  for (const Case &c : cases) {
    Bytes b = good;
    c.change(b);
    BF_Done();
    start();
    ASSERT_EQ(mountBytes(b, "h.cbf"), 0u) << c.what;
    BF_Handle h = BF_OpenEx("m.bin", 0, 0);
    ASSERT_NE(h, 0u);
    Bytes got = readAll(h, 100);
    EXPECT_LT(got.size(), data.size()) << c.what;
    BF_Close(h);
  }
}

// A plain LZW encoder without our writer's block limit, as another writer may have one:
// 9-bit codes growing as the decoder's table grows, packed from the lowest bit.
Bytes otherWritersStream(const Bytes &plain) {
  std::map<std::string, uint32_t> dict;
  for (uint32_t c = 0; c < 256; c++) dict[std::string(1, (char)c)] = c;
  uint32_t enc = LZW_FIRST_CODE, dec = LZW_FIRST_CODE, width = 9, emitted = 0;
  uint64_t acc = 0;
  uint32_t bits = 0;
  Bytes out;
  auto emit = [&](uint32_t code) {
    acc |= (uint64_t)code << bits;
    for (bits += width; bits >= 8; bits -= 8, acc >>= 8) out.push_back((uint8_t)acc);
    if (emitted++ > 0 && code != LZW_END_CODE && ((++dec + 1) >> width)) width++;
  };
  std::string w;
  for (uint8_t b : plain) {
    std::string wc = w + (char)b;
    if (dict.count(wc)) {
      w = wc;
      continue;
    }
    emit(dict[w]);
    dict[wc] = enc++;
    w = std::string(1, (char)b);
  }
  if (!w.empty()) emit(dict[w]);
  emit(LZW_END_CODE);
  if (bits) out.push_back((uint8_t)acc);
  EXPECT_LT(enc, LZW_TABLE_SIZE);
  return out;
}

TEST_F(CbfTest, ZeroSizedBlocksAndBlocksFromOtherWriters) {
  start();
  // Blocks by hand: empty ones, one of our writer's and one larger than its limit.
  Bytes big = textBytes(160000, 51);
  Bytes data;
  auto block = [&](const Bytes &plain, bool ours) {
    Bytes s;
    if (ours) {
      s.resize(LZW_EncodeBound((uint32_t)plain.size()));
      s.resize(LZW_Encode(plain.data(), (uint32_t)plain.size(), s.data(), s.size()));
      ASSERT_FALSE(s.empty());
    } else {
      s = otherWritersStream(plain);
    }
    Bytes h(12);
    put32(h, 0, 0x5D2E2E5B);
    put32(h, 4, (uint32_t)s.size());
    put32(h, 8, (uint32_t)plain.size());
    data.insert(data.end(), h.begin(), h.end());
    data.insert(data.end(), s.begin(), s.end());
  };
  Bytes first(big.begin(), big.begin() + 60000), second(big.begin() + 60000, big.end());
  ASSERT_GT(second.size(), LZW_MAX_BLOCK);
  block({}, true);
  block(first, true);
  block({}, true);
  block(second, false);
  ASSERT_EQ(mountBytes(handArchive(0x574D5400, data, recordBody(52, big.size(), 1, "m"), 1)), 0u);
  EXPECT_EQ(read("m", 777), big);
  // A position deep inside the large block.
  BF_Handle h = BF_OpenEx("m", 0, 0);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(BF_Seek(h, 150000, BF_SEEK_SET), 150000u);
  Bytes tail(10000);
  ASSERT_EQ(BF_Read(h, tail.data(), 20000), 10000u);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), big.begin() + 150000));
  BF_Close(h);
  EXPECT_TRUE(prompts.boxes.empty());
}

}  // namespace

// CBF_WRITE_SMALLEST: members that LZW makes smaller are packed, the others stored; a
// member written again stored leaves no stale bytes, and the archive's size field still
// equals the file (the last member is the stored one, from memory and from a file).
TEST_F(CbfTest, SmallestStoresWhatLzwWouldNotShrink) {
  start();
  Bytes text = textBytes(3 * 65279 + 11, 7), noise = noiseBytes(4 * 65279 + 5, 8);
  ASSERT_TRUE(writeFile(path("noise.src"), noise));
  for (uint32_t version : {0u, 1u}) {
    std::string name = version ? "s1.cbf" : "s0.cbf";
    CBF_Writer *w = CBF_WriterCreate(path(name).c_str(), version, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(
        CBF_WriterAddData(w, "text.txt", text.data(), text.size(), CBF_WRITE_SMALLEST, 0x20, 0),
        0u);
    uint64_t before = CBF_WriterOffset(w);
    ASSERT_EQ(
        CBF_WriterAddData(w, "noise.bin", noise.data(), noise.size(), CBF_WRITE_SMALLEST, 0x20, 0),
        0u);
    EXPECT_EQ(CBF_WriterOffset(w) - before, noise.size());  // stored
    ASSERT_EQ(CBF_WriterAddData(w, "empty.txt", nullptr, 0, CBF_WRITE_SMALLEST, 0x20, 0), 0u);
    ASSERT_EQ(CBF_WriterAddFile(w, "file.bin", path("noise.src").c_str(), CBF_WRITE_SMALLEST), 0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    Bytes b = readFile(path(name));
    EXPECT_LT(b.size(), text.size() / 2 + 2 * noise.size() + 4096) << version;
    ASSERT_EQ(mount(name), 0u) << version;
    EXPECT_EQ(read("text.txt"), text);
    EXPECT_EQ(read("noise.bin"), noise);
    EXPECT_EQ(read("file.bin"), noise);
    EXPECT_EQ(read("empty.txt"), Bytes{});
    BF_Done();
    start();
  }
  EXPECT_TRUE(prompts.boxes.empty());
}
