// Mesh conversion area: the working records of one geometry node and the two steps that
// turn a host triangle mesh into a mesh object chunk (se_meshconv.cpp).
//
// The working records live in one buffer of 32-bit words with the layout of the working
// container: WORK_MESH header; WORK_CORNERS with 3F references (word offsets of vertex
// records in the vertex pool, corner 3f + k for corner k of face f); WORK_FACES with the
// smoothing group bits and corner indexes of each face; WORK_FACE_MATERIALS with the
// material record index of each face (-1 without one). Vertex records (n, position,
// normal, n (u, v) pairs; floats kept as their bits) are appended to the pool one per
// corner. Both grow with the mesh, so no node overflows them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "se_export.h"

enum : uint32_t {
  WORK_MESH = 0x0010,
  WORK_CORNERS = 0x0011,
  WORK_FACES = 0x0012,
  WORK_FACE_MATERIALS = 0x0013,
};

inline float SE_F(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline uint32_t SE_U(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

class SE_WorkMesh {
 public:
  // Lays out the records for faceCount faces with no vertex records yet. Returns 1; 0 when
  // the buffer cannot be allocated (the records are then empty).
  int Init(uint32_t faceCount);
  // 1 when the records are well formed: ids, sizes and counts agree, and every corner
  // refers to a whole vertex record of at most 8 sets inside the pool.
  int Check() const;

  uint32_t FaceCount() const { return faces_; }
  uint32_t SmGroup(uint32_t f) const { return words[FaceAt(f)]; }
  void SetFace(uint32_t f, uint32_t smGroup);
  int32_t Material(uint32_t f) const { return int32_t(words[mats_ + 3 + f]); }
  void SetMaterial(uint32_t f, int32_t index) { words[mats_ + 3 + f] = uint32_t(index); }

  // Appends a vertex record with n sets (zero) for the corner and returns its first word.
  // Throws std::bad_alloc when the pool cannot grow.
  uint32_t *AddVertex(uint32_t corner, uint32_t n);
  // The vertex record of a corner: word 0 n, 1..3 position, 4..6 normal, then the pairs.
  const uint32_t *Vertex(uint32_t corner) const { return pool.data() + words[7 + corner]; }
  uint32_t *Vertex(uint32_t corner) { return pool.data() + words[7 + corner]; }
  Point3 Position(uint32_t c) const;
  Point3 Normal(uint32_t c) const;
  void SetNormal(uint32_t c, const Point3 &n);

  std::vector<uint32_t> words;  // the working container
  std::vector<uint32_t> pool;   // vertex records

 private:
  size_t FaceAt(uint32_t f) const { return faceRecs_ + 3 + 4 * size_t(f); }
  uint32_t faces_ = 0;
  size_t faceRecs_ = 0, mats_ = 0;
};

// Result of SE_ConvertGeometryNode when the working records cannot be allocated: the
// message has been shown and nothing was written for the node's object.
inline constexpr uint32_t kSE_NoWorkMesh = 254;

// Step 1: reads the node's mesh into working records (positions through the node's matrix
// after space warps, the inverse object matrix and the pivot; render normals; texture
// coordinates of the face's material). Returns 1; 0 after the allocation message.
int SE_BuildWorkMesh(QmxExporter &exp, HostNode *node, HostMesh *mesh, const Matrix3 &pivot,
                     SE_WorkMesh *work);
// Step 2: writes the mesh object chunk from the working records at the write offset.
// Returns 0, or 255 after "Convert...() - bad object pObj" when they are malformed.
uint32_t SE_WriteMeshObject(QmxExporter &exp, HostNode *node, const SE_WorkMesh &work);
