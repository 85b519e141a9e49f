// SHA-256 through CNG and the verified copy over real Win32 (under Wine): the standard's
// vectors and incremental hashing; a patch whose manifest lists every file installs, and
// one byte flipped in a stored member of patch.cbf leaves the game byte-identical with the
// error naming the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bf.h"
#include "cbf_write.h"
#include "copy_rig.h"
#include "ml.h"
#include "pd_manifest.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "rt.h"
#include "rt_files.h"

namespace {

// Checks the hashing first on its own and then as the guard of a whole patch run. The fixture
// makes three members with matching old files in the game folder, and Mount packs the members with
// a manifest of their hashes into patch.cbf, damaging one byte if asked. Run then applies the
// archive, and the tests compare the game folder with its earlier state or with the members. Mount
// has to come before Run, and any snapshot of the folder before both.
std::string Hex(const uint8_t *d) {
  char hex[65];
  PD_HashToHex(d, hex);
  return hex;
}

TEST(Sha256Win, KnownVectorsAndPieces) {
  const struct {
    std::string in;
    const char *hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (auto &c : cases) {
    uint8_t d[RT_SHA256_BYTES];
    ASSERT_EQ(RT_Sha256(c.in.data(), c.in.size(), d), 0u);
    EXPECT_EQ(Hex(d), c.hex) << c.in.size() << " bytes";
    RT_Sha256State *s = RT_Sha256Begin();
    ASSERT_NE(s, nullptr);
    // 777 is no multiple of SHA-256's 64-byte block, so pieces straddle block borders. The million
    // bytes make 1287 full pieces and a last one of a single byte; the empty input makes none and
    // goes straight from Begin to End.
    for (size_t at = 0; at < c.in.size(); at += 777)
      ASSERT_EQ(RT_Sha256Add(s, c.in.data() + at, std::min<size_t>(777, c.in.size() - at)), 0u);
    ASSERT_EQ(RT_Sha256End(s, d), 0u);
    EXPECT_EQ(Hex(d), c.hex) << c.in.size() << " bytes in pieces";
  }
}

// Every file below dir with its contents, "name=contents;" in search order.
std::string Tree(const std::string &dir, const std::string &prefix = "") {
  std::string out;
  RT_FindData d;
  if (RT_Handle find = RT_FindOpen(dir.c_str(), &d)) {
    do {
      std::string p = dir + "\\" + d.name;
      // The recursion ends only because the search does not report "." and "..".
      if (d.attributes & RT_ATTR_DIRECTORY)
        out += Tree(p, prefix + d.name + "\\");
      else
        out += prefix + d.name + "=" + pt_test::RtReadAll(p, "<unreadable>") + ";";
    } while (RT_FindNext(find, &d));
    RT_FindClose(find);
  }
  return out;
}

struct Member {
  std::string name, destination, data;
};

class VerifyWin : public pt_test::CopyRig {
 protected:
  VerifyWin() : CopyRig("ptch_verify_win") {}
  void SetUp() override {
    CopyRig::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so this one has to stop by
    // itself.
    if (HasFatalFailure()) return;
    for (int i = 0; i < 3; i++) {
      std::string data(40000 + i * 1000, 0);
      // The start value i shifts the pattern, so the files differ in content as well as in length
      // (40000, 41000 and 42000 bytes).
      for (size_t k = 0; k < data.size(); k++) data[k] = (char)(k * 7 + i);
      members.push_back(
          {"patch\\File" + std::to_string(i) + ".dat", "file" + std::to_string(i) + ".dat", data});
      RT_Handle f = RT_FileCreate((game + "\\file" + std::to_string(i) + ".dat").c_str());
      // Three bytes that no member begins with, so a replaced file can be told from an untouched
      // one.
      RT_FileWrite(f, "old", 3);
      RT_FileClose(f);
    }
  }
  // patch.cbf with stored members and the manifest; byte at of member flip XORed.
  void Mount(int flip, uint64_t at) {
    PD_Manifest *m = PD_ManifestCreate();
    for (auto &x : members) {
      PD_Entry e = {};
      e.kind = PD_KIND_WHOLE;
      e.size = x.data.size();
      ASSERT_EQ(RT_Sha256(x.data.data(), x.data.size(), e.sha256), 0u);
      // The entry only borrows these strings; members is not changed while the manifest exists, so
      // the pointers stay valid.
      e.source = (char *)x.name.c_str();
      e.destination = (char *)x.destination.c_str();
      ASSERT_EQ(PD_ManifestAdd(m, &e), 0u);
    }
    uint8_t *text;
    size_t bytes;
    ASSERT_EQ(PD_ManifestWrite(m, &text, &bytes), 0u);
    PD_ManifestFree(m);
    std::string archive = root + "\\patch.cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    std::vector<uint64_t> offsets;
    for (auto &x : members) {
      // Taken before the member is added, so it marks where the member's bytes will begin. Stored
      // data is not packed, which puts byte at of the member at offsets[flip] + at in the archive.
      offsets.push_back(CBF_WriterOffset(w));
      ASSERT_EQ(CBF_WriterAddData(w, x.name.c_str(), x.data.data(), x.data.size(), CBF_WRITE_STORED,
                                  0x20, 0),
                0u);
    }
    ASSERT_EQ(CBF_WriterAddData(w, PD_MANIFEST_NAME, text, bytes, CBF_WRITE_LZW, 0x20, 0), 0u);
    RT_Free(text);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    // A negative flip leaves the archive intact.
    if (flip >= 0) {
      RT_Handle f = RT_FileOpen(archive.c_str(), RT_FILE_READ | RT_FILE_WRITE);
      ASSERT_NE(f, nullptr);
      uint8_t c = 0;
      ASSERT_EQ(RT_FileSeek(f, offsets[flip] + at), offsets[flip] + at);
      ASSERT_EQ(RT_FileRead(f, &c, 1, nullptr), 1u);
      // Flipping one bit changes the byte whatever its value, while every size stays the same; the
      // hash in the manifest is what no longer fits.
      c ^= 0x01;
      // The read moved the position one byte on, so without this seek the write would hit the next
      // byte.
      RT_FileSeek(f, offsets[flip] + at);
      ASSERT_EQ(RT_FileWrite(f, &c, 1), 0u);
      RT_FileClose(f);
    }
    MountArchive(archive);
  }
  std::vector<Member> members;
};

TEST_F(VerifyWin, FlippedByteInAStoredMemberLeavesTheGameAsItWas) {
  std::string before = Tree(game);
  // Member 2 has 42000 bytes, so offset 39999 lies inside its data.
  Mount(2, 39999);  // the last file of the list: the others are written, none replaced
  EXPECT_EQ(Run(), PTCH_POLL_FAILED);
  // The comparison covers names as well as contents, so a temporary file left in the game folder
  // would also fail it.
  EXPECT_EQ(Tree(game), before);
  EXPECT_EQ(Error(), "The patch is damaged: file2.dat Download it again.");
}

TEST_F(VerifyWin, GoodManifestInstalls) {
  Mount(-1, 0);
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED) << Error();
  for (auto &x : members)
    EXPECT_EQ(pt_test::RtReadAll(game + "\\" + x.destination, "<missing>"), x.data);
}

}  // namespace
