// Mapping of a scene read by assimp into the in-memory host, so that the export run can
// write it as QMX; and the JSON scene text of a filled host (docs/scene-format.md), so that
// a conversion can be looked at and run again with qmxexport.
//
// Axes: assimp gives right-handed Y-up scenes, the modelling host is right-handed Z-up. A
// point (x, y, z) of the source becomes (x, -z, y) (a quarter turn about X). Node matrices
// are world matrices conjugated by that turn, so each node's local Y-up frame becomes a
// local Z-up frame and mesh vertices are stored turned; world positions are the source's,
// turned. A Z-up source is taken as it is: metadata UpAxis 2 (as FBX files give), or a
// root matrix that is exactly the Z-up to Y-up turn (3DS, Collada Z_UP), which is dropped.
#pragma once

#include <string>

#include "memhost/memhost.h"

struct aiScene;

struct S2Q_Options {
  float scale = 1;  // factor on every length (positions, translations, boxes)
  // Smoothing groups derived from the normals. Only per-object resmoothing, the JSON scene
  // and vertices without an explicit normal read them; without the first two, a mesh whose
  // vertices all have explicit normals keeps group 1 on every smooth face.
  bool smoothingGroups = true;
};

// What a conversion made, for the tool's summary and the tests.
struct S2Q_Summary {
  int nodes = 0, meshes = 0, cameras = 0, lights = 0, helpers = 0, materials = 0, textures = 0;
  long faces = 0;
  bool zUp = false;  // the source was taken as Z-up already
};

// Reads the file with assimp (triangulated, identical vertices joined, normals generated
// where missing, points and lines dropped, node hierarchy kept) and fills host, a fresh
// MemHost. Returns 1; 0 with a one-line reason in *error when the file cannot be read.
int S2Q_ImportFile(const std::string &path, const S2Q_Options &opt, MemHost *host,
                   S2Q_Summary *summary, std::string *error);

// Fills host, a fresh MemHost, from a scene assimp has read (with the post-processing
// above). Returns 1; 0 with a reason in *error when the scene holds nothing to convert.
int S2Q_FillHost(const aiScene *scene, const S2Q_Options &opt, MemHost *host, S2Q_Summary *summary,
                 std::string *error);

// Draws the host's meshes into its viewport (size x size pixels, 32 bits) so that the
// export makes a thumbnail of them; an empty scene gives the plain viewport grey.
void S2Q_RenderViewport(MemHost *host, int size);

// The JSON scene text of host and sys: nodes, shared objects, materials and textures as the
// JSON loader of the in-memory host reads them back.
std::string S2Q_SceneJson(MemHost &host, const MemSystem &sys);
