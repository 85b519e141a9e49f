// LZW codec: the decoder's stream rules, its failures, and encoder round trips.
#include "lzw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Packs codes LSB first; width per code follows the decoder's rule unless given.
std::vector<uint8_t> pack(const std::vector<uint32_t> &codes, const std::vector<uint32_t> &widths) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  uint32_t bits = 0;
  for (size_t i = 0; i < codes.size(); i++) {
    acc |= (uint64_t)codes[i] << bits;
    bits += widths[i];
    while (bits >= 8) {
      out.push_back((uint8_t)acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) out.push_back((uint8_t)acc);
  return out;
}

std::vector<uint8_t> pack9(const std::vector<uint32_t> &codes) {
  return pack(codes, std::vector<uint32_t>(codes.size(), 9));
}

struct Decoded {
  bool ok;
  std::vector<uint8_t> bytes;
  uint32_t nextCode, width, consumed;
  std::string stdoutText;
};

// Decodes from a buffer of exactly size + slack bytes so the sanitizer sees overruns.
Decoded decode(const std::vector<uint8_t> &stream, uint32_t capacity) {
  std::vector<uint8_t> in(stream);
  in.resize(stream.size() + LZW_INPUT_SLACK, 0);
  std::vector<uint8_t> out(capacity ? capacity : 1, 0);
  LZW_Context *ctx = LZW_Create(out.data(), capacity, in.data(), (uint32_t)stream.size());
  EXPECT_NE(ctx, nullptr);
  testing::internal::CaptureStdout();
  Decoded d;
  d.ok = LZW_Decode(ctx);
  d.stdoutText = testing::internal::GetCapturedStdout();
  d.bytes.assign(out.begin(), out.begin() + ctx->written);
  d.nextCode = ctx->nextCode;
  d.width = ctx->width;
  d.consumed = ctx->consumed;
  LZW_Free(ctx);
  return d;
}

std::vector<uint8_t> bytesOf(const std::string &s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(LzwDecode, WorkedExampleAndSmallStreams) {
  Decoded d = decode(pack9({65, 66, 257, 259, 256}), 64);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, bytesOf("ABABABA"));
  EXPECT_EQ(d.nextCode, 260u);
  EXPECT_EQ(d.width, 9u);
  EXPECT_EQ(d.consumed, 6u);  // 45 bits, the partly used byte counts

  d = decode(pack9({256}), 16);
  EXPECT_TRUE(d.ok);
  EXPECT_TRUE(d.bytes.empty());

  d = decode(pack9({'x', 256}), 16);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, bytesOf("x"));
  EXPECT_EQ(d.nextCode, 257u);  // the first code defines nothing

  d = decode(pack9({65, 257, 256}), 16);  // code equal to the next free code
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, bytesOf("AAA"));
  EXPECT_TRUE(d.stdoutText.empty());
}

TEST(LzwDecode, WidthGrowsAfterCode511IsDefined) {
  // The first code and 254 literals define 257..510; the 256th code is 10 bits wide.
  std::vector<uint32_t> codes, widths;
  for (int i = 0; i < 255; i++) codes.push_back('a' + i % 26), widths.push_back(9);
  codes.push_back('Z');
  widths.push_back(10);
  codes.push_back(256);
  widths.push_back(10);
  Decoded d = decode(pack(codes, widths), 1024);
  EXPECT_TRUE(d.ok) << d.stdoutText;
  ASSERT_EQ(d.bytes.size(), 256u);
  EXPECT_EQ(d.bytes.back(), 'Z');
  EXPECT_EQ(d.width, 10u);
  EXPECT_EQ(d.nextCode, 512u);

  // The same codes packed 9 bits wide are misread.
  widths[255] = widths[256] = 9;
  d = decode(pack(codes, widths), 1024);
  EXPECT_FALSE(d.ok && d.bytes.size() == 256u && d.bytes.back() == 'Z');
}

TEST(LzwDecode, Failures) {
  Decoded d = decode(pack9({65, 259, 256}), 16);  // two above the next free code
  EXPECT_FALSE(d.ok);
  EXPECT_NE(d.stdoutText.find("Selhala funkce LZW_ComposeKey ( KeyCount = 257 Key = 259 )"),
            std::string::npos);

  d = decode(pack9({65, 66, 67}), 16);  // no end code: input runs out
  EXPECT_FALSE(d.ok);
  EXPECT_NE(d.stdoutText.find("Selhala funkce LZW_Input"), std::string::npos);

  d = decode(pack9({65, 66, 257, 256}), 3);  // output capacity exceeded by a string
  EXPECT_FALSE(d.ok);
  d = decode(pack9({65, 66, 256}), 1);  // ... by a literal
  EXPECT_FALSE(d.ok);
  d = decode(pack9({65, 66, 257, 259, 256}), 6);  // ... by a self-referencing code
  EXPECT_FALSE(d.ok);
  d = decode(pack9({257, 256}), 16);  // self-reference as the first code
  EXPECT_FALSE(d.ok);
}

TEST(LzwDecode, StreamNeedingMoreCodesThanTheTableFails) {
  // 65281 literals define codes up to 65535 and then one more: refused, no write past
  // the table (the sanitizer checks the table's bounds).
  std::vector<uint32_t> codes, widths;
  for (uint32_t j = 1; j <= 65282; j++) {
    codes.push_back(j <= 65281 ? 'z' : 256);
    uint32_t x = 256 + j, w = 0;
    while (x >> w) w++;
    widths.push_back(w < 9 ? 9 : w);
  }
  Decoded d = decode(pack(codes, widths), 70000);
  EXPECT_FALSE(d.ok);
  EXPECT_NE(d.stdoutText.find("LZW_AddKey"), std::string::npos);

  // One literal fewer still fits and decodes.
  codes.erase(codes.end() - 2);
  widths.erase(widths.end() - 2);
  widths.back() = 17;  // end code number 65281: 256 + 65281 needs 17 bits
  d = decode(pack(codes, widths), 70000);
  EXPECT_TRUE(d.ok) << d.stdoutText;
  EXPECT_EQ(d.bytes.size(), 65280u);
  EXPECT_EQ(d.nextCode, 65536u);
}

TEST(LzwDecode, StepFunctions) {
  uint8_t out[8] = {};
  uint8_t in[8] = {};
  LZW_Context *ctx = LZW_Create(out, 4, in, 0);
  ASSERT_NE(ctx, nullptr);
  ctx->mode = 1;
  ASSERT_TRUE(LZW_Reset(ctx));
  uint32_t code = 0, len = 0;
  EXPECT_TRUE(LZW_Input(ctx, &code));  // position equal to the size: still read
  EXPECT_EQ(code, 0u);
  ctx->inputPos = 1;
  EXPECT_FALSE(LZW_Input(ctx, &code));
  EXPECT_TRUE(LZW_ComposeKey(ctx, 'Q', 0, &len));
  EXPECT_EQ(len, 1u);
  EXPECT_FALSE(LZW_ComposeKey(ctx, 257, 1, &len));  // not yet defined
  len = 9;
  EXPECT_TRUE(LZW_ComposeKey(ctx, 256, 1, &len));  // the end code has no string
  EXPECT_EQ(len, 0u);
  EXPECT_TRUE(LZW_AddKey(ctx, 0, 1));               // length 1 adds nothing
  EXPECT_EQ(ctx->nextCode, 257u);
  EXPECT_TRUE(LZW_AddKey(ctx, 2, 5));  // cut to the capacity
  EXPECT_EQ(ctx->table[257].length, 2u);
  EXPECT_FALSE(LZW_AddKey(ctx, 4, 2));  // start at the capacity
  EXPECT_FALSE(LZW_ComposeKey(ctx, 257, 3, &len));
  EXPECT_FALSE(LZW_ComposeKey(ctx, 'a', 4, &len));
  ctx->treeCapacity = LZW_TREE_MIN - 1;
  EXPECT_FALSE(LZW_Reset(ctx));
  ctx->treeCapacity = LZW_TREE_BYTES;
  LZW_Free(ctx);
}

std::vector<uint8_t> encode(const std::vector<uint8_t> &data) {
  std::vector<uint8_t> out(LZW_EncodeBound((uint32_t)data.size()));
  size_t n = LZW_Encode(data.data(), (uint32_t)data.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

TEST(LzwEncode, RoundTrips) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> inputs;
  inputs.push_back({});
  inputs.push_back({0});
  inputs.push_back(bytesOf("ABABABA"));
  inputs.push_back(std::vector<uint8_t>(LZW_MAX_BLOCK, 'A'));  // long self-references
  std::vector<uint8_t> all;
  for (int i = 0; i < 256 * 4; i++) all.push_back((uint8_t)i);
  inputs.push_back(all);
  std::vector<uint8_t> noise(LZW_MAX_BLOCK);
  for (auto &b : noise) b = (uint8_t)rng();
  inputs.push_back(noise);
  std::string text;
  const char *words[] = {"archive ", "member ", "block ", "the ", "of ", "patch\r\n", "game "};
  while (text.size() < LZW_MAX_BLOCK) text += words[rng() % 7];
  text.resize(LZW_MAX_BLOCK);
  inputs.push_back(bytesOf(text));

  for (const auto &data : inputs) {
    std::vector<uint8_t> stream = encode(data);
    ASSERT_FALSE(stream.empty());
    Decoded d = decode(stream, (uint32_t)data.size());
    EXPECT_TRUE(d.ok) << d.stdoutText;
    EXPECT_EQ(d.bytes, data) << "size " << data.size();
    EXPECT_EQ(d.consumed, stream.size());
  }
}

TEST(LzwEncode, RefusesOversizedBlocksAndSmallOutputs) {
  std::vector<uint8_t> data(LZW_MAX_BLOCK + 1, 1), out(LZW_EncodeBound(LZW_MAX_BLOCK + 1));
  EXPECT_EQ(LZW_Encode(data.data(), (uint32_t)data.size(), out.data(), out.size()), 0u);
  EXPECT_EQ(LZW_Encode(data.data(), 10, out.data(), LZW_EncodeBound(10) - 1), 0u);
}

TEST(LzwDecode, EveryTruncatedPrefixFailsCleanly) {
  std::string text = "the archive of the archive holds the member of the member";
  std::vector<uint8_t> stream = encode(bytesOf(text));
  for (size_t n = 0; n < stream.size(); n++) {
    std::vector<uint8_t> prefix(stream.begin(), stream.begin() + n);
    Decoded d = decode(prefix, (uint32_t)text.size());
    // The end code is the stream's last code: a prefix never reaches it.
    EXPECT_FALSE(d.ok) << "prefix of " << n << " of " << stream.size() << " bytes";
    EXPECT_LE(d.bytes.size(), text.size());
  }
}

}  // namespace
