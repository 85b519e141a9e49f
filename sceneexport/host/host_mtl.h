// Materials, textures, UV generators and parameter blocks of the modelling host, as the
// export core reads them. Every object here is owned by the host; the export never frees
// one. Times are animation times (the export always asks for time 0).
#pragma once

#include <cstdint>

#include "host_math.h"

// A class identifier: two 32-bit parts.
struct ClassId {
  uint32_t a = 0, b = 0;
  bool operator==(const ClassId &o) const { return a == o.a && b == o.b; }
  bool operator!=(const ClassId &o) const { return !(*this == o); }
};

inline constexpr ClassId kStandardMtlClass{2, 0};
inline constexpr ClassId kMultiMtlClass{0x200, 0};
inline constexpr ClassId kKorvaMatClass{0x654df3d2, 0x64da69d9};
inline constexpr ClassId kBitmapTexClass{0x240, 0};
inline constexpr ClassId kTriObjectClass{9, 0};

// Texture tiling bits.
enum : uint32_t { kTileUWrap = 1, kTileVWrap = 2, kTileUMirror = 4, kTileVMirror = 8 };

// Parameter types of a parameter block.
enum class HostParamType { Int, Float, String, IntTable };

// A block of named parameters. Parameters are addressed by their id; the definitions
// (internal name and id) come from the block's descriptor, here flattened to an index.
class HostParamBlock {
 public:
  virtual ~HostParamBlock() = default;
  // Number of parameter definitions in the block's descriptor.
  virtual int NumParams() = 0;
  // Internal name of definition i (never null; empty when out of range).
  virtual const char *GetParamName(int i) = 0;
  // Id of definition i (-1 when out of range).
  virtual int GetParamId(int i) = 0;
  // Type of the parameter with the id.
  virtual HostParamType GetParamType(int id) = 0;
  // Value of parameter id at time t, entry tab of a table parameter (0 otherwise).
  // A missing parameter, entry or a value of another type gives 0, 0.0 or null.
  virtual int GetInt(int id, int t, int tab = 0) = 0;
  virtual float GetFloat(int id, int t, int tab = 0) = 0;
  // Text parameter: zero-terminated text owned by the block, or null when it has none.
  virtual const char *GetStr(int id, int t, int tab = 0) = 0;
};

// A texture's coordinate generator.
class HostUVGen {
 public:
  virtual ~HostUVGen() = default;
  // Mapping axis: 0 takes (u, v) of a texture vertex, 1 (v, w), 2 (w, u).
  virtual int GetAxis() = 0;
  // The generator's extra blur (filtering offset) at time t; 0 for none.
  virtual float GetBlurOffset(int t) = 0;
};

// A texture map.
class HostTexmap {
 public:
  virtual ~HostTexmap() = default;
  virtual ClassId ClassID() = 0;
  // Name of the texture (never null).
  virtual const char *GetName() = 0;
  // Tiling bits (kTile...).
  virtual uint32_t GetTextureTiling() = 0;
  // Map channel that gives the texture's coordinates (1 is the usual one).
  virtual int GetMapChannel() = 0;
  // The coordinate generator, or null when the texture has none.
  virtual HostUVGen *GetTheUVGen() = 0;
  // Bitmap textures only (null for others): the bitmap's file path, or null/empty.
  virtual const char *GetMapName() = 0;
  // Bitmap textures only: the generator of the bitmap (same as GetTheUVGen).
  virtual HostUVGen *GetUVGen() = 0;
  // Bitmap textures only: reference 1, the parameter block with the cropping values:
  // parameter 6 the apply flag (integer), 0 to 3 the U and V offsets, width and height
  // (reals). Null for other textures.
  virtual HostParamBlock *GetCropBlock() = 0;
};

// A material. Standard materials answer the standard settings; multi/sub-object
// materials their sub-materials; a KorvaMat its parameter blocks and, as reference 0, the
// standard-like material that holds its texture slots and shading flags.
class HostMtl {
 public:
  virtual ~HostMtl() = default;
  virtual ClassId ClassID() = 0;
  // Name of the material (never null).
  virtual const char *GetName() = 0;
  // Sub-materials: count and slot i (null for an empty slot or out of range).
  virtual int NumSubMtls() = 0;
  virtual HostMtl *GetSubMtl(int i) = 0;
  // Texture in the slot (0 to 19) through the material's sub-map interface, or null.
  virtual HostTexmap *GetSubTexmap(int slot) = 0;
  // Standard settings: slot enabled, texture amount of the slot at time t, two-sided, wire.
  virtual int MapEnabled(int slot) = 0;
  virtual float GetTexmapAmt(int slot, int t) = 0;
  virtual int GetTwoSided() = 0;
  virtual int GetWire() = 0;
  // Parameter blocks: count and block i (null when out of range).
  virtual int NumParamBlocks() = 0;
  virtual HostParamBlock *GetParamBlock(int i) = 0;
  // Reference i (only 0 is used: the inner material of a KorvaMat), or null.
  virtual HostMtl *GetReference(int i) = 0;
};
