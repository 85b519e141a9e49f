// Smooth vertex normals for the meshes of an assimp scene that have none, with exactly the
// result of assimp's own smooth-normal step (aiProcess_GenSmoothNormals with an angle
// limit): every vertex gets the normalized sum of the face normals of the vertices within
// the mesh's position epsilon whose normal lies within the angle of its own, summed in the
// order assimp's spatial sort lists them. The neighbours are found with a hash grid, so the
// cost is linear in the vertices where assimp's scan along one axis is not.
#pragma once

struct aiScene;
struct aiMesh;

// Gives every mesh of scene without normals (and with triangles) its smooth normals, the
// angle limit in degrees (at most 175, as assimp clamps it). Returns the meshes done.
int S2Q_GenSmoothNormals(aiScene *scene, float maxAngleDegrees);
// The same for one mesh; 0 when it has normals already or no triangles.
int S2Q_GenMeshSmoothNormals(aiMesh *mesh, float maxAngleDegrees);
