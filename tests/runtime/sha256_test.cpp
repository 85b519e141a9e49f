// SHA-256 of the runtime layer: the standard's vectors, incremental hashing split at any
// boundary, and the digest of a file as `sha256sum` prints it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "os.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

// Checks the digest against fixed vectors, against itself when the input is fed in pieces, and
// against the sha256sum command. Hex turns digests into lower-case text, high half of each byte
// first, so that they can all be compared as strings. OneShot hashes a whole string in one call
// and serves as the reference for the piecewise test.
std::string Hex(const uint8_t *d) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 0; i < RT_SHA256_BYTES; i++) s += {k[d[i] >> 4], k[d[i] & 15]};
  return s;
}

std::string OneShot(const std::string &data) {
  uint8_t d[RT_SHA256_BYTES];
  EXPECT_EQ(RT_Sha256(data.data(), data.size(), d), 0u);
  return Hex(d);
}

TEST(Sha256, KnownVectors) {
  // The third input is 56 bytes long: with the 9 bytes that padding needs at least, it no longer
  // fits one 64-byte block and spills into a second.
  const struct {
    std::string in;
    const char *hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (auto &c : cases) EXPECT_EQ(OneShot(c.in), c.hex) << c.in.size() << " bytes";
}

TEST(Sha256, IncrementalEqualsOneShotAtEveryPieceSize) {
  std::string data(4099, 0);
  // The product alone would repeat every 256 bytes. The shifted term varies it, so that a repeated
  // or misplaced block changes the digest.
  for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 131 + (i >> 7));
  std::string whole = OneShot(data);
  // Sizes just below, at and above the 64-byte block test the carrying over of partial blocks;
  // 4099 is everything at once.
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u, 4099u}) {
    RT_Sha256State *s = RT_Sha256Begin();
    ASSERT_NE(s, nullptr);
    for (size_t at = 0; at < data.size(); at += piece)
      ASSERT_EQ(RT_Sha256Add(s, data.data() + at, std::min(piece, data.size() - at)), 0u);
    EXPECT_EQ(RT_Sha256Add(s, nullptr, 0), 0u);  // nothing added
    uint8_t d[RT_SHA256_BYTES];
    ASSERT_EQ(RT_Sha256End(s, d), 0u);
    EXPECT_EQ(Hex(d), whole) << "pieces of " << piece;
  }
  RT_Sha256Abort(RT_Sha256Begin());  // a state given up without a digest
  RT_Sha256Abort(nullptr);
  // Starts non-zero to show that a failed end still clears the digest.
  uint8_t d[RT_SHA256_BYTES] = {1};
  EXPECT_EQ(RT_Sha256End(nullptr, d), (uint32_t)RT_ERR_FAIL);
  EXPECT_EQ(Hex(d), std::string(64, '0'));
}

TEST(Sha256, AgreesWithSha256sum) {
  pt_test::TempDir tmp("rt_sha256");
  std::string path = tmp.path + "/data.bin", data(3 << 20, 0);
  uint32_t x = 7;
  // A fixed seed gives the same bytes on each run. The upper bits are used because the low bits of
  // such a generator repeat quickly.
  for (auto &c : data) c = (char)((x = x * 1103515245u + 12345u) >> 16);
  std::ofstream(path, std::ios::binary) << data;
  std::string out;
  ASSERT_EQ(pt_test::RunShell("sha256sum '" + path + "'", &out), 0) << out;
  // The command prints 64 hex digits and then the file name.
  EXPECT_EQ(OneShot(data), out.substr(0, 64));
}

}  // namespace
