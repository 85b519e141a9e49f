// pd_manifest.h - the manifest of a patch: one entry for every file the patch installs,
// with the size and SHA-256 of the content it must have once written, so that the copy can
// prove every file before it puts any in place.
//
// The manifest is the member "patch.manifest" at the root of patch.cbf, outside the
// folders the file list is built from ("patch" and "Distributions"), so the copy of files
// that ship whole is the same with or without it. It is a text of LF-ended lines:
//
//   PDMANIFEST 1
//   count N
//   KIND<TAB>SIZE<TAB>SHA256<TAB>OLD_SIZE<TAB>OLD_SHA256<TAB>SOURCE<TAB>DESTINATION   (N lines)
//   end
//
// KIND is "whole" (SOURCE holds the new content as it is) or "delta" (SOURCE is applied to
// the installed file, which must have OLD_SIZE bytes with the hash OLD_SHA256). SIZE and
// OLD_SIZE are decimal byte counts without leading zeros; hashes are 64 lower-case hex
// digits; for "whole" both old fields are "-". SOURCE is the archive member (for a whole
// file the path the file list finds, such as "patch\data\a.bin" or
// "Distributions\805\data\a.bin"); DESTINATION is the path below the game folder, as the
// file list makes it. Sources are unique (compared as the archive compares names, without
// regard to the case of a-z); destinations may repeat (a file of "patch" and of a
// distribution folder).
//
// The parser is strict: a wrong header, a count that does not match the lines, a field
// that is missing, extra, empty, out of range or badly written, a name with a control
// character or longer than PD_NAME_MAX, a duplicate source, or any byte after "end" makes
// the whole manifest damaged. Memory comes from RT_Alloc; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rt.h"

// Member name of the manifest in patch.cbf.
#define PD_MANIFEST_NAME "patch.manifest"

// Limits of what the parser accepts.
constexpr size_t PD_MANIFEST_MAX_BYTES = 64u << 20;  // the whole text
constexpr uint32_t PD_MANIFEST_MAX_ENTRIES = 1u << 20;
constexpr uint32_t PD_NAME_MAX = 259;                // bytes of a source or destination
constexpr uint64_t PD_SIZE_MAX = (uint64_t)1 << 48;  // largest file size written

// Result codes of this module (outside input, memory).
enum : uint32_t {
  PD_OK = 0,
  PD_ERR_NOMEM = RT_ERR_NOMEM,   // out of memory
  PD_ERR_ARG = RT_ERR_ARG,       // an entry the writer refuses (a caller mistake)
  PD_ERR_DAMAGED = 0x30000001u,  // the manifest is not well formed
};

enum PD_Kind : uint32_t {
  PD_KIND_WHOLE = 1,  // the source member is the new content
  PD_KIND_DELTA = 2   // the source member is applied to the installed old file
};

struct PD_Entry {
  uint32_t kind;                       // PD_KIND_...
  uint64_t size;                       // bytes of the new content
  uint8_t sha256[RT_SHA256_BYTES];     // of the new content
  uint64_t oldSize;                    // delta: bytes of the installed file it applies to
  uint8_t oldSha256[RT_SHA256_BYTES];  // delta: its hash (zero for whole)
  char *source;                        // archive member, owned by the manifest
  char *destination;                   // path below the game folder, owned by the manifest
};

struct PD_Manifest;

// A new empty manifest, or null when memory runs out.
PD_Manifest *PD_ManifestCreate();
void PD_ManifestFree(PD_Manifest *manifest);  // null ignored

// Adds a copy of entry (its names are copied). PD_OK; PD_ERR_ARG when the entry would not
// parse back (kind, size, names, old fields of a whole file not zero, a source already
// present); PD_ERR_NOMEM.
uint32_t PD_ManifestAdd(PD_Manifest *manifest, const PD_Entry *entry);

uint32_t PD_ManifestCount(const PD_Manifest *manifest);
// The entry at index (order of adding or of the text), or null past the end. Owned by the
// manifest; valid until the next PD_ManifestAdd or PD_ManifestFree.
const PD_Entry *PD_ManifestAt(const PD_Manifest *manifest, uint32_t index);
// The entry whose source is source (a-z case and '/' against '\' ignored), or null.
const PD_Entry *PD_ManifestFind(const PD_Manifest *manifest, const char *source);

// Parses a manifest text. PD_OK with *out (free it with PD_ManifestFree); PD_ERR_DAMAGED
// with a one-line reason in error (cap bytes, always terminated; may be null), such as
// "line 4: the size is not a decimal number"; PD_ERR_NOMEM. *out is null on failure.
uint32_t PD_ManifestParse(const uint8_t *text, size_t bytes, PD_Manifest **out, char *error,
                          size_t errorCap);

// Writes the manifest text into a new RT_Alloc block (*text, *bytes; free it with RT_Free).
// PD_OK or PD_ERR_NOMEM.
uint32_t PD_ManifestWrite(const PD_Manifest *manifest, uint8_t **text, size_t *bytes);

// The hash as 64 lower-case hex digits and a terminator (hex holds 65 bytes).
void PD_HashToHex(const uint8_t hash[RT_SHA256_BYTES], char hex[2 * RT_SHA256_BYTES + 1]);
// 1 when hex is exactly 64 hex digits (lower case) and *hash got them, else 0.
int PD_HashFromHex(const char *hex, uint8_t hash[RT_SHA256_BYTES]);
