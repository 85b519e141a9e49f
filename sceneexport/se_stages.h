// The stages of an export run that fill parts of the scene image besides the node walk:
// the thumbnail, the material list, mesh conversion of geometry nodes and whole-scene
// smoothing. Each has one entry point here and one file of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "se_export.h"

// Makes the 64 x 64 thumbnail into dest (12288 bytes, zero on entry) from the active
// viewport. Returns 12288, or 0 with dest left zero when no thumbnail can be made.
uint32_t SE_MakeThumbnail(QmxExporter &exp, uint8_t *dest);

// Writes the material list chunk at the write offset from exp.materials and advances it.
// Returns 0, 255 for an empty collection entry, 175 when a material table cannot be made.
uint32_t SE_ExportMaterialList(QmxExporter &exp);

// Writes the mesh object chunk of a geometry node whose triangle object is tri, with the
// node's pivot matrix. Returns 0, or kSE_NoWorkMesh (254, se_mesh.h) when the working
// records cannot be made; the message is shown and nothing is written.
uint32_t SE_ConvertGeometryNode(QmxExporter &exp, HostNode *node, HostObject *tri,
                                const Matrix3 &pivot);

// Whole-scene smoothing over the finished scene image. Returns 0, or 1 after an error
// message (the run goes on). Stops early, returning 0, once exp.CheckAbort() is true.
int SE_SmoothScene(QmxExporter &exp);
