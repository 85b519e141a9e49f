// Run state that the material list leaves for mesh conversion: one material table per
// entry of the material collection and the crop list. Kept apart from se_materials.h so
// the exporter object can hold them without pulling in the stage interfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_mtl.h"

// One sub-material slot of a material table: the material record index and the host
// material the record was made from. An empty slot has no material and index -1.
struct SE_MtlSlot {
  int32_t index = -1;
  HostMtl *mtl = nullptr;
};

// Material table of one collection entry.
struct SE_MtlTable {
  uint32_t records = 0;    // records entered
  uint32_t slotCount = 0;  // sub-material count, or records entered for a plain material
  std::vector<SE_MtlSlot> slots;
};

// Crop list entry: the bitmap cropping of a record's main texture (all zero without one).
struct SE_Crop {
  int32_t index = 0;
  int32_t apply = 0;
  float u = 0, v = 0, w = 0, h = 0;
};
