// Material list: record bytes of both kinds, sharing of equal records, material tables
// with sub-material slots, the crop list and the messages of unusable materials.
#include <gmock/gmock.h>

#include <new>

#include "se_materials.h"
#include "se_stages.h"
#include "stage_fixture.h"

namespace {

using ::testing::ElementsAre;

// Checks the exported material list byte by byte, along with the tables, crops and message boxes
// that come with it. Each test builds host materials, enters them with Collect, and then calls
// Run, which exports from the start of the image and returns a copy of the bytes. The list opens
// with 12 bytes for tag, size and record count, so the first record begins at offset 12. Tests
// read fields at offsets counted from there and then look at exp and sys for the side results.
struct MtlList : ::testing::Test {
  MemHost host;
  MemSystem sys;
  QmxExporter exp{sys};
  MtlList() {
    exp.ip = &host;
    exp.image.Reserve(1 << 16);
  }
  // Collects m for a new geometry node.
  MemNode *Collect(MemMtl *m) {
    // A new node is made on each call, even for a material already collected, because material
    // tables are kept per node.
    MemNode *n = host.AddNode("n");
    n->mtl = m;
    exp.materials.push_back({n, m});
    return n;
  }
  // Writes the list and returns its bytes.
  std::vector<uint8_t> Run(uint32_t expect = 0) {
    // Rewinding lets a test run the export twice and still find the list at offset 0.
    exp.image.Seek(0);
    EXPECT_EQ(SE_ExportMaterialList(exp), expect);
    return std::vector<uint8_t>(exp.image.Data(), exp.image.Data() + exp.image.Size());
  }
  MemTexmap *Bitmap(const std::string &path) { return host.AddTexmap("tex", path); }
};

uint32_t U32(const std::vector<uint8_t> &b, size_t at) { return RT_GetLE32(b.data() + at); }
// The explicit length lets zero bytes take part in the comparison, which matters for padding and
// terminators.
std::string Str(const std::vector<uint8_t> &b, size_t at, size_t n) {
  return std::string(reinterpret_cast<const char *>(b.data() + at), n);
}

// The 37 bytes are 20 fixed ones (type, size, shading, four name characters, map mask) and one map
// entry of 17: length, flags and the nine bytes of "wall.tga" with its zero.
TEST_F(MtlList, DiffuseBitmapGivesThe37ByteRecord) {
  MemMtl *m = host.AddMtl("Wall");
  MemTexmap *t = Bitmap("C:\\maps\\wall.tga");
  t->tiling = kTileUWrap | kTileVMirror;
  m->slots[1].map = t;
  Collect(m);
  std::vector<uint8_t> b = Run();
  ASSERT_EQ(b.size(), 12u + 37u);
  EXPECT_EQ(U32(b, 0), QMX_MATERIALS);
  EXPECT_EQ(U32(b, 4), 49u);
  EXPECT_EQ(U32(b, 8), 1u);
  EXPECT_EQ(U32(b, 12), QMX_STANDARD_MATERIAL);
  EXPECT_EQ(U32(b, 16), 37u);
  EXPECT_EQ(U32(b, 20), 0u);  // shading
  EXPECT_EQ(Str(b, 24, 4), "Wall");
  EXPECT_EQ(U32(b, 28), 0x001u);
  EXPECT_EQ(U32(b, 32), 9u);
  // The flags carry the tiling bits. A blur offset would add 0x10, as the next test shows.
  EXPECT_EQ(U32(b, 36), 0x9u);
  EXPECT_EQ(Str(b, 40, 9), std::string("wall.tga\0", 9));
}

TEST_F(MtlList, StandardRecordFieldsSlotOrderAndFlags) {
  MemMtl *m = host.AddMtl("ab");  // two characters: two zero bytes of padding
  m->twoSided = 1, m->wire = 1;
  MemTexmap *bump = Bitmap("bump.tga");  // no backslash: kept whole
  bump->uvgen.blurOffset = 0.5f;         // the generator value sets bit 4
  bump->tiling = 0;
  MemTexmap *amb = Bitmap("d:\\x\\y\\amb.png");
  amb->tiling = 0;
  MemTexmap *off = Bitmap("off.tga");
  m->slots[8].map = bump;
  m->slots[0].map = amb;
  m->slots[2].map = off;
  m->slots[2].enabled = 0;         // disabled: no entry
  m->slots[6].map = Bitmap("o");   // opacity is never exported
  m->slots[12].map = Bitmap("k");  // not a standard slot
  Collect(m);
  std::vector<uint8_t> b = Run();
  // Two-sided and wire each contribute one bit, giving 3.
  EXPECT_EQ(U32(b, 20), 3u);
  EXPECT_EQ(Str(b, 24, 4), std::string("ab\0\0", 4));
  EXPECT_EQ(U32(b, 28), 0x004u | 0x008u);
  // bump (0x004) before ambient (0x008)
  EXPECT_EQ(U32(b, 32), 9u);
  EXPECT_EQ(U32(b, 36), 0x10u);
  EXPECT_EQ(Str(b, 40, 8), "bump.tga");
  // The bump entry takes 8 + 9 bytes, so the second one starts at 32 + 17 = 49. Entries follow the
  // order of the mask bits, not of the slot numbers: slot 8 comes before slot 0.
  EXPECT_EQ(U32(b, 49), 8u);
  EXPECT_EQ(U32(b, 53), 0u);
  EXPECT_EQ(Str(b, 57, 7), "amb.png");
  EXPECT_EQ(U32(b, 16), 20u + 17u + 16u);
}

TEST_F(MtlList, ProceduralMapGivesMessageAndEmptyName) {
  MemMtl *m = host.AddMtl("Rock");
  MemTexmap *noise = host.AddTexmap("Noise #3");
  noise->cls = {0x1000, 0};
  m->slots[8].map = noise;
  Collect(m);
  std::vector<uint8_t> b = Run();
  ASSERT_EQ(sys.boxes.size(), 1u);
  EXPECT_EQ(sys.boxes[0].text, "Texture Noise #3 is not a bitmap !");
  EXPECT_EQ(sys.boxes[0].caption, "Error");
  EXPECT_EQ(sys.boxes[0].style, uint32_t(kMbIconError));
  // The map still counts after the message: its mask bit is set and its entry stays, with a name
  // that is just the zero byte. That makes 20 + 8 + 1 = 29 bytes.
  EXPECT_EQ(U32(b, 28), 0x004u);
  EXPECT_EQ(U32(b, 32), 1u);
  EXPECT_EQ(b[40], 0);
  EXPECT_EQ(U32(b, 16), 29u);
}

// Only four characters of the name reach the record, so "Mat1a" and "Mat1b" give identical bytes
// and share record 0, while "Mat2" differs and gets record 1.
TEST_F(MtlList, EqualRecordsAreSharedAndTablesPointAtThem) {
  MemMtl *a = host.AddMtl("Mat1a"), *b = host.AddMtl("Mat1b"), *c = host.AddMtl("Mat2");
  MemNode *n1 = Collect(a);
  MemNode *n2 = Collect(a);  // the same material on two nodes
  Collect(b);                // equal in its first four characters
  Collect(c);
  std::vector<uint8_t> bytes = Run();
  EXPECT_EQ(U32(bytes, 8), 2u);
  ASSERT_EQ(exp.mtlTables.size(), 4u);
  EXPECT_EQ(exp.mtlTables[0].slots[0].index, 0);
  EXPECT_EQ(exp.mtlTables[1].slots[0].index, 0);
  EXPECT_EQ(exp.mtlTables[2].slots[0].index, 0);
  // Sharing concerns the record only; the slot still points at its own material, whose maps may
  // differ from those of the material that made the record.
  EXPECT_EQ(exp.mtlTables[2].slots[0].mtl, b);
  EXPECT_EQ(exp.mtlTables[3].slots[0].index, 1);
  EXPECT_EQ(exp.mtlTables[0].slotCount, 1u);
  // The lookup goes by node. n1 and n2 have the same material and yet separate tables.
  EXPECT_EQ(SE_FindMtlTable(exp, n1), &exp.mtlTables[0]);
  EXPECT_EQ(SE_FindMtlTable(exp, n2), &exp.mtlTables[1]);
  ASSERT_EQ(exp.crops.size(), 2u);  // one per record appended
  EXPECT_EQ(exp.crops[1].index, 1);
}

TEST_F(MtlList, MultiSubWithStandardEmptyKorvaMat) {
  MemMtl *multi = host.AddMtl("Multi", kMultiMtlClass);
  MemMtl *s = host.AddMtl("Std");
  MemMtl *k = host.AddMtl("Korva", kKorvaMatClass);
  k->ref0 = host.AddMtl("inner");
  multi->subs = {s, nullptr, k};
  Collect(multi);
  std::vector<uint8_t> b = Run();
  EXPECT_EQ(U32(b, 8), 2u);
  const SE_MtlTable &t = exp.mtlTables.at(0);
  // slotCount includes the empty slot and records does not. The empty one has to stay because
  // faces pick a slot by their material id, and closing the gap would shift the ids after it.
  EXPECT_EQ(t.slotCount, 3u);
  EXPECT_EQ(t.records, 2u);
  EXPECT_EQ(t.slots[0].index, 0);
  EXPECT_EQ(t.slots[1].mtl, nullptr);
  EXPECT_EQ(t.slots[2].index, 1);
  EXPECT_EQ(t.slots[2].mtl, k);
}

TEST_F(MtlList, KorvaMatRecordWithParametersByName) {
  MemMtl *inner = host.AddMtl("inner");
  inner->twoSided = 1;
  MemTexmap *t12 = Bitmap("C:\\t\\base.dds");
  t12->SetCrop(1, 0.25f, 0.5f, 0.5f, 0.25f);
  inner->slots[12].map = t12;
  inner->slots[13].map = Bitmap("det.dds");
  inner->slots[13].enabled = 0;
  inner->slots[14].map = Bitmap("ov.dds");
  inner->slots[18].map = Bitmap("env.dds");
  inner->slots[19].map = Bitmap("light.dds");
  MemMtl *k = host.AddMtl("KorvaFloor", kKorvaMatClass);
  k->ref0 = inner;
  MemParamBlock *b1 = host.AddParamBlock();
  // The lower-case name must still be recognised, and the value is cut to "STON" with no closing
  // zero. Shorter values such as "AB" are filled up with zeros.
  b1->Add("prm_collision_type", HostParamType::String).s = "STONE";
  b1->Add("PRM_LIGHT", HostParamType::Int).i = 5;
  b1->Add("PRM_GROW_TYPE", HostParamType::String).hasText = false;  // no text: empty
  MemParamBlock *b2 = host.AddParamBlock();
  b2->Add("PRM_LIGHT", HostParamType::Int).i = 0;  // a later definition overrides
  b2->Add("PRM_TRANSPARENT_TYPE", HostParamType::String).s = "AB";
  b2->Add("PRM_GRASS_TYPE", HostParamType::String).s = "green";
  b2->Add("PRM_ENVIRONMENT_TYPE", HostParamType::Int).i = 2;
  b2->Add("PRM_MIPMAP_OVERLAY", HostParamType::Int).i = 0;
  auto &mip = b2->Add("PRM_MIPMAP", HostParamType::IntTable);
  // The table is indexed by slot number. Entries 12 and 19 are set, so base.dds and light.dds
  // carry the 0x10 flag below, and the other two maps don't.
  mip.table.assign(20, 0);
  mip.table[12] = 1;
  mip.table[19] = 1;
  k->blocks = {b1, b2};
  Collect(k);
  std::vector<uint8_t> b = Run();
  size_t r = 12;
  // Slots 12, 14, 18 and 19 contribute one bit each; slot 13 is disabled and adds nothing. Entries
  // follow the slot order, so 0x100000 of slot 18 comes before 0x080000 of slot 19.
  const uint32_t kinds = 0x010000 | 0x040000 | 0x100000 | 0x080000;
  EXPECT_EQ(U32(b, r), QMX_KORVA_MATERIAL);
  // This 1 comes from the inner material's twoSided, as k itself leaves that unset.
  EXPECT_EQ(U32(b, r + 8), 1u);
  EXPECT_EQ(U32(b, r + 12), kinds);
  EXPECT_EQ(Str(b, r + 16, 4), "STON");
  EXPECT_EQ(Str(b, r + 20, 4), std::string("AB\0\0", 4));
  EXPECT_EQ(b[r + 24], 0);
  EXPECT_EQ(b[r + 25], 'g');
  EXPECT_EQ(b[r + 26] | b[r + 27], 0);
  EXPECT_EQ(U32(b, r + 28), 11u);
  EXPECT_EQ(Str(b, r + 32, 11), std::string("KorvaFloor\0", 11));
  // 32 fixed bytes and the 11 of the full name put the first entry at 43.
  size_t e = r + 43;
  struct Entry {
    uint32_t flags;
    std::string name;
  };
  std::vector<Entry> want = {{0x3 | 0x10 | 0x010000, "base.dds"},
                             {0x3 | 0x040000, "ov.dds"},
                             {0x3 | 0x100000, "env.dds"},
                             {0x3 | 0x10 | 0x080000, "light.dds"}};
  for (const Entry &w : want) {
    // Here the flags come before the length, the reverse of a standard record's entry, and they
    // repeat the map's own mask bit.
    EXPECT_EQ(U32(b, e), w.flags) << w.name;
    EXPECT_EQ(U32(b, e + 4), w.name.size() + 1) << w.name;
    EXPECT_EQ(Str(b, e + 8, w.name.size()), w.name);
    e += 8 + w.name.size() + 1;
  }
  EXPECT_EQ(U32(b, r + 4), e - r);
  EXPECT_EQ(b.size(), e);
  ASSERT_EQ(exp.crops.size(), 1u);
  // The record's crop is the one set on the slot 12 texture.
  EXPECT_EQ(exp.crops[0].apply, 1);
  EXPECT_EQ(exp.crops[0].u, 0.25f);
  EXPECT_EQ(exp.crops[0].h, 0.25f);
}

TEST_F(MtlList, UnsupportedClassAndEmptyEntry) {
  MemMtl *odd = host.AddMtl("Raytrace", {0x1000, 0});
  Collect(odd);
  std::vector<uint8_t> b = Run();
  ASSERT_EQ(sys.boxes.size(), 1u);
  EXPECT_EQ(sys.boxes[0].text, "Material \"Raytrace\" has not 'Standart' or 'KorvaMat' type.");
  EXPECT_EQ(sys.boxes[0].caption, "Error");
  EXPECT_EQ(sys.boxes[0].style, uint32_t(kMbIconWarning));
  EXPECT_EQ(sys.boxes[0].owner, host.mainWindow);
  EXPECT_EQ(U32(b, 8), 0u);
  // The node still gets a table, but with no slots. A wrong class is only reported and the export
  // returns 0, whereas the null material below makes it return 255.
  EXPECT_EQ(exp.mtlTables[0].slotCount, 0u);

  exp.materials.push_back({host.AddNode("x"), nullptr});
  Run(255);
  EXPECT_EQ(sys.boxes.back().text, "ExportMaterialList() - pMtl = NULL !");
  EXPECT_EQ(sys.boxes.back().caption, "Error");
}

// A material whose record cannot be built (memory runs out inside it) gets no record, after
// the message of its kind; the materials after it are still entered.
struct OutOfMemoryMtl : MemMtl {
  // Each override throws from a call made while a record is being built, imitating an allocation
  // that fails halfway.
  int GetTwoSided() override { throw std::bad_alloc(); }
  int NumParamBlocks() override { throw std::bad_alloc(); }
};

TEST_F(MtlList, RecordThatCannotBeAllocatedIsLeftOut) {
  OutOfMemoryMtl std_, korva;
  std_.name = "S";
  korva.name = "K";
  korva.cls = kKorvaMatClass;
  Collect(&std_);
  Collect(&korva);
  Collect(host.AddMtl("after"));
  std::vector<uint8_t> b = Run();
  EXPECT_EQ(U32(b, 8), 1u);
  // Records that failed use up no index, so the third material becomes record 0.
  EXPECT_EQ(Str(b, 24, 4), std::string("afte", 4));
  ASSERT_EQ(sys.boxes.size(), 2u);
  EXPECT_EQ(sys.boxes[0].text, "Alloc failed !");
  EXPECT_EQ(sys.boxes[1].text, "DumpKorvaMat(): Alloc failed !");
  EXPECT_EQ(sys.boxes[1].owner, host.mainWindow);
  for (const auto &box : sys.boxes) {
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.style, uint32_t(kMbIconError));
  }
  EXPECT_EQ(exp.mtlTables[0].records, 0u);
  EXPECT_EQ(exp.mtlTables[1].records, 0u);
  EXPECT_EQ(exp.mtlTables[2].slots[0].index, 0);
}

TEST_F(MtlList, KorvaMatWithoutInnerMaterialKeepsItsRecord) {
  MemMtl *k = host.AddMtl("K", kKorvaMatClass);
  Collect(k);
  std::vector<uint8_t> b = Run();
  EXPECT_EQ(U32(b, 8), 1u);
  // 32 fixed bytes plus "K" and its zero. With no inner material there are no maps, and the mask
  // at offset 24 is 0.
  EXPECT_EQ(U32(b, 16), 32u + 2u);
  EXPECT_EQ(U32(b, 24), 0u);
}

TEST_F(MtlList, LongFileNamesAreCut) {
  MemMtl *s = host.AddMtl("S");
  s->slots[1].map = Bitmap("C:\\" + std::string(2000, 'a'));
  MemMtl *inner = host.AddMtl("i");
  inner->slots[12].map = Bitmap(std::string(400, 'b'));
  MemMtl *k = host.AddMtl("K", kKorvaMatClass);
  k->ref0 = inner;
  Collect(s);
  Collect(k);
  std::vector<uint8_t> b = Run();
  // The two kinds have different limits: the length field stops at 1024 for a standard record and
  // at 260 for the other kind.
  EXPECT_EQ(U32(b, 32), 1024u);
  size_t kr = 12 + U32(b, 16);
  // The second record starts after the list header and the first record. Its length field lies
  // past 32 fixed bytes, the two-byte name and the four flag bytes.
  EXPECT_EQ(U32(b, kr + 32 + 2 + 4), 260u);
}

}  // namespace
