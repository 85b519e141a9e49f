// cbf_write.h - the CBF archive writer, for tools and tests (not part of the patcher).
//
// Writes the header, then each member's data as it is added (stored, scrambled, or LZW
// blocks of at most LZW_MAX_BLOCK bytes), and at the end the directory (version 0 or 1)
// and the final header. Sources are streamed, so members of any size can be added.
//
//   CBF_Writer *w = CBF_WriterCreate("out.cbf", 1, stamp);
//   CBF_WriterAddFile(w, "Languages\\ENG.txt", "/src/Languages/ENG.txt", CBF_WRITE_LZW);
//   uint32_t code = CBF_WriterFinish(w);  // frees w
#pragma once

#include <cstdint>

struct CBF_Writer;

// Storage methods. In a version-1 archive the data of a stored member is written
// scrambled and its record keeps method 0 (the reader reads it as scrambled).
// CBF_WRITE_SMALLEST writes LZW blocks, or the member stored (scrambled in version 1) when
// the blocks would not be smaller than its bytes; the record gets the method used.
enum : uint32_t {
  CBF_WRITE_STORED = 0,
  CBF_WRITE_LZW = 1,
  CBF_WRITE_SCRAMBLED = 2,
  CBF_WRITE_SMALLEST = 3
};

// Result codes of the writer.
enum : uint32_t {
  CBF_W_OK = 0,
  CBF_W_ERR_CREATE = 1,  // the archive or a source cannot be opened
  CBF_W_ERR_WRITE = 2,   // a write failed
  CBF_W_ERR_READ = 3,    // a source read failed or came up short
  CBF_W_ERR_NAME = 4,    // empty name or longer than 259 characters
  CBF_W_ERR_ARG = 5,     // bad method or version
  CBF_W_ERR_NOMEM = 6
};

// Called after every block of a member with the bytes of the member done so far.
typedef void (*CBF_Progress)(void *context, uint64_t done, uint64_t total);

// Creates (or truncates) the archive; version 0 or 1. Null when the file cannot be
// created, the version is unknown or memory runs out.
CBF_Writer *CBF_WriterCreate(const char *path, uint32_t version, uint64_t stamp);

// Sets the progress callback (null for none).
void CBF_WriterSetProgress(CBF_Writer *w, CBF_Progress progress, void *context);

// Adds a member from memory with the given attributes and last-write time (FILETIME).
uint32_t CBF_WriterAddData(CBF_Writer *w, const char *name, const void *data, uint64_t size,
                           uint32_t method, uint32_t attributes, uint64_t writeTime);

// Adds a member from a file, streamed; attributes and last-write time come from the file.
uint32_t CBF_WriterAddFile(CBF_Writer *w, const char *name, const char *sourcePath,
                           uint32_t method);

// Adds a directory record with the fields as given, without data (for tests that need
// records pointing anywhere, duplicates or unknown methods).
uint32_t CBF_WriterAddRecord(CBF_Writer *w, const char *name, uint64_t dataOffset, uint64_t size,
                             uint32_t method, uint32_t attributes, uint64_t writeTime, uint32_t aux,
                             uint32_t flags);

// Offset at which the next member's data will start.
uint64_t CBF_WriterOffset(const CBF_Writer *w);

// Writes the directory and the header, closes the file and frees the writer (also on
// failure). 0 or a CBF_W_ code. An earlier failure of an add is reported again here.
uint32_t CBF_WriterFinish(CBF_Writer *w);

// Closes and frees the writer without finishing the archive; null is ignored.
void CBF_WriterAbort(CBF_Writer *w);
