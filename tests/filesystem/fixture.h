// Shared helpers of the file system tests: a scratch folder, archives written by the
// archive writer, raw file access and a message-box hook that records prompts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bf.h"
#include "box_recorder.h"
#include "cbf_write.h"
#include "rt.h"

using Bytes = std::vector<uint8_t>;

// One archive entry for writeArchive, which hands method to the writer unchanged.
struct Member {
  std::string name;
  Bytes data;
  uint32_t method;
};

// Returns exactly n bytes, cutting the last word short if needed. The mt19937 sequence is fixed by
// the C++ standard, so the same n and seed give the same bytes on every run.
inline Bytes textBytes(size_t n, uint32_t seed) {
  static const char *words[] = {"archive ",  "member ", "Block ",   "the ",   "of ",
                                "patch\r\n", "game ",   "Ranmoor ", "level ", "texture "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n)
    for (const char *w = words[rng() % 10]; *w && b.size() < n; w++) b.push_back((uint8_t)*w);
  return b;
}

// Keeps the low byte of each draw, which leaves a compressor almost nothing to gain, unlike the
// repeated words of textBytes.
inline Bytes noiseBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &x : b) x = (uint8_t)rng();
  return b;
}

// The random suffix keeps repeated or parallel runs of one test out of each other's folder. The
// caller removes the folder.
inline std::string scratchDir(const std::string &tag) {
  std::random_device rd;
  std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("bf_test_" + tag + "_" + std::to_string(rd()));
  std::filesystem::create_directories(p);
  return p.string();
}

inline bool writeFile(const std::string &path, const Bytes &b) {
  RT_Handle h = RT_FileCreate(path.c_str());
  if (!h) return false;
  // Empty data skips the write and still counts as success, leaving a file of length 0.
  bool ok = b.empty() || RT_FileWrite(h, b.data(), (uint32_t)b.size()) == RT_OK;
  RT_FileClose(h);
  return ok;
}

// A file that cannot be opened gives the same empty result as an empty file.
inline Bytes readFile(const std::string &path) {
  Bytes b;
  RT_Handle h = RT_FileOpen(path.c_str(), RT_FILE_READ);
  if (!h) return b;
  b.resize((size_t)RT_FileSize(h));
  // Shrinks to the count actually read, so a short read leaves no zero bytes at the end.
  if (!b.empty()) b.resize(RT_FileRead(h, b.data(), (uint32_t)b.size(), nullptr));
  RT_FileClose(h);
  return b;
}

inline uint32_t writeArchive(const std::string &path, uint32_t version,
                             const std::vector<Member> &members, uint64_t stamp = 0) {
  CBF_Writer *w = CBF_WriterCreate(path.c_str(), version, stamp);
  // 99 tells a writer that could not be created from the results of CBF_WriterFinish.
  if (!w) return 99;
  for (const auto &m : members)
    CBF_WriterAddData(w, m.name.c_str(), m.data.data(), m.data.size(), m.method, 0x21,
                      0x01D0000012345678ull);
  return CBF_WriterFinish(w);
}

// Reads until BF_Read returns 0: 100000 bytes with the default piece arrive as 65536, then 34464.
// A small piece makes a test cross block borders in many calls; a piece of 0 would end at once.
inline Bytes readAll(BF_Handle h, uint32_t piece = 65536) {
  Bytes out;
  std::vector<uint8_t> buf(piece);
  for (;;) {
    uint32_t n = BF_Read(h, buf.data(), piece);
    if (n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

// Starts the layer over a scratch folder for each test and stops it afterwards.
class BfTest : public ::testing::Test {
 protected:
  std::string dir;
  pt_test::BoxRecorder prompts{RT_IDCANCEL};  // scripted answers, then Cancel
  BF_Settings settings{};

  void SetUp() override {
    // Static, so RT_Start runs once per process although SetUp runs for each test.
    static bool started = false;
    if (!started) {
      RT_Settings rs{};
      RT_Start(&rs);
      started = true;
    }
    dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Points into dir's own buffer, so dir must stay unchanged while settings is in use.
    settings.BaseDir = dir.c_str();
  }
  void TearDown() override {
    // The layer stops before its folder is deleted, and the error_code overload keeps a failed
    // removal from throwing.
    BF_Done();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  // Kept out of SetUp so that a test can first write archives or change settings.
  void start() { ASSERT_EQ(BF_Init(&settings), 1); }
  uint32_t mount(const std::string &name, uint32_t mode = 0) {
    return BF_AddArchive(path(name).c_str(), mode);
  }
  Bytes read(const char *name, uint32_t piece = 65536) {
    BF_Handle h = BF_OpenEx(name, 0, 0);
    // A single '?' marks a failed open, which an empty result could not tell from an empty file.
    if (!h) return Bytes{'?'};
    Bytes b = readAll(h, piece);
    BF_Close(h);
    return b;
  }
};
