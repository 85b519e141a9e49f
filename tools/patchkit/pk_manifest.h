// pk_manifest.h - the manifest mkpatch puts into patch.cbf: every member with the size and
// SHA-256 of its file, and the check that the archive it built carries exactly that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pd_manifest.h"
#include "pk_tree.h"

struct PK_ManifestFile {
  std::string source;       // archive member
  std::string destination;  // below the game folder, lower case
  uint64_t size = 0;
  uint8_t sha256[32] = {};
  uint32_t kind = PD_KIND_WHOLE;  // or PD_KIND_DELTA: source is applied to the old file
  uint64_t oldSize = 0;           // delta: the installed file it applies to
  uint8_t oldSha256[32] = {};
};

// The destination the patcher gives a member: the name without "patch\" or
// "Distributions\N\" (N a number or "Other"), in lower case; "" for any other name.
std::string PK_MemberDestination(const std::string &member);

// The SHA-256 and size of a file, read in 1 MiB pieces (done advanced by its bytes).
// false with *error when it cannot be read.
bool PK_HashFile(const std::string &path, uint8_t sha256[32], uint64_t *size, std::string *error,
                 PK_ProgressFn progress = nullptr, void *context = nullptr,
                 uint64_t *done = nullptr, uint64_t total = 0);

// Hashes every member's file and writes the manifest text (whole files, then the delta
// entries of deltas, if any) to path; *files gets the entries. false with *error.
bool PK_WriteManifest(const std::vector<PK_Member> &members, const std::string &path,
                      std::vector<PK_ManifestFile> *files, std::string *error,
                      PK_ProgressFn progress = nullptr, void *context = nullptr,
                      const std::vector<PK_ManifestFile> *deltas = nullptr);

// Reads the manifest out of patchCbf (the file system must be stopped; it is stopped again
// on return) and compares it with files: the same entries, sizes and hashes, nothing more.
// Each difference names the file in *problems; false also when it cannot be read.
bool PK_CheckManifest(const std::string &patchCbf, const std::vector<PK_ManifestFile> &files,
                      std::vector<std::string> *problems);
