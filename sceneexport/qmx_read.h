// QMX reader and checker: walks a file by its chunk sizes, checks that it is consistent
// and gives its chunk tree. Checked: magic and version, every size against its contents
// and its parent, child and mesh counts, face indexes inside their vertex chunk, material
// indexes inside the material list, strings terminated, the header's node count and the
// user chunk's face total. Chunks with ids the reader does not know are kept as unknown
// when their size fits their parent.
//
// The tree points into the caller's buffer (vertex and face data, thumbnail), which must
// outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct QmxTransform {
  float t[3], r[3], s[3];
  float m[16];  // rows X, Y, Z axis, translation (fourth column 0, 0, 0, 1)
};

struct QmxMeshChunk {
  size_t offset = 0;
  int32_t material = -1;
  uint32_t vertexCount = 0, stride = 0, format = 0, faceCount = 0;
  const uint8_t *vertices = nullptr;  // vertexCount * stride bytes
  const uint8_t *faces = nullptr;     // faceCount * 3 little-endian u32 indexes
  uint32_t TexSets() const { return (stride - 24) / 8; }
};

struct QmxMeshObject {
  size_t offset = 0;
  QmxTransform transform{};
  std::string properties;
  uint32_t instance = 0;  // 0 when the object is not shared
  std::vector<QmxMeshChunk> meshes;
};

struct QmxMapEntry {
  uint32_t flags = 0;
  std::string file;
};

struct QmxMaterial {
  size_t offset = 0;
  uint32_t id = 0;  // QMX_STANDARD_MATERIAL or QMX_KORVA_MATERIAL
  uint32_t shading = 0;
  std::string name;      // standard: the 4-byte name field up to its first zero
  uint32_t mapMask = 0;  // standard: map mask; KorvaMat: texture kind mask
  char collision[5] = {}, transparency[5] = {};
  char grow = 0, grass = 0;
  std::vector<QmxMapEntry> maps;
};

struct QmxUnknownChunk {
  size_t offset = 0;
  uint32_t id = 0, size = 0;
};

enum class QmxNodeKind { Empty, Mesh, Camera, Helper };

struct QmxNode {
  size_t offset = 0;
  uint32_t size = 0;
  std::string name;
  QmxNodeKind kind = QmxNodeKind::Empty;
  QmxMeshObject mesh;  // kind Mesh
  float fov = 0;       // kind Camera
  float camPos[3] = {}, camRot[3] = {};
  QmxTransform transform{};  // kind Helper
  std::string properties;    // kind Helper
  float box[3] = {};         // kind Helper
  std::vector<QmxUnknownChunk> unknown;
  std::vector<QmxNode> children;
};

struct QmxFile {
  uint32_t hostVersion = 0, nodeCount = 0;
  const uint8_t *thumbnail = nullptr;  // 64 x 64 pixels, blue, green, red, top row first
  bool hasUserInfo = false;
  std::string userName, comment;
  uint32_t userNameLength = 0, commentLength = 0, faceTotal = 0;
  std::vector<QmxMaterial> materials;
  QmxNode root;
};

// Reads and checks the size bytes at data. Returns 1 and fills *file for a consistent
// file; returns 0 and puts into *error a message naming the offset and the chunk at fault.
int QMX_Read(const uint8_t *data, size_t size, QmxFile *file, std::string *error);
