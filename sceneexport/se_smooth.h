// Normal smoothing area: per-object resmoothing of a node's working records and
// whole-scene smoothing of the objects marked with a "SMOOTH=" property line.
//
// Both procedures are defined by their all-pairs loops (every corner against every other,
// every vertex against every vertex of every other object). The *Direct functions are those
// loops, kept as the reference; the others find the same candidates through a hash of the
// positions and visit them in the same order, so their results are identical bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_math.h"
#include "se_export.h"
#include "se_mesh.h"

// Angle of an object without a "SMOOTH=" line (bit pattern 0xC7C34FFF): not taking part.
inline constexpr float kSE_NoSmoothAngle = -99999.99f;
inline constexpr size_t kSE_MaxSmoothIds = 256;
inline constexpr size_t kSE_MaxSmoothLine = 256;

struct SmoothParams {
  float angle = kSE_NoSmoothAngle;  // degrees
  uint32_t count = 0;               // group ids in ids
  int32_t ids[kSE_MaxSmoothIds] = {};
};
using SE_SmoothParams = SmoothParams;  // with the module prefix of the other names here

// Finds the "SMOOTH=" line (any case) in a properties text of len bytes and parses it:
// angle like atof up to the first comma, then group ids like atol separated by commas
// (each field at most 11 characters, at most 256 ids; a trailing comma adds none; a line
// without comma has no ids). The line ends at CR or LF or the end of the text. Returns 1
// and fills *p; 0 with *p reset (angle kSE_NoSmoothAngle) when there is no such line or it
// is longer than 256 characters.
int SE_ParseSmooth(const char *text, size_t len, SmoothParams *p);

// --- per-object resmoothing ---

// Corners of one node: face f has corners 3f, 3f + 1, 3f + 2 with positions pos and normals
// nrm (changed in place); sm holds the faces' smoothing group bits. progress, when given, is
// called with the face index now and then.
struct SE_CornerSet {
  uint32_t faces = 0;
  const uint32_t *sm = nullptr;
  const Point3 *pos = nullptr;
  Point3 *nrm = nullptr;
};
using SE_FaceProgress = void (*)(void *ctx, uint32_t face);

// Recomputes the normals of the corners: the normalized sum over coincident corners of faces
// that share a smoothing group. Returns 1; 0 when its index cannot be allocated (nothing
// changed then).
int SE_ResmoothCorners(const SE_CornerSet &set, SE_FaceProgress progress = nullptr,
                       void *ctx = nullptr);
void SE_ResmoothCornersDirect(const SE_CornerSet &set);

// Resmooths the working records of a node in place (progress "Smooth", phase 0 to faces).
void SE_ResmoothObject(QmxExporter *exp, SE_WorkMesh &work);

// --- whole-scene smoothing ---

// One participating object of the scene image.
struct SE_Participant {
  SmoothParams params;
  size_t node = 0;             // offset of its node chunk
  std::string name;            // node name
  std::vector<size_t> meshes;  // offsets of its mesh chunks, in order
};

// Walks the node chunks of a scene image (bounded by size) and returns the objects whose
// mesh object has a properties chunk with a "SMOOTH=" line, in node order.
std::vector<SE_Participant> SE_CollectParticipants(const uint8_t *image, size_t size);

// The vertices of all participants, gathered: participant i owns vertices first[i] to
// first[i + 1] - 1 (its meshes in order, vertices in order).
struct SE_SmoothSet {
  std::vector<const SmoothParams *> params;
  std::vector<std::string> names;
  std::vector<size_t> first;
  std::vector<Point3> pos, nrm;
};

// Smooths the set (the final normalization included). Returns 0, or 1 when the work
// buffers cannot be allocated (normals already changed stay changed, not normalized).
// progress, when given, is called with each participant index; when it answers false the
// pass stops there and returns 2 (normals as for 1).
using SE_PartProgress = bool (*)(void *ctx, size_t participant);
int SE_SmoothSetHash(SE_SmoothSet &set, bool lods, SE_PartProgress progress = nullptr,
                     void *ctx = nullptr);
int SE_SmoothSetDirect(SE_SmoothSet &set, bool lods);

// Gathers the set from the participants' vertex chunks and writes the normals back.
// Gather returns 0 when the image does not hold what the participants say.
int SE_GatherSmoothSet(const uint8_t *image, size_t size, const std::vector<SE_Participant> &parts,
                       SE_SmoothSet *set);
void SE_ScatterNormals(uint8_t *image, size_t size, const std::vector<SE_Participant> &parts,
                       const SE_SmoothSet &set);

// Shared pieces of both forms, so that they compute alike.
// Normalized sum (divided by its length when that is greater than 0).
Point3 SE_SmoothNormalize(const Point3 &p);
// Whole-scene match of V against W of another object (position within 0.001 on each axis
// and normals less than angle degrees apart; zero normals never match).
bool SE_SceneMatch(const Point3 &vp, const Point3 &vn, const Point3 &wp, const Point3 &wn,
                   float angle);
// 1 when a's group list shares an id with b's.
bool SE_SharesGroup(const SmoothParams &a, const SmoothParams &b);
// "Distinguish LODs": same first character and different names from the third on.
bool SE_SameLodOtherObject(const std::string &a, const std::string &b);
