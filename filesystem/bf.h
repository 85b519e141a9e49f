// bf.h - BigFile, the read-only virtual file system of the patcher.
//
// One name space over the CBF archives mounted into it, a base directory, an optional
// second directory and the current directory. Callers name files by relative paths such
// as "Languages\ENG.txt"; the layer finds them (archive index or plain file), hands out a
// 32-bit handle and hides how the bytes are stored (plain, stored, scrambled, LZW blocks).
//
// The layer is one global state: BF_Init starts it, BF_Done stops it. It has no locks:
// use it from one thread at a time, or open members with BF_ACCESS_PRIVATE so that a
// member has a file handle of its own.
//
// Handles: every open gets a fresh 32-bit value from a counter (never 0, never reused
// while the layer runs). Internally each handle maps to a record that holds the runtime
// file handle it reads from; plain files and private archive handles own that file
// handle and close it in BF_Close, shared archive handles do not.
#pragma once

#include <cstdint>

// Settings given to BF_Init.
struct BF_Settings {
  const char *ArchiveMask;    // pattern of archive names; kept, not read by the layer
  const char *BaseDir;        // ANSI path or null
  const char *SecondDir;      // ANSI path or null; searched by BF_FindFirst only
  uint32_t SearchPlainFiles;  // 0: relative names never come from the current directory
                              //    and BF_FindFirst lists archive members only
  uint32_t DirectoriesFirst;  // 0: archives before directories; else directories first
  uint32_t KeepDuplicates;    // 0: BF_FindFirst lists each name once; else once per source
  uint32_t RequiredVersion;   // 0: every archive version; else only this version word
};

typedef uint32_t BF_Handle;  // 0 is failure

// Result codes of the layer (0 is success).
enum : uint32_t {
  BF_OK = 0,
  BF_ERR_OPEN = 0xFFFFFFFFu,         // the archive file cannot be opened
  BF_ERR_DIR_ALLOC = 0x10000001u,    // the archive's directory cannot be allocated
  BF_ERR_INDEX = 0x10000003u,        // an entry cannot be added to the index
  BF_ERR_DIR_READ = 0x10000006u,     // seek to or read of the directory failed, or short
  BF_ERR_BAD_ARCHIVE = 0x10000007u,  // not a CBF archive, wrong size, bad version/records
  BF_ERR_LIST = 0x1000000Bu,         // the archive list could not be read
  BF_ERR_NOT_STARTED = 0x1000000Du,  // the layer is not started
  BF_PROMPT_RETRY = 0x20000000u,     // the user chose Retry in the file prompt
  BF_PROMPT_CANCEL = 0x20000001u     // the user chose Cancel
};

// Access word of BF_OpenEx: Win32 access bits. Read is always added; write makes the
// name count as absolute. BF_ACCESS_PRIVATE is not an access right: it asks for the
// sequential-scan hint on plain files and a private file handle on archive members.
enum : uint32_t {
  BF_ACCESS_READ = 0x80000000u,
  BF_ACCESS_WRITE = 0x40000000u,
  BF_ACCESS_PRIVATE = 2u
};

// Placement modes of BF_AddArchive(W).
enum : uint32_t {
  BF_MOUNT_APPEND = 0,      // after every mounted archive (index rebuilt)
  BF_MOUNT_FIRST = 1,       // before every mounted archive (index rebuilt)
  BF_MOUNT_BY_STAMP = 2,    // before the first archive of mode 3, or of mode 2 with a stamp
                            // not greater than the new one (index rebuilt)
  BF_MOUNT_APPEND_FAST = 3  // after every archive, entries merged without a rebuild
};

// Storage methods of an open file (as the reader reads them).
enum : uint32_t { BF_METHOD_STORED = 0, BF_METHOD_LZW = 1, BF_METHOD_SCRAMBLED = 2 };

// BF_Seek origins.
enum : uint32_t { BF_SEEK_SET = 0, BF_SEEK_CUR = 1, BF_SEEK_END = 2 };

constexpr uint64_t BF_BAD_SIZE = ~(uint64_t)0;  // -1 answers of BF_Seek / size queries
constexpr uint32_t BF_MAX_NAME = 259;           // longest name a lookup accepts
constexpr uint32_t BF_MAX_FOUND_NAME = 255;     // longest name a search lists

// Search state supplied by the caller of BF_FindFirst. Results are records of one
// length byte, the name and a 0, packed in a reservation owned by the state.
struct BF_FindState {
  uint32_t used;       // bytes of result records
  uint32_t cursor;     // read cursor of BF_FindNext
  uint8_t *base;       // result reservation; null when released
  uint32_t committed;  // committed bytes of the reservation
  void *seen;          // private: duplicate filter while the search is built
};

// Starts the layer: remembers and checks the base and second directories (each must be
// a directory that can be made current; they are kept upper-cased with a trailing '\'),
// reserves the entry pool, allocates the index and the handle table. 1 on success; 0 on
// failure with nothing left allocated. Calling it while started answers 0.
int BF_Init(const BF_Settings *settings);

// Closes every open handle and every archive and stops the layer. Nothing happens when
// the layer is not started.
void BF_Done();

// Mounts the archive at an ANSI path (widened byte by byte) with BF_AddArchiveW.
uint32_t BF_AddArchive(const char *path, uint32_t mode);

// Mounts a CBF archive. The archive list order is the order of precedence (the earlier
// archive provides a name both hold; in one archive its first record wins). Answers 0,
// BF_ERR_OPEN when the file cannot be opened, BF_ERR_BAD_ARCHIVE for a bad header or
// damaged directory (nothing of it indexed), BF_ERR_DIR_READ, BF_ERR_DIR_ALLOC,
// BF_ERR_INDEX, BF_ERR_LIST or BF_ERR_NOT_STARTED. The archive stays open until BF_Done.
uint32_t BF_AddArchiveW(const char16_t *path, uint32_t mode);

// BF_OpenEx with the prompt on.
BF_Handle BF_Open(const char *name, uint32_t access);

// Opens a file for reading: relative names are looked up in the archive index and the
// directories in the order the settings give; absolute names (drive, "\\", or write
// access) go to the file system. With prompt on, a name found nowhere shows the
// "File not found!" prompt; Retry looks again. Answers the handle, or 0 when not found,
// cancelled, the name is null or longer than BF_MAX_NAME, or memory runs out.
BF_Handle BF_OpenEx(const char *name, uint32_t access, int prompt);

// Closes a handle; unknown handles (and a second close) are ignored.
void BF_Close(BF_Handle handle);

// Reads up to count bytes at the handle's position and advances it. Answers the bytes
// placed in buffer; 0 for a null buffer, count 0, an unknown handle, at or past the end,
// or a failed read after the user cancelled the (empty-text) retry prompt.
uint32_t BF_Read(BF_Handle handle, void *buffer, uint32_t count);

// Moves the position: origin 0 to offset, 1 by offset, 2 to size - offset (refused when
// offset > size). Positions past the end are accepted. Answers the new position, or
// BF_BAD_SIZE for an unknown handle or a bad request (position unchanged).
uint64_t BF_Seek(BF_Handle handle, uint64_t offset, uint32_t origin);

// The decoded size of an open file; BF_BAD_SIZE for an unknown handle.
uint64_t BF_GetSize(BF_Handle handle);

// Attributes (Win32 bits), last-write time (FILETIME) and storage method of an open file;
// any output may be null. 1, or 0 for an unknown handle.
int BF_GetFileInfo(BF_Handle handle, uint32_t *attributes, uint64_t *writeTime, uint32_t *method);

// 1 when the name can be opened (without a prompt); the handle is closed again.
int BF_Exists(const char *name);

// Opens the name (with the prompt), takes its size and closes it; BF_BAD_SIZE when it
// cannot be opened.
uint64_t BF_GetFileSize(const char *name);

// Starts a search for names matching pattern (directory part plus a file pattern with
// '*' and '?'); recurse also lists the members of every folder below the pattern's
// folder. Answers the first name (upper-cased; valid until the search ends) or null when
// nothing matches, the layer is not started, pattern or state is null or memory runs out.
const char *BF_FindFirst(const char *pattern, int recurse, BF_FindState *state);

// The next name of a search, or null at its end (the results are then released).
const char *BF_FindNext(BF_FindState *state);

// Releases a search early; safe on a released or zeroed state.
void BF_FindClose(BF_FindState *state);

// The file prompt: a Retry/Cancel message box with the text and the caption
// "File not found!". Answers BF_PROMPT_RETRY or BF_PROMPT_CANCEL.
uint32_t BF_Prompt(const char *text);

// Copies the part of an ANSI path after its last '\' (the whole path when it has none)
// into dst (which must hold it); answers its length.
uint32_t BF_GetFileName(char *dst, const char *path);

// The wildcard rule of archive searches: 1 when name matches pattern (both compared
// upper-cased; '*' never passes a '.', '?' also matches past the end of the name).
int BF_MatchName(const char *name, const char *pattern);
