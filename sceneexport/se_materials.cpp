// Material list of the root node. Every collected material (and every sub-material of a
// multi/sub-object material) becomes a standard or KorvaMat record; byte-identical records
// are written once. One material table per collection entry maps sub-material slots to
// record indexes, and the crop list keeps the cropping of each record's main texture.
#include "se_materials.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "qmx_format.h"
#include "se_stages.h"

namespace {

// Standard map slots in record order, with their mask bits.
constexpr int kStdSlots[11] = {1, 11, 8, 0, 2, 3, 4, 5, 7, 9, 10};
// Parallel to kStdSlots: entry i is the mask bit of slot kStdSlots[i], so both arrays must be
// changed together. Slot 8 stands at index 2 and therefore sets 0x004. Slot 6 is not in the list,
// and bit 0x100 stays unused.
constexpr uint32_t kStdBits[11] = {0x001, 0x002, 0x004, 0x008, 0x010, 0x020,
                                   0x040, 0x080, 0x200, 0x400, 0x800};
// KorvaMat texture slots in record order.
constexpr int kKorvaSlots[5] = {12, 13, 14, 18, 19};
// Both limits count characters without the terminating zero, so the length fields in the records
// reach at most 1024 and 260.
constexpr size_t kStdNameMax = 1023;
constexpr size_t kKorvaNameMax = 259;

// Adds the terminating zero, which is why callers store size() + 1 as the length.
void PutText(std::vector<uint8_t> &b, const std::string &s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// Fixed field of n bytes: the first up to n characters of s, zero-padded.
void PutField(std::vector<uint8_t> &b, const char *s, size_t n) {
  // A null s gives n zero bytes. No terminator is guaranteed: with n = 4, "Steel" is stored as
  // "Stee", while "ab" is followed by two zeros.
  size_t len = 0;
  while (s && len < n && s[len]) len++;
  b.insert(b.end(), s, s + len);
  b.insert(b.end(), n - len, 0);
}

// The texture in a slot when the material has one there and reports the slot enabled.
HostTexmap *EnabledMap(HostMtl *m, int slot) {
  // BuildKorva may pass a null inner material; every slot then counts as empty and the record gets
  // no textures.
  if (!m) return nullptr;
  HostTexmap *t = m->GetSubTexmap(slot);
  return t && m->MapEnabled(slot) ? t : nullptr;
}

// Cropping of a texture: the bitmap's crop parameter block; zeros for other textures.
SE_Crop CropOf(HostTexmap *t) {
  SE_Crop c;
  HostParamBlock *pb = t && t->ClassID() == kBitmapTexClass ? t->GetCropBlock() : nullptr;
  if (!pb) return c;
  c.apply = pb->GetInt(6, 0);
  c.u = pb->GetFloat(0, 0);
  c.v = pb->GetFloat(1, 0);
  c.w = pb->GetFloat(2, 0);
  c.h = pb->GetFloat(3, 0);
  return c;
}

bool SameName(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // True only when both strings end together, so a name that is merely a prefix of the other does
  // not match.
  return *a == *b;
}

// KorvaMat parameters read by internal name from every parameter block.
struct KorvaParams {
  // These values stand when no block has the parameter; KindBit then picks 0x200000, 0x080000 and
  // 0x040000 for slots 18, 19 and 14.
  int environment = 0, light = 0, overlay = 0;
  std::string collision, transparency, grow, grass;
  // Indexed by texture slot number, not by position in kKorvaSlots, so the size must exceed the
  // highest slot, 19.
  int mipmap[20] = {};
};

KorvaParams ReadKorvaParams(HostMtl *m) {
  // Blocks are read in order and each match overwrites the value, so the last block that has a
  // parameter decides.
  KorvaParams k;
  for (int b = 0; b < m->NumParamBlocks(); b++) {
    HostParamBlock *pb = m->GetParamBlock(b);
    if (!pb) continue;
    for (int i = 0; i < pb->NumParams(); i++) {
      const char *name = pb->GetParamName(i);
      int id = pb->GetParamId(i);
      if (!name) continue;
      auto text = [&]() {
        const char *s = pb->GetStr(id, 0);
        return std::string(s ? s : "");
      };
      if (SameName(name, "PRM_ENVIRONMENT_TYPE"))
        k.environment = pb->GetInt(id, 0);
      else if (SameName(name, "PRM_COLLISION_TYPE"))
        k.collision = text();
      else if (SameName(name, "PRM_TRANSPARENT_TYPE"))
        k.transparency = text();
      else if (SameName(name, "PRM_GROW_TYPE"))
        k.grow = text();
      else if (SameName(name, "PRM_GRASS_TYPE"))
        k.grass = text();
      else if (SameName(name, "PRM_MIPMAP"))
        for (int s : kKorvaSlots) k.mipmap[s] = pb->GetInt(id, 0, s);
      else if (SameName(name, "PRM_LIGHT"))
        k.light = pb->GetInt(id, 0);
      else if (SameName(name, "PRM_MIPMAP_OVERLAY"))
        k.overlay = pb->GetInt(id, 0);
    }
  }
  return k;
}

// Slots 12 and 13 have a fixed bit; the others choose between two by a parameter, so slot 14 gives
// 0x040000 with overlay 0 and 0x800000 otherwise. All these bits lie above the tiling bits and
// 0x10, so they can share one flags word.
uint32_t KindBit(int slot, const KorvaParams &k) {
  switch (slot) {
    case 12:
      return 0x010000;
    case 13:
      return 0x020000;
    case 14:
      return k.overlay == 0 ? 0x040000 : 0x800000;
    case 18:
      return k.environment == 0 ? 0x200000 : 0x100000;
    default:
      return k.light == 0 ? 0x080000 : 0x400000;
  }
}

// Cut to four bits so that 0x10 stays free for the flag the callers add.
uint32_t Tiling(HostTexmap *t) { return t->GetTextureTiling() & 0xF; }

// Lays out a 20-byte header (id, size, shading, name, mask) followed by one entry per enabled map.
// Size and mask are known only at the end, so they are appended as zero and patched at offsets 4
// and 16; adding a header field means moving those offsets.
void BuildStandard(QmxExporter &exp, HostMtl *m, std::vector<uint8_t> &r, SE_Crop *crop) {
  uint32_t shading = (m->GetTwoSided() ? 1u : 0u) | (m->GetWire() ? 2u : 0u);
  QMX_Append32(r, QMX_STANDARD_MATERIAL);
  QMX_Append32(r, 0);
  QMX_Append32(r, shading);
  // Just four characters of the name enter the record, so "Wood_A" and "Wood_B" with equal shading
  // and maps give identical bytes and share one record.
  PutField(r, m->GetName(), 4);
  QMX_Append32(r, 0);
  uint32_t mask = 0;
  for (int i = 0; i < 11; i++) {
    HostTexmap *t = EnabledMap(m, kStdSlots[i]);
    if (!t) continue;
    mask |= kStdBits[i];
    // For a texture that is not a bitmap this shows a message and returns an empty name. The mask
    // bit and the entry stay, with length 1 and a lone zero byte.
    std::string file = SE_TextureFileName(exp, t, kStdNameMax);
    uint32_t flags = Tiling(t);
    if (t->ClassID() == kBitmapTexClass)
      if (HostUVGen *g = t->GetUVGen())
        if (g->GetBlurOffset(0) != 0) flags |= 0x10;
    QMX_Append32(r, uint32_t(file.size() + 1));
    QMX_Append32(r, flags);
    PutText(r, file);
  }
  RT_PutLE32(r.data() + 16, mask);
  RT_PutLE32(r.data() + 4, uint32_t(r.size()));
  *crop = CropOf(EnabledMap(m, 1));
}

// Name and parameters come from m itself, shading and textures from its reference 0. Without that
// inner material the record is still written, with shading 0 and no textures.
void BuildKorva(QmxExporter &exp, HostMtl *m, std::vector<uint8_t> &r, SE_Crop *crop) {
  KorvaParams k = ReadKorvaParams(m);
  HostMtl *inner = m->GetReference(0);
  uint32_t shading = 0;
  if (inner) shading = (inner->GetTwoSided() ? 1u : 0u) | (inner->GetWire() ? 2u : 0u);
  std::string name = m->GetName() ? m->GetName() : "";
  QMX_Append32(r, QMX_KORVA_MATERIAL);
  QMX_Append32(r, 0);
  QMX_Append32(r, shading);
  QMX_Append32(r, 0);
  PutField(r, k.collision.c_str(), 4);
  PutField(r, k.transparency.c_str(), 4);
  r.push_back(uint8_t(k.grow.empty() ? 0 : k.grow[0]));
  r.push_back(uint8_t(k.grass.empty() ? 0 : k.grass[0]));
  // Two zero bytes bring the four single bytes to a full word, so the name length starts at offset
  // 28.
  r.push_back(0);
  r.push_back(0);
  QMX_Append32(r, uint32_t(name.size() + 1));
  PutText(r, name);
  uint32_t kinds = 0;
  for (int slot : kKorvaSlots) {
    HostTexmap *t = EnabledMap(inner, slot);
    if (!t) continue;
    uint32_t kind = KindBit(slot, k);
    // Tiling 3 with the mipmap value set in slot 12 gives 0x3 | 0x10 | 0x010000 = 0x010013.
    uint32_t flags = Tiling(t) | (k.mipmap[slot] ? 0x10u : 0u) | kind;
    kinds |= kind;
    std::string file = SE_TextureFileName(exp, t, kKorvaNameMax);
    // Flags come before the length here, the reverse of the order in a standard record.
    QMX_Append32(r, flags);
    QMX_Append32(r, uint32_t(file.size() + 1));
    PutText(r, file);
  }
  RT_PutLE32(r.data() + 12, kinds);
  RT_PutLE32(r.data() + 4, uint32_t(r.size()));
  *crop = CropOf(EnabledMap(inner, 12));
}

// The material list being built: record offsets in the image for the equality search.
struct ListState {
  size_t chunk = 0;
  std::vector<size_t> records;
};

// Enters mtl for slot k of table: finds or appends its record.
void Enter(QmxExporter &exp, ListState &ls, HostMtl *mtl, SE_MtlTable &table, size_t k) {
  // When no record can be built, the slot keeps its initial state and table.records does not grow;
  // the list carries on with the next material.
  std::vector<uint8_t> rec;
  SE_Crop crop;
  if (!SE_BuildMaterialRecord(exp, mtl, &rec, &crop)) return;
  int32_t index = -1;
  for (size_t i = 0; i < ls.records.size() && index < 0; i++) {
    size_t at = ls.records[i];
    uint32_t id = exp.image.Get32At(at), size = exp.image.Get32At(at + 4);
    // Id and size are compared first to avoid most byte comparisons, and the bound keeps memcmp
    // inside the image.
    if (id != RT_GetLE32(rec.data()) || size != rec.size() || at + size > exp.image.Size())
      continue;
    const uint8_t *old = exp.image.Data() + at;
    if (std::memcmp(old, rec.data(), rec.size()) == 0) index = int32_t(i);
  }
  if (index < 0) {
    // The index is the number of records so far, so the fourth distinct record gets 3. The offset
    // must be taken before PutBytes moves the write position.
    index = int32_t(ls.records.size());
    ls.records.push_back(exp.image.Tell());
    exp.image.PutBytes(rec.data(), rec.size());
    crop.index = index;
    exp.crops.push_back(crop);
  }
  // Counts filled slots, not distinct records: two sub-materials sharing a record add 2.
  table.records++;
  table.slots[k].index = index;
  table.slots[k].mtl = mtl;
}

}  // namespace

std::string SE_TextureFileName(QmxExporter &exp, HostTexmap *tex, size_t maxChars) {
  if (tex->ClassID() != kBitmapTexClass) {
    std::string msg = "Texture ";
    msg += tex->GetName() ? tex->GetName() : "";
    msg += " is not a bitmap !";
    exp.Message(msg.c_str(), "Error", kMbIconError, false);
    return {};
  }
  const char *path = tex->GetMapName();
  if (!path) return {};
  // Only a backslash separates folders: "maps\brick.tga" gives "brick.tga", and a path without one
  // is kept whole. A name that is too long loses its end, extension included.
  const char *slash = std::strrchr(path, '\\');
  std::string name = slash ? slash + 1 : path;
  if (name.size() > maxChars) name.resize(maxChars);
  return name;
}

int SE_BuildMaterialRecord(QmxExporter &exp, HostMtl *mtl, std::vector<uint8_t> *record,
                           SE_Crop *crop) {
  ClassId cls = mtl->ClassID();
  bool korva = cls == kKorvaMatClass;
  // Sub-materials pass through here too, so a multi/sub-object material nested in another is
  // refused with this message.
  if (cls != kStandardMtlClass && !korva) {
    std::string msg = "Material \"";
    msg += mtl->GetName() ? mtl->GetName() : "";
    msg += "\" has not 'Standart' or 'KorvaMat' type.";
    exp.Message(msg.c_str(), "Error", kMbIconWarning);
    return 0;
  }
  // The builders patch fixed offsets from the start of the vector, so it must be empty when they
  // begin.
  record->clear();
  *crop = SE_Crop();
  try {
    if (korva)
      BuildKorva(exp, mtl, *record, crop);
    else
      BuildStandard(exp, mtl, *record, crop);
  } catch (const std::bad_alloc &) {
    if (korva)
      exp.Message("DumpKorvaMat(): Alloc failed !", "Error", kMbIconError);
    else
      exp.Message("Alloc failed !", "Error", kMbIconError, false);
    record->clear();
    return 0;
  }
  return 1;
}

// Returns 0 on success; the export run fails on any other value. The 12-byte chunk header is
// written first, with size and record count as zero until the records are in place.
uint32_t SE_ExportMaterialList(QmxExporter &exp) {
  ListState ls;
  ls.chunk = exp.image.Tell();
  exp.image.Put32(QMX_MATERIALS);
  exp.image.Put32(0);
  exp.image.Put32(0);
  exp.mtlTables.clear();
  exp.crops.clear();
  // Checked for the whole collection before anything else, because the loops below use each mtl
  // without a test.
  for (const QmxCollectedMtl &e : exp.materials)
    if (!e.mtl) {
      exp.Message("ExportMaterialList() - pMtl = NULL !", "Error", kMbIconError, false);
      return 255;
    }
  try {
    exp.mtlTables.resize(exp.materials.size());
    for (size_t j = 0; j < exp.materials.size(); j++) {
      int subs = exp.materials[j].mtl->NumSubMtls();
      // At least one slot is made, so a material without sub-materials can use slot 0.
      exp.mtlTables[j].slots.resize(size_t(std::max(subs, 1)));
    }
  } catch (const std::bad_alloc &) {
    exp.mtlTables.clear();
    exp.Message("Allocation error !!!!!", "Error", kMbOk, false);
    return 175;
  }
  for (size_t j = 0; j < exp.materials.size(); j++) {
    HostMtl *m = exp.materials[j].mtl;
    SE_MtlTable &table = exp.mtlTables[j];
    int subs = m->NumSubMtls();
    if (subs <= 0) {
      Enter(exp, ls, m, table, 0);
      // Becomes 1, or 0 when the material was refused.
      table.slotCount = table.records;
    } else {
      for (int k = 0; k < subs; k++)
        if (HostMtl *sub = m->GetSubMtl(k)) Enter(exp, ls, sub, table, size_t(k));
      // Empty and refused sub-materials count as well, so slot k still means sub-material k and
      // slotCount can exceed records.
      table.slotCount = uint32_t(subs);
    }
  }
  // The size includes the header, so an empty collection gives size 12 and count 0.
  exp.image.Put32At(ls.chunk + 4, uint32_t(exp.image.Tell() - ls.chunk));
  exp.image.Put32At(ls.chunk + 8, uint32_t(ls.records.size()));
  return 0;
}

const SE_MtlTable *SE_FindMtlTable(QmxExporter &exp, HostNode *node) {
  // Tables and materials are paired by position; differing sizes mean the tables do not belong to
  // this collection, as after a failed allocation.
  if (exp.mtlTables.size() != exp.materials.size()) return nullptr;
  for (size_t j = 0; j < exp.materials.size(); j++)
    if (exp.materials[j].node == node) return &exp.mtlTables[j];
  return nullptr;
}

// Null when no record has that index. The pointer refers into exp.crops and does not outlive a
// rebuild of the material list.
const SE_Crop *SE_FindCrop(QmxExporter &exp, int32_t index) {
  for (const SE_Crop &c : exp.crops)
    if (c.index == index) return &c;
  return nullptr;
}
