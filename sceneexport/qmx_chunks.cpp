// Material record and mesh chunk builders, field by field in file order.
#include "qmx_chunks.h"

#include "qmx_format.h"

// Packs materials and meshes into QMX bytes. The record builders write a zero size at offset 4,
// append the parts of varying length, then patch in the final size. The mesh builder writes
// straight into the image, so it computes its sizes beforehand.
static void Add32(std::vector<uint8_t> &b, uint32_t v) {
  uint8_t t[4];
  RT_PutLE32(t, v);
  b.insert(b.end(), t, t + 4);
}

// The first n characters of s, zero-padded to n bytes.
static void AddField(std::vector<uint8_t> &b, const std::string &s, size_t n) {
  for (size_t i = 0; i < n; i++) b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}

static void AddText(std::vector<uint8_t> &b, const std::string &s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

std::vector<uint8_t> QMX_StandardRecord(uint32_t shading, const std::string &name, uint32_t mask,
                                        const std::vector<QmxMapEntryIn> &entries) {
  std::vector<uint8_t> b;
  Add32(b, QMX_STANDARD_MATERIAL);
  Add32(b, 0);
  Add32(b, shading);
  // Cut at the first zero character, so that bytes behind it cannot make otherwise equal records
  // differ.
  AddField(b, name.substr(0, name.find('\0')), 4);
  Add32(b, mask);
  for (const QmxMapEntryIn &e : entries) {
    // The length includes the closing zero: a.tga is stored as 6. Here it precedes the flags; the
    // Korva record puts flags first.
    Add32(b, uint32_t(e.file.size() + 1));
    Add32(b, e.flags);
    AddText(b, e.file);
  }
  RT_PutLE32(b.data() + 4, uint32_t(b.size()));
  return b;
}

std::vector<uint8_t> QMX_KorvaRecord(uint32_t shading, const std::string &collision,
                                     const std::string &transparency, const std::string &grow,
                                     const std::string &grass, const std::string &name,
                                     const std::vector<QmxMapEntryIn> &entries) {
  uint32_t kinds = 0;
  for (const QmxMapEntryIn &e : entries) kinds |= e.flags & 0xFF0000u;
  std::vector<uint8_t> b;
  Add32(b, QMX_KORVA_MATERIAL);
  Add32(b, 0);
  Add32(b, shading);
  Add32(b, kinds);
  AddField(b, collision, 4);
  AddField(b, transparency, 4);
  AddField(b, grow, 1);
  AddField(b, grass, 1);
  // Two padding bytes bring the one-character fields to a multiple of four.
  b.push_back(0), b.push_back(0);
  Add32(b, uint32_t(name.size() + 1));
  AddText(b, name);
  for (const QmxMapEntryIn &e : entries) {
    Add32(b, e.flags);
    Add32(b, uint32_t(e.file.size() + 1));
    AddText(b, e.file);
  }
  RT_PutLE32(b.data() + 4, uint32_t(b.size()));
  return b;
}

uint32_t QMX_PutMeshChunk(QmxImage &img, int32_t material, uint32_t texSets, const uint8_t *corners,
                          uint32_t faceCount) {
  uint32_t stride = QMX_VertexStride(texSets), count = 3 * faceCount;
  // For two faces and one texture set, stride is 32 and count 6, so vsize is 212, fsize 36 and the
  // chunk 260 bytes.
  uint32_t vsize = 20 + count * stride, fsize = 12 + 12 * faceCount;
  img.Put32(QMX_MESH);
  img.Put32(12 + vsize + fsize);
  img.Put32(uint32_t(material));
  img.Put32(QMX_VERTICES);
  img.Put32(vsize);
  img.Put32(count);
  img.Put32(stride);
  img.Put32(QMX_VertexFormat(texSets));
  img.PutBytes(corners, size_t(count) * stride);
  img.Put32(QMX_FACES);
  img.Put32(fsize);
  img.Put32(faceCount);
  // Corners are not shared, so the indexes simply count up.
  for (uint32_t i = 0; i < count; i++) img.Put32(i);
  return 12 + vsize + fsize;
}
