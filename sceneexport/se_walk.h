// Scene walk: the preliminary pass over the whole scene (node count, instance numbers,
// material collection) and the export walk that writes one node chunk per exported node.
// Geometry goes to mesh conversion (se_stages.h); cameras and helpers are written here;
// shapes, lights and other kinds are withdrawn and their children attached to the parent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "se_export.h"

// Counts every node from root down into exp.nodeCounter, numbers shared objects in
// exp.instances and collects the materials of geometry nodes in exp.materials.
void SE_PreliminaryPass(QmxExporter &exp, HostNode *root);

// Writes the record of node and its subtree at the write offset. Returns the number of
// node records that now stand in the image for the parent to count: 1 for the node, 0 when
// it was skipped with its subtree, or, for a withdrawn node, the records of its children.
uint32_t SE_WalkNode(QmxExporter &exp, HostNode *node);

// Writes the transform chunk of the node at offset at; returns its size, 108.
uint32_t SE_WriteTransform(QmxExporter &exp, HostNode *node, size_t at);
// Writes the properties chunk of the node at the write offset; returns its size.
uint32_t SE_WriteProperties(QmxExporter &exp, HostNode *node);

// The node's pivot matrix: identity, pre-translated by the object offset position,
// pre-rotated by its rotation, then its scale applied.
Matrix3 SE_PivotMatrix(HostNode *node);

// Starts the mesh object chunk of a geometry node at the write offset: header, transform,
// properties and, for a shared object, the instance chunk. Sets *repeated when another node
// already carries the geometry (the object then ends with mesh count 0). Returns the
// chunk's start offset; the caller stores its mesh count and size (SE_EndMeshObject).
size_t SE_BeginMeshObject(QmxExporter &exp, HostNode *node, bool *repeated);
// Stores mesh count and size of the mesh object chunk that starts at start.
void SE_EndMeshObject(QmxExporter &exp, size_t start, uint32_t meshCount);
