// QMX writer: turns a scene image (one vertex per face corner in every mesh) into the
// file. Duplicate vertices of each mesh are merged by the first-match rule (a corner takes
// the first kept vertex whose bytes are all equal, else a new vertex is appended) and the
// size fields of the enclosing mesh object and node chunks are patched.
//
// The merge hashes the vertex bytes, so it runs in linear time; the linear-search form of
// the rule is kept beside it as the reference that tests and benchmarks compare against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

enum class QmxMerge { Hashed, Linear };

// Merges count vertices of stride bytes (stride a multiple of 4): remap[i] receives the
// index of vertex i among the kept vertices, kept in order of first use. Returns the
// number kept. remap must hold count entries.
size_t QMX_MergeVertices(const uint8_t *verts, size_t count, size_t stride, uint32_t *remap);
// The same result by comparing each vertex with every vertex kept so far.
size_t QMX_MergeVerticesLinear(const uint8_t *verts, size_t count, size_t stride, uint32_t *remap);

// Writes the file for the image of size bytes (bytes past the end read as zero) into out,
// replacing its contents. Returns 0, or 1 with out empty when the image does not begin
// with the magic and the version "0100".
int QMX_WriteImage(const uint8_t *image, size_t size, std::vector<uint8_t> *out,
                   QmxMerge merge = QmxMerge::Hashed);
// The same, written to a file opened for binary writing. Write errors are not reported.
int QMX_WriteFile(const uint8_t *image, size_t size, std::FILE *f,
                  QmxMerge merge = QmxMerge::Hashed);
