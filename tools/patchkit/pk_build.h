// pk_build.h - one mkpatch run: from the released game and the new build to a folder that
// holds patcher.cbf, patch.cbf and patcher.exe.
//
// Steps: check the options and folders; lay the patch out (PK_MakeLayout); stage the
// patcher's data (the studio's texts with the version entries merged, or the default
// English set) and make whatever font, picture or icon it names but does not hold; hash
// every member into the manifest (PK_WriteManifest); pack both archives (LZW, stored where
// LZW is not smaller; the manifest beside the folders the patcher installs from); check
// them as mltool check does, and the manifest read back against the members; apply the
// patch (the engine verifies every file against the manifest) with the patch engine to a scratch
// copy of the old game for every distribution and compare with its new tree (PK_Proof); copy
// patcher.exe. Everything is built in a folder beside OUT_FOLDER that is renamed to it only when
// every step passed, so a failed run leaves OUT_FOLDER as it was (absent or empty).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pk_delta.h"
#include "pk_texts.h"
#include "pk_tree.h"

struct PK_Options {
  std::string oldRoot, newRoot, out;
  PK_Version version;
  std::vector<PK_Distribution> distributions;
  std::string texts;    // folder with patcher.txt and Languages\ ("" = the default set)
  std::string patcher;  // patcher.exe to copy in ("" = the first of patcherCandidates)
  std::vector<std::string> patcherCandidates;
  // The longest install folder a player may have: path lengths are checked against it.
  std::string installFolder = PK_INSTALL_FOLDER;
  std::string work;  // the work folder beside OUT_FOLDER ("" = PK_WorkFolder(out))
  bool deltas = true;            // changed files as deltas where they pay (--no-delta: off)
  std::vector<PK_OldTree> olds;  // other accepted old versions (--old VERSION=DIR)
};

// Exit codes, as the other tools.
enum : int { PK_OK = 0, PK_FAILED = 1, PK_USAGE = 2 };

struct PK_Result {
  PK_Layout layout;
  uint64_t patcherPacked = 0, patchPacked = 0;  // archive sizes
  uint64_t patcherBytes = 0;                    // bytes packed into patcher.cbf
  std::vector<std::string> made;                // assets the tool made
  std::vector<std::string> warnings;
  std::vector<std::string> problems;  // why the run failed (also the check's report)
  std::string patcherExe;             // the patcher.exe copied in, or ""
  uint32_t manifestFiles = 0;
  std::vector<PK_FileReport> files;  // how each changed file of "patch\" shipped         // files
                                     // the manifest of patch.cbf lists
  // Milliseconds of the steps: difference, assets and packing, check, proof.
  uint32_t msDifference = 0, msPacking = 0, msCheck = 0, msProof = 0;
};

// Runs the whole build; messages of the check go to log (null: none). PK_OK, PK_FAILED
// (a check failed: problems tell which) or PK_USAGE (bad options or folders).
int PK_Build(const PK_Options &options, PK_Result *result, PK_ProgressFn progress = nullptr,
             void *context = nullptr, FILE *log = nullptr);

// A free name for the work folder beside out ("OUT.mkpatch-..."), absolute.
std::string PK_WorkFolder(const std::string &out);

// Why a --date text is no date the version record can hold (year.month.day, a real
// calendar day from 1950.1.1 to 2205.12.31), or "".
std::string PK_DateProblem(const std::string &date);

// The absolute form of a path ("." and ".." resolved, the host's separator), for the
// folder checks.
std::string PK_Absolute(const std::string &path);

// 1 when inner is outer or lies below it, as paths are written.
bool PK_IsInside(const std::string &inner, const std::string &outer);

// 1 when inner is outer or lies below it on the disk: links resolved, and a folder
// above inner that is outer itself (the same device and file number) found; inner need
// not exist yet.
bool PK_IsInsideReally(const std::string &inner, const std::string &outer);
