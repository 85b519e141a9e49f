// Builders for the QMX chunks that the later stages put into the scene image: material
// records (the bytes are compared to find equal records) and mesh chunks with one vertex
// per face corner, as the writer expects them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qmx_image.h"

// One map entry (standard record) or texture entry (KorvaMat record).
struct QmxMapEntryIn {
  uint32_t flags = 0;
  std::string file;  // file name without directory
};

// Standard material record (0x1001): shading flags, the first four characters of name
// (zero-padded), the map mask and its entries in mask order.
std::vector<uint8_t> QMX_StandardRecord(uint32_t shading, const std::string &name, uint32_t mask,
                                        const std::vector<QmxMapEntryIn> &entries);

// KorvaMat material record (0x1002). Texture kind mask = OR of the entries' kind bits
// (flags & 0xFF0000); texts are cut to their fields (four characters, one character).
std::vector<uint8_t> QMX_KorvaRecord(uint32_t shading, const std::string &collision,
                                     const std::string &transparency, const std::string &grow,
                                     const std::string &grass, const std::string &name,
                                     const std::vector<QmxMapEntryIn> &entries);

// Writes a mesh chunk at the write offset: faceCount triangles whose 3 x faceCount corner
// vertices (24 + 8 x texSets bytes each) lie one after another in corners; faces (0, 1, 2),
// (3, 4, 5) ... Returns the chunk size.
uint32_t QMX_PutMeshChunk(QmxImage &img, int32_t material, uint32_t texSets, const uint8_t *corners,
                          uint32_t faceCount);
