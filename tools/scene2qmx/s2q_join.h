// Joining identical vertices in linear time, with exactly the result of assimp's own step
// (aiProcess_JoinIdenticalVertices) where that result is certain: a mesh whose vertices
// are either bit-equal (-0 and 0 alike) or clearly apart in some value. assimp's step also
// merges vertices that differ by a tolerance; a mesh with vertices that close, with values
// that are not finite, with bones or with animation meshes is left to assimp's step.
#pragma once

struct aiScene;
struct aiMesh;

// Joins the vertices of every mesh of scene and returns 1, when every mesh can be joined
// this way; otherwise changes nothing and returns 0 (the caller runs assimp's step).
int S2Q_JoinIdenticalVertices(aiScene *scene);
// The same for one mesh.
int S2Q_JoinMeshVertices(aiMesh *mesh);
