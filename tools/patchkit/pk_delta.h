// pk_delta.h - which changed files of a patch ship as binary deltas.
//
// A file of "patch\" that the old game already has ships as deltas when every accepted old
// tree (OLD_GAME and each --old tree) has it, and its deltas, one for each different old
// content, add up to at most half of the file: then its member leaves the archive's
// "patch\" folder and the deltas go to "Deltas\N", outside the folders the patcher's file
// list reads, with manifest entries that name the old content each applies to. Every
// other file ships whole: a new file, one an old tree lacks, one of a distribution folder
// or shadowed by one (the patcher applies deltas to the main tree only), or one whose
// deltas save too little.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pk_manifest.h"
#include "pk_tree.h"

struct PK_OldTree {
  std::string label;  // "OLD_GAME" or the version given with --old
  std::string root;
};

// How one file of "patch\" ships.
struct PK_FileReport {
  std::string destination;
  uint64_t size = 0;        // the new file's bytes
  bool delta = false;       // shipped as deltas
  uint32_t deltas = 0;      // different old contents
  uint64_t deltaBytes = 0;  // bytes of all its deltas
  std::string why;          // why it shipped whole
};

// Makes the deltas in work\deltas: the members shipped as deltas leave *content (the
// members of patch.cbf), their deltas go to *deltas and their manifest entries to *entries. *report
// gets a line for every file of "patch\" that the old game has. enabled false ships every file
// whole. false with *error when a file cannot be read or a delta cannot be written.
bool PK_MakeDeltas(const std::vector<PK_OldTree> &olds, bool enabled, const std::string &work,
                   std::vector<PK_Member> *content, std::vector<PK_Member> *deltas,
                   std::vector<PK_ManifestFile> *entries, std::vector<PK_FileReport> *report,
                   std::string *error, PK_ProgressFn progress = nullptr, void *context = nullptr);

// The destinations the deltas of the mounted patch make (from its manifest; none when it
// has no manifest or it cannot be read).
std::vector<std::string> PK_DeltaDestinations();
