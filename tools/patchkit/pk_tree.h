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
// delete them. What the patcher cannot install as the new tree has it stops the build:
// names Windows refuses or changes (PK_NameProblem), two names that are one file on
// Windows, a new empty folder (a patch carries files only), a file where the old game
// has a folder or a folder where it has a file (the patcher deletes nothing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PK_File {
  std::string name;  // relative, '\' between folders, case as found
  std::string key;   // PK_NameKey(name): equal keys are one file on Windows
  uint64_t size;
};

struct PK_Tree {
  std::string root;
  std::vector<PK_File> files;    // sorted by key
  std::vector<PK_File> folders;  // every folder below root (size 0), sorted by key
};

// The install folder mkpatch checks path lengths against unless told otherwise: the
// longest a player is likely to have.
extern const char *const PK_INSTALL_FOLDER;

// Windows' identity of a relative name: trailing blanks and dots of each component
// dropped, upper-cased as its file systems compare names, then A-Z in lower case (so an
// ASCII key is the patcher's lower-case destination).
std::string PK_NameKey(const std::string &name);

// Progress of long work: bytes done of total (total 0 when unknown).
typedef void (*PK_ProgressFn)(void *context, const char *stage, uint64_t done, uint64_t total);

// Joins a folder and a relative name ('\' inside name become the host's separator).
std::string PK_Join(const std::string &dir, const std::string &name);

// Reads every file and folder below root; symbolic links are followed. false with
// *error (one line naming the entry and the cause) when root is not a folder, a folder
// or file cannot be read, a link leads nowhere or back to a folder above it, a name
// holds a backslash, or an entry is neither file nor folder (a FIFO, device, socket: it
// is never opened).
bool PK_ReadTree(const std::string &root, PK_Tree *tree, std::string *error);

// Compares two files of the same size in 1 MiB reads: 1 same, 0 different, -1 unreadable
// (*error set). done is advanced by the bytes read from each file.
int PK_SameContent(const std::string &a, const std::string &b, uint64_t size, std::string *error,
                   PK_ProgressFn progress, void *context, uint64_t *done, uint64_t total);

// Why a file of this relative name would not reach a player as it is named, or "" when
// it would: not UTF-8, a component Windows changes (trailing blank or dot) or refuses
// (a device name such as CON or COM1 with any extension, a character <>:"|?* or a
// control character), a file name without exactly one '.', or a path too long for the
// patcher below installFolder.
std::string PK_NameProblem(const std::string &name,
                           const std::string &installFolder = PK_INSTALL_FOLDER);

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
// Path lengths are checked against installFolder.
bool PK_MakeLayout(const std::string &oldRoot, const std::string &newRoot,
                   const std::vector<PK_Distribution> &distributions, PK_Layout *layout,
                   std::string *error, PK_ProgressFn progress = nullptr, void *context = nullptr,
                   const std::string &installFolder = PK_INSTALL_FOLDER);
