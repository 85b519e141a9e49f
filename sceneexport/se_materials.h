// Materials area of the export: the record builders behind SE_ExportMaterialList and the
// lookups mesh conversion makes in the tables the list leaves behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "se_export.h"

// Texture file name of a map entry: a bitmap's map name without its directory, at most
// maxChars characters; an empty name for a bitmap without one. Any other texture shows
// "Texture %s is not a bitmap !" and gives an empty name.
std::string SE_TextureFileName(QmxExporter &exp, HostTexmap *tex, size_t maxChars);

// Builds the bytes of a standard (0x1001) or KorvaMat (0x1002) record for mtl and the crop
// values of its main texture. Returns 1; 0 after the class or allocation message when the
// material gets no record.
int SE_BuildMaterialRecord(QmxExporter &exp, HostMtl *mtl, std::vector<uint8_t> *record,
                           SE_Crop *crop);

// The material table made for a geometry node's collection entry, or null when the node
// has none (no material).
const SE_MtlTable *SE_FindMtlTable(QmxExporter &exp, HostNode *node);

// The crop list entry of a material record index, or null.
const SE_Crop *SE_FindCrop(QmxExporter &exp, int32_t index);
