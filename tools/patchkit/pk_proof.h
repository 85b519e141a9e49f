// pk_proof.h - the proof of a patch: patch.cbf applied by the patcher's own engine
// (PTCH_BuildFileList and PTCH_CopyThread) to a scratch copy of the old game, compared
// with the new tree file by file.
//
// The scratch copy holds whatever of the old game lies on a path the patch writes: the
// old files it overwrites, a file where it needs a folder, a folder (with its files)
// where it writes a file, each under the name the patcher writes (as Windows finds them
// whatever their case). The engine runs with the scratch copy as its current folder,
// so the studio's path does not count against the patcher's path limit (that is
// checked against installFolder). The files the patch leaves alone
// are the old ones, so for them the old file must match the new one in size (their
// contents were compared by PK_MakeLayout). Every file the engine wrote must equal the
// new tree's file byte for byte, and it must write no file the new tree lacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pk_tree.h"

// Applies patchCbf for the distribution (a number without a folder of its own takes
// "Distributions\Other") into scratch (created, and removed again). The file system must
// be stopped; it is stopped again on return. true when the result equals the new tree;
// otherwise false with each difference (naming the file) in *differences, or *error when
// the proof could not run.
bool PK_Proof(const std::string &patchCbf, const std::string &oldRoot, const std::string &newRoot,
              uint32_t distribution, const std::string &scratch,
              std::vector<std::string> *differences, std::string *error,
              PK_ProgressFn progress = nullptr, void *context = nullptr,
              const std::string &installFolder = PK_INSTALL_FOLDER);

// Removes a folder and everything below it (read-only files too). true when it is gone.
bool PK_RemoveTree(const std::string &path);

// Copies a file, creating the folders of the target. false when it cannot.
bool PK_CopyFile(const std::string &from, const std::string &to);

// Creates a folder and its missing parents. false when it cannot.
bool PK_MakeDirs(const std::string &path);
