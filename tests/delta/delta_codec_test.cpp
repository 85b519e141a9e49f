// Binary deltas: round trips over a table of old/new pairs (segments cut across shifted
// content included), CBF archives rebuilt byte-exact member by member, a wrong base, and
// damaged deltas (truncations and byte flips) that must fail and never give a wrong file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cbf_write.h"
#include "crafted_delta.h"
#include "pd_delta.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string &path, const Bytes &b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write((const char *)b.data(), (std::streamsize)b.size());
}

// Text-like content (compressible, with repeats far apart), deterministic.
Bytes content(size_t n, uint32_t seed) {
  static const char *words[] = {"mesh ",    "texture ", "Ranmoor ", "level\r\n", "the ",
                                "archive ", "0x3F ",    "sound ",   "patch ",    "door "};
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    const char *w = words[rng() % 10];
    for (; *w && b.size() < n; w++) b.push_back((uint8_t)*w);
    if (rng() % 7 == 0 && b.size() < n) b.push_back((uint8_t)rng());
  }
  return b;
}

// Scattered edits: a few bytes changed, inserted and removed.
Bytes edited(Bytes b, uint32_t seed, int edits) {
  std::mt19937 rng(seed);
  for (int i = 0; i < edits && !b.empty(); i++) {
    size_t at = rng() % b.size();
    switch (rng() % 3) {
      case 0:
        b[at] ^= 0x5A;
        break;
      case 1:
        b.insert(b.begin() + (long)at, 37, (uint8_t)rng());
        break;
      default:
        b.erase(b.begin() + (long)at, b.begin() + (long)std::min(b.size(), at + 29));
    }
  }
  return b;
}

struct Result {
  uint32_t make, apply;
  Bytes out;
  PD_DeltaStats stats;
  uint64_t deltaSize;
};

Result roundTrip(const pt_test::TempDir &dir, const Bytes &oldB, const Bytes &newB,
                 uint64_t segment = PD_DELTA_MAX_OUT, int level = 19) {
  writeFile(dir.File("old"), oldB);
  writeFile(dir.File("new"), newB);
  PD_DeltaOptions opt;
  PD_DeltaDefaults(&opt);
  opt.segment = segment;
  opt.level = level;
  Result r{};
  char err[128] = "";
  r.make = PD_DeltaMake(dir.File("old").c_str(), dir.File("new").c_str(), dir.File("delta").c_str(),
                        &opt, &r.stats, err, sizeof err);
  r.deltaSize = readFile(dir.File("delta")).size();
  r.apply = PD_DeltaApplyFiles(dir.File("old").c_str(), dir.File("delta").c_str(),
                               dir.File("out").c_str(), err, sizeof err);
  r.out = readFile(dir.File("out"));
  return r;
}

TEST(DeltaCodec, RoundTripsByteExact) {
  Bytes base = content(300000, 1);
  struct Case {
    const char *name;
    Bytes oldB, newB;
    uint64_t segment;
  } cases[] = {
      {"both empty", {}, {}, PD_DELTA_MAX_OUT},
      {"old empty", {}, content(5000, 2), PD_DELTA_MAX_OUT},
      {"new empty", base, {}, PD_DELTA_MAX_OUT},
      {"identical", base, base, PD_DELTA_MAX_OUT},
      {"scattered edits", base, edited(base, 3, 40), PD_DELTA_MAX_OUT},
      // Segments of 40000 bytes: the cuts fall inside edited and shifted content.
      {"segments across shifted content", base, edited(base, 4, 40), 40000},
      {"segment of one byte", content(300, 5), edited(content(300, 5), 6, 3), 1},
      {"content moved by more than a segment", base,
       [&] {
         Bytes b(base.begin() + 50000, base.end());
         b.insert(b.end(), base.begin(), base.begin() + 50000);
         return b;
       }(),
       40000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pt_test::TempDir dir("pd_delta");
    Result r = roundTrip(dir, c.oldB, c.newB, c.segment);
    ASSERT_EQ(r.make, PD_OK);
    ASSERT_EQ(r.apply, PD_OK);
    EXPECT_TRUE(r.out == c.newB);
  }
}

TEST(DeltaCodec, SmallForSmallChanges) {
  pt_test::TempDir dir("pd_delta");
  Bytes oldB = content(2000000, 7), newB = edited(oldB, 8, 30);
  Result whole = roundTrip(dir, {}, newB);
  Result r = roundTrip(dir, oldB, newB, 300000);
  ASSERT_EQ(r.apply, PD_OK);
  EXPECT_TRUE(r.out == newB);
  EXPECT_GE(r.stats.frames, 7u);
  // A handful of edits costs a few KB, against a whole compressed file many times larger.
  EXPECT_LT(r.deltaSize * 20, whole.deltaSize) << r.deltaSize << " vs " << whole.deltaSize;
}

// An archive with scrambled, stored and LZW members; the new one changes two members (one
// grows, so every later offset shifts) and adds one.
void writeArchive(const std::string &path, uint32_t version, const std::vector<Bytes> &m,
                  bool extra) {
  CBF_Writer *w = CBF_WriterCreate(path.c_str(), version, 7);
  ASSERT_NE(w, nullptr);
  const uint32_t methods[] = {CBF_WRITE_SCRAMBLED, CBF_WRITE_LZW, CBF_WRITE_STORED};
  for (size_t i = 0; i < m.size(); i++) {
    uint32_t method = methods[i % 3];
    if (version == 1 && method == CBF_WRITE_STORED) method = CBF_WRITE_SCRAMBLED;
    std::string name = "Data\\Member" + std::to_string(i) + ".bin";
    ASSERT_EQ(CBF_WriterAddData(w, name.c_str(), m[i].data(), m[i].size(), method, 0x20, 1), 0u);
  }
  if (extra) {
    Bytes x = content(3000, 99);
    ASSERT_EQ(
        CBF_WriterAddData(w, "Data\\New.bin", x.data(), x.size(), CBF_WRITE_SCRAMBLED, 0x20, 1),
        0u);
  }
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
}

TEST(DeltaCodec, ArchivesRebuiltMemberByMember) {
  for (uint32_t version : {0u, 1u}) {
    SCOPED_TRACE(version);
    pt_test::TempDir dir("pd_delta");
    std::vector<Bytes> oldM, newM;
    for (uint32_t i = 0; i < 12; i++) oldM.push_back(content(20000 + 1000 * i, 100 + i));
    newM = oldM;
    newM[3] = edited(newM[3], 5, 4);  // LZW member (3 % 3 == 0 is scrambled; see below)
    newM[4] = edited(newM[4], 6, 6);
    newM[4].push_back('!');  // a size change rescrambles every byte
    writeArchive(dir.File("old.cbf"), version, oldM, false);
    writeArchive(dir.File("new.cbf"), version, newM, true);
    Bytes oldB = readFile(dir.File("old.cbf")), newB = readFile(dir.File("new.cbf"));

    PD_DeltaOptions opt;
    PD_DeltaDefaults(&opt);
    PD_DeltaStats stats{};
    ASSERT_EQ(PD_DeltaMake(dir.File("old.cbf").c_str(), dir.File("new.cbf").c_str(),
                           dir.File("d").c_str(), &opt, &stats, nullptr, 0),
              PD_OK);
    EXPECT_EQ(stats.members, 1);
    EXPECT_EQ(stats.copied, 10u);  // every unchanged member, wherever it moved
    ASSERT_EQ(PD_DeltaApplyFiles(dir.File("old.cbf").c_str(), dir.File("d").c_str(),
                                 dir.File("out.cbf").c_str(), nullptr, 0),
              PD_OK);
    EXPECT_TRUE(readFile(dir.File("out.cbf")) == newB);

    // Against the archive as one file, the member-wise delta is smaller.
    opt.members = 0;
    PD_DeltaStats flat{};
    ASSERT_EQ(PD_DeltaMake(dir.File("old.cbf").c_str(), dir.File("new.cbf").c_str(),
                           dir.File("flat").c_str(), &opt, &flat, nullptr, 0),
              PD_OK);
    EXPECT_EQ(flat.members, 0);
    EXPECT_LT(stats.deltaSize, flat.deltaSize);
  }
}

TEST(DeltaCodec, WrongBaseFails) {
  pt_test::TempDir dir("pd_delta");
  Bytes oldB = content(100000, 11), newB = edited(oldB, 12, 10);
  ASSERT_EQ(roundTrip(dir, oldB, newB).apply, PD_OK);
  // Same size, one byte different: the output hash no longer matches.
  Bytes other = oldB;
  other[5000] ^= 1;
  writeFile(dir.File("old"), other);
  EXPECT_EQ(PD_DeltaApplyFiles(dir.File("old").c_str(), dir.File("delta").c_str(),
                               dir.File("out").c_str(), nullptr, 0),
            PD_ERR_DELTA_DAMAGED);
  EXPECT_FALSE(std::ifstream(dir.File("out")).good());  // nothing left behind
  other.push_back(0);
  writeFile(dir.File("old"), other);
  EXPECT_EQ(PD_DeltaApplyFiles(dir.File("old").c_str(), dir.File("delta").c_str(),
                               dir.File("out").c_str(), nullptr, 0),
            PD_ERR_DELTA_BASE);
}

struct MemIO {
  const Bytes *old, *delta;
  size_t at = 0;
  Bytes out;
};

uint32_t applyInMemory(const Bytes &oldB, const Bytes &delta, Bytes *out) {
  MemIO m{&oldB, &delta, 0, {}};
  PD_DeltaIO io{};
  io.context = &m;
  io.oldSize = oldB.size();
  io.readOld = [](void *c, uint64_t off, void *b, size_t n) {
    MemIO *x = (MemIO *)c;
    if (off > x->old->size() || n > x->old->size() - off) return 0;
    std::copy_n(x->old->data() + off, n, (uint8_t *)b);
    return 1;
  };
  io.readDelta = [](void *c, void *b, size_t n) {
    MemIO *x = (MemIO *)c;
    if (n > x->delta->size() - x->at) return 0;
    // Each read in a buffer of its own, so that an overrun is the sanitizer's to see.
    Bytes piece(x->delta->begin() + (long)x->at, x->delta->begin() + (long)(x->at + n));
    std::copy(piece.begin(), piece.end(), (uint8_t *)b);
    x->at += n;
    return 1;
  };
  io.writeNew = [](void *c, const void *b, size_t n) {
    MemIO *x = (MemIO *)c;
    x->out.insert(x->out.end(), (const uint8_t *)b, (const uint8_t *)b + n);
    return 1;
  };
  uint32_t code = PD_DeltaApply(&io, nullptr, 0);
  *out = m.out;
  return code;
}

TEST(DeltaCodec, DamagedDeltaFailsNeverAWrongFile) {
  pt_test::TempDir dir("pd_delta");
  Bytes oldB = content(60000, 21), newB = edited(oldB, 22, 8);
  ASSERT_EQ(roundTrip(dir, oldB, newB, 20000).apply, PD_OK);
  Bytes delta = readFile(dir.File("delta"));
  Bytes out;
  ASSERT_EQ(applyInMemory(oldB, delta, &out), PD_OK);
  ASSERT_TRUE(out == newB);

  // Every truncated prefix fails.
  for (size_t n = 0; n < delta.size(); n++) {
    Bytes cut(delta.begin(), delta.begin() + (long)n);
    ASSERT_NE(applyInMemory(oldB, cut, &out), PD_OK) << n;
  }
  // A flipped byte anywhere either fails or still gives exactly the new file (a key byte
  // of a piece that scrambles nothing is not read); never anything else.
  size_t failed = 0;
  for (size_t i = 0; i < delta.size(); i++) {
    Bytes bad = delta;
    bad[i] ^= 0x41;
    uint32_t code = applyInMemory(oldB, bad, &out);
    if (code == PD_OK)
      ASSERT_TRUE(out == newB) << "byte " << i;
    else
      failed++;
  }
  EXPECT_GT(failed, delta.size() - 16);
}

// A frame may not hold a block larger than its window (at most 128 KiB): the decoder that
// carries Debian's security fix refuses such a block, or a literals section larger than
// that, where the unfixed one decodes it. The delta's hash is right, so only the decoder
// stands between such a frame and the new file. Blocks within the limit decode as ever.
TEST(DeltaCodec, BlocksLargerThanTheWindowAreRefused) {
  struct Case {
    const char *name;
    size_t literals;
    bool run;
    uint32_t expected;
  } cases[] = {
      {"raw literals within the window", 1000, false, PD_OK},
      {"run of literals within the window", 1000, true, PD_OK},
      {"block larger than the window", 2000, false, PD_ERR_DELTA_DAMAGED},
      {"literals larger than the window", 2000, true, PD_ERR_DELTA_DAMAGED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes content = pt_test::SmallWindowContent(c.literals, c.run, 0x31);
    Bytes delta = pt_test::FrameDelta(pt_test::SmallWindowFrame(c.literals, c.run, 0x31), content);
    Bytes out;
    uint32_t code = applyInMemory({}, delta, &out);
    EXPECT_EQ(code, c.expected);
    if (code == PD_OK) {
      EXPECT_TRUE(out == content);
    }
  }
}

}  // namespace
