// pk_tree.h - game trees, their difference and the layout of a patch archive.
//
// A tree is every file below a folder, with names relative to it ('\' between folders).
// PK_MakeLayout compares the released game with the new build (and with the new build of
// each distribution) and decides which archive members the patch needs:
//   - a file that is the same in every new tree goes to "patch\..." when it is new or its
//     content differs from the old tree (sizes first, contents only for equal sizes);
//   - a file that differs between the new trees goes to "Distributions\N\..." for each
//     distribution tree that has it, and to "Distributions\Other\..." for the main one;
//   - a distribution whose folder would stay empty while "Other" has files gets one of its
//     own files copied in, because the patcher installs "Other" when the folder is empty.
// Files of the old tree missing from a new one are listed as removed: a patch cannot
// delete them. Names the patcher cannot install (not exactly one '.', unsafe or
// device names, two names that differ only in case) are problems that stop the build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PK_File {
  std::string name;  // relative, '\' between folders, case as found
  std::string key;   // name in lower case (how the patcher names the destination)
  uint64_t size;
};

struct PK_Tree {
  std::string root;
  std::vector<PK_File> files;  // sorted by key
};

// Progress of long work: bytes done of total (total 0 when unknown).
typedef void (*PK_ProgressFn)(void *context, const char *stage, uint64_t done, uint64_t total);

// Joins a folder and a relative name ('\' inside name become the host's separator).
std::string PK_Join(const std::string &dir, const std::string &name);

// Reads every file below root. false with *error when root is not a folder or a
// sub-folder cannot be read.
bool PK_ReadTree(const std::string &root, PK_Tree *tree, std::string *error);

// Compares two files of the same size in 1 MiB reads: 1 same, 0 different, -1 unreadable
// (*error set). done is advanced by the bytes read from each file.
int PK_SameContent(const std::string &a, const std::string &b, uint64_t size, std::string *error,
                   PK_ProgressFn progress, void *context, uint64_t *done, uint64_t total);

// Why the patcher could not install a file of this relative name, or "" when it can.
std::string PK_NameProblem(const std::string &name);

struct PK_Distribution {
  uint32_t number;   // distribution number
  std::string root;  // its new tree
};

struct PK_Member {
  std::string name;    // archive name, "patch\..." or "Distributions\N\..."
  std::string source;  // file to pack
  uint64_t size;
};

// What one new tree holds against the old one, and what the patcher installs for it.
struct PK_TreeSummary {
  std::string label;  // "all" (no distributions), "Other" or the number
  uint32_t added = 0, changed = 0, unchanged = 0, removed = 0;
  uint32_t installFiles = 0;
  uint64_t installBytes = 0;
  std::vector<std::string> removedNames;
};

struct PK_Layout {
  std::vector<PK_Member> members;         // in archive order
  std::vector<PK_TreeSummary> summaries;  // main tree first, then the distributions
  std::vector<std::string> problems;      // names the patcher cannot install, etc.
  uint64_t patchBytes = 0;                // bytes of all members
};

// Compares the trees and lays the patch out. false with *error when a tree cannot be read
// (problems with names are in layout->problems and also answer false).
bool PK_MakeLayout(const std::string &oldRoot, const std::string &newRoot,
                   const std::vector<PK_Distribution> &distributions, PK_Layout *layout,
                   std::string *error, PK_ProgressFn progress = nullptr, void *context = nullptr);
