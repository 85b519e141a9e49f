// cbf_write.cpp - the CBF archive writer.
#include "cbf_write.h"

#include <cstring>

#include "cbf_format.h"
#include "lzw.h"
#include "rt.h"

// Streams members into an archive front to back while collecting their records in memory. Creation
// reserves the header's place with zeros, an add appends data and then its record, and finishing
// writes the records behind the data and the real header last. Writes go wherever the file stands,
// so its position must stay equal to offset. The first failure is remembered and keeps the archive
// from being finished. The writer owns the file and its three buffers.
struct CBF_Writer {
  RT_Handle file;
  uint32_t version;
  uint64_t stamp;
  uint64_t offset;  // end of the data written so far
  uint64_t end;     // furthest byte written (a member rewritten stored leaves a tail)
  uint32_t count;
  uint8_t *dir;  // directory records as they will be written
  size_t dirUsed, dirCapacity;
  uint32_t failure;  // first failure of an add
  CBF_Progress progress;
  void *progressContext;
  uint8_t *block, *packed;  // work buffers
};

namespace {

constexpr uint32_t kChunk = LZW_MAX_BLOCK;

uint32_t fail(CBF_Writer *w, uint32_t code) {
  if (!w->failure) w->failure = code;
  return code;
}

// Moves offset along with the file position; end only grows, so after a rewind it still marks the
// longer first attempt.
uint32_t put(CBF_Writer *w, const void *data, uint32_t bytes) {
  if (bytes && RT_FileWrite(w->file, data, bytes) != RT_OK) return fail(w, CBF_W_ERR_WRITE);
  w->offset += bytes;
  if (w->offset > w->end) w->end = w->offset;
  return CBF_W_OK;
}

// A record takes 40 bytes of fixed fields, the name and its terminator, plus a 2-byte length in
// version 1: "a.txt" gives a body of 46 and a record of 48 bytes.
uint32_t appendRecord(CBF_Writer *w, const char *name, uint64_t dataOffset, uint64_t size,
                      uint32_t method, uint32_t attributes, uint64_t writeTime, uint32_t aux,
                      uint32_t flags) {
  uint32_t n = RT_StrLen(name);
  uint32_t body = CBF_R_FIXED + n + 1;
  size_t need = w->dirUsed + CBF_V1_LENGTH + body;
  if (need > w->dirCapacity) {
    size_t cap = w->dirCapacity ? w->dirCapacity * 2 : 65536;
    while (cap < need) cap *= 2;
    // The old buffer is released only after the copy, so running out of memory leaves the earlier
    // records intact.
    uint8_t *d = (uint8_t *)RT_Alloc(cap, "Directory", "CBFW");
    if (!d) return fail(w, CBF_W_ERR_NOMEM);
    if (w->dirUsed) memcpy(d, w->dir, w->dirUsed);
    RT_Free(w->dir);
    w->dir = d;
    w->dirCapacity = cap;
  }
  uint8_t *r = w->dir + w->dirUsed;
  if (w->version == 1) {
    // checkName limits names to 259 characters, so the body is at most 300 and fits 16 bits.
    RT_PutLE16(r, (uint16_t)body);
    r += CBF_V1_LENGTH;
  }
  RT_PutLE64(r + CBF_R_DATA_OFFSET, dataOffset);
  RT_PutLE32(r + CBF_R_ATTRIBUTES, attributes);
  RT_PutLE64(r + CBF_R_WRITE_TIME, writeTime);
  RT_PutLE64(r + CBF_R_SIZE, size);
  RT_PutLE32(r + CBF_R_AUX, aux);
  RT_PutLE32(r + CBF_R_METHOD, method);
  RT_PutLE32(r + CBF_R_FLAGS, flags);
  memcpy(r + CBF_R_NAME, name, n + 1);
  // Scrambling comes last because each key derives from the stored byte before it; the length
  // stays plain since the reader needs it for the first key.
  if (w->version == 1) CBF_ScrambleRecord(r, body);
  w->dirUsed += (w->version == 1 ? CBF_V1_LENGTH : 0) + body;
  w->count++;
  return CBF_W_OK;
}

uint32_t checkName(const char *name) {
  uint32_t n = RT_StrLen(name);
  return (n == 0 || n > 259) ? CBF_W_ERR_NAME : CBF_W_OK;
}

// Writes one chunk of a member's data by its method.
uint32_t putChunk(CBF_Writer *w, uint8_t *chunk, uint32_t n, uint32_t method, uint64_t size) {
  // Scrambles in place, so chunk must be a buffer the writer may overwrite, not the caller's data.
  // size is the whole member's, because its low byte is the key the reader will use.
  if (method == CBF_WRITE_SCRAMBLED) {
    CBF_ScrambleData(chunk, n, size);
    return put(w, chunk, n);
  }
  if (method == CBF_WRITE_STORED) return put(w, chunk, n);
  size_t p = LZW_Encode(chunk, n, w->packed + CBF_BLOCK_HEADER, LZW_EncodeBound(kChunk));
  if (p == 0) return fail(w, CBF_W_ERR_NOMEM);
  RT_PutLE32(w->packed + CBF_B_MAGIC, CBF_BLOCK_MAGIC);
  RT_PutLE32(w->packed + CBF_B_PACKED, (uint32_t)p);
  RT_PutLE32(w->packed + CBF_B_UNPACKED, n);
  return put(w, w->packed, (uint32_t)(CBF_BLOCK_HEADER + p));
}

// Chooses how the data is written, not what the record says: a version-1 stored member is
// scrambled, yet its record keeps method 0.
uint32_t effectiveMethod(const CBF_Writer *w, uint32_t method) {
  if (method == CBF_WRITE_SMALLEST) return CBF_WRITE_LZW;
  return (w->version == 1 && method == CBF_WRITE_STORED) ? CBF_WRITE_SCRAMBLED : method;
}

// A member written with CBF_WRITE_SMALLEST whose LZW blocks are not smaller than its
// bytes is written again stored over the same place.
bool needsStoring(const CBF_Writer *w, uint32_t method, uint64_t start, uint64_t size) {
  // Equal size counts as no gain: 1000 bytes that take 1000 or more with block headers are stored.
  // An empty member would otherwise compare 0 >= 0 and get a needless second pass.
  return method == CBF_WRITE_SMALLEST && w->offset - start >= size && size > 0;
}

uint32_t rewind(CBF_Writer *w, uint64_t start) {
  if (RT_FileSeek(w->file, start) != start) return fail(w, CBF_W_ERR_WRITE);
  w->offset = start;
  return CBF_W_OK;
}

}  // namespace

CBF_Writer *CBF_WriterCreate(const char *path, uint32_t version, uint64_t stamp) {
  if (version > 1) return nullptr;
  CBF_Writer *w = (CBF_Writer *)RT_AllocZero(sizeof(CBF_Writer), "CBF writer", "CBFW");
  if (!w) return nullptr;
  w->block = (uint8_t *)RT_Alloc(kChunk, "Writer block", "CBFW");
  w->packed =
      (uint8_t *)RT_Alloc(CBF_BLOCK_HEADER + LZW_EncodeBound(kChunk), "Writer packed", "CBFW");
  // The file is created only once both buffers exist, so running out of memory does not truncate
  // an existing archive.
  w->file = (w->block && w->packed) ? RT_FileCreate(path) : nullptr;
  if (!w->file) {
    CBF_WriterAbort(w);
    return nullptr;
  }
  w->version = version;
  w->stamp = stamp;
  // Until finishing replaces these zeros, the magic is missing and the reader refuses the file.
  // The first member starts at offset 52.
  uint8_t header[CBF_HEADER_SIZE] = {};
  if (put(w, header, CBF_HEADER_SIZE) != CBF_W_OK) {
    CBF_WriterAbort(w);
    return nullptr;
  }
  return w;
}

void CBF_WriterSetProgress(CBF_Writer *w, CBF_Progress progress, void *context) {
  w->progress = progress;
  w->progressContext = context;
}

uint64_t CBF_WriterOffset(const CBF_Writer *w) { return w->offset; }

uint32_t CBF_WriterAddRecord(CBF_Writer *w, const char *name, uint64_t dataOffset, uint64_t size,
                             uint32_t method, uint32_t attributes, uint64_t writeTime, uint32_t aux,
                             uint32_t flags) {
  if (checkName(name)) return fail(w, CBF_W_ERR_NAME);
  return appendRecord(w, name, dataOffset, size, method, attributes, writeTime, aux, flags);
}

uint32_t CBF_WriterAddData(CBF_Writer *w, const char *name, const void *data, uint64_t size,
                           uint32_t method, uint32_t attributes, uint64_t writeTime) {
  if (checkName(name)) return fail(w, CBF_W_ERR_NAME);
  if (method > CBF_WRITE_SMALLEST) return fail(w, CBF_W_ERR_ARG);
  uint64_t start = w->offset;
  const uint8_t *src = (const uint8_t *)data;
  // Runs at most twice: the second pass has method stored, for which needsStoring is false.
  for (int pass = 0;; pass++) {
    const uint32_t dataMethod = effectiveMethod(w, method);
    for (uint64_t done = 0; done < size;) {
      uint32_t n = (uint32_t)((size - done) < kChunk ? (size - done) : kChunk);
      memcpy(w->block, src + done, n);
      if (uint32_t code = putChunk(w, w->block, n, dataMethod, size)) return code;
      done += n;
      // A second pass stays silent, so the reported count does not fall back.
      if (w->progress && pass == 0) w->progress(w->progressContext, done, size);
    }
    if (!needsStoring(w, method, start, size)) break;
    if (uint32_t code = rewind(w, start)) return code;
    method = CBF_WRITE_STORED;
  }
  // If smallest is still set here, the LZW blocks won or the member is empty and has no blocks;
  // the record must name a real method.
  if (method == CBF_WRITE_SMALLEST) method = size ? CBF_WRITE_LZW : CBF_WRITE_STORED;
  return appendRecord(w, name, start, size, method, attributes, writeTime, 0, 0);
}

uint32_t CBF_WriterAddFile(CBF_Writer *w, const char *name, const char *sourcePath,
                           uint32_t method) {
  if (checkName(name)) return fail(w, CBF_W_ERR_NAME);
  if (method > CBF_WRITE_SMALLEST) return fail(w, CBF_W_ERR_ARG);
  RT_Handle src = RT_FileOpen(sourcePath, RT_FILE_READ | RT_FILE_SEQUENTIAL);
  if (!src) return fail(w, CBF_W_ERR_CREATE);
  uint64_t size = RT_FileSize(src);
  uint64_t writeTime = RT_FileGetTime(src);
  uint32_t attributes = RT_GetAttributes(sourcePath);
  if (attributes == RT_ATTR_INVALID) attributes = RT_ATTR_ARCHIVE;
  uint32_t code = size == RT_BAD_POS ? fail(w, CBF_W_ERR_READ) : CBF_W_OK;
  uint64_t start = w->offset;
  for (int pass = 0; code == CBF_W_OK; pass++) {
    const uint32_t dataMethod = effectiveMethod(w, method);
    for (uint64_t done = 0; code == CBF_W_OK && done < size;) {
      uint32_t n = (uint32_t)((size - done) < kChunk ? (size - done) : kChunk);
      // The size was taken once at the start, so a source that shrinks meanwhile fails here
      // instead of yielding a short member.
      if (RT_FileRead(src, w->block, n, nullptr) != n) {
        code = fail(w, CBF_W_ERR_READ);
        break;
      }
      code = putChunk(w, w->block, n, dataMethod, size);
      done += n;
      if (w->progress && pass == 0) w->progress(w->progressContext, done, size);
    }
    if (code || !needsStoring(w, method, start, size)) break;
    code = rewind(w, start);
    // The source must return to its first byte too, since the second pass reads it again.
    if (!code && RT_FileSeek(src, 0) != 0) code = fail(w, CBF_W_ERR_READ);
    method = CBF_WRITE_STORED;
  }
  RT_FileClose(src);
  if (code) return code;
  if (method == CBF_WRITE_SMALLEST) method = size ? CBF_WRITE_LZW : CBF_WRITE_STORED;
  return appendRecord(w, name, start, size, method, attributes, writeTime, 0, 0);
}

uint32_t CBF_WriterFinish(CBF_Writer *w) {
  uint32_t code = w->failure;
  uint64_t dirOffset = w->offset;
  if (!code && w->dirUsed > 0xFFFFFFFFu) code = CBF_W_ERR_ARG;
  if (!code) code = put(w, w->dir, (uint32_t)w->dirUsed);
  // A member rewritten stored may have left bytes past the end.
  if (!code && w->end > w->offset && RT_FileTruncate(w->file) != RT_OK) code = CBF_W_ERR_WRITE;
  // The header goes last because its size field must equal the final file length: 52 + 1000 data
  // bytes + a 46-byte directory give 1098.
  if (!code) {
    uint8_t h[CBF_HEADER_SIZE] = {};
    RT_PutLE32(h + CBF_H_MAGIC, CBF_MAGIC);
    RT_PutLE32(h + CBF_H_VERSION, w->version ? CBF_VERSION_1 : CBF_VERSION_0);
    RT_PutLE64(h + CBF_H_SIZE, w->offset);
    RT_PutLE32(h + CBF_H_COUNT, w->count);
    RT_PutLE64(h + CBF_H_DIR_OFFSET, dirOffset);
    RT_PutLE32(h + CBF_H_DIR_SIZE, (uint32_t)w->dirUsed);
    RT_PutLE64(h + CBF_H_STAMP, w->stamp);
    if (RT_FileSeek(w->file, 0) != 0 || RT_FileWrite(w->file, h, CBF_HEADER_SIZE) != RT_OK)
      code = CBF_W_ERR_WRITE;
  }
  if (RT_FileClose(w->file) != RT_OK && !code) code = CBF_W_ERR_WRITE;
  // Cleared so that the abort below does not close the file twice.
  w->file = nullptr;
  CBF_WriterAbort(w);
  return code;
}

// Also cleans up a half-built writer, whose zeroed fields mark what was not yet acquired. The file
// itself stays on disk.
void CBF_WriterAbort(CBF_Writer *w) {
  if (!w) return;
  if (w->file) RT_FileClose(w->file);
  RT_Free(w->dir);
  RT_Free(w->block);
  RT_Free(w->packed);
  RT_Free(w);
}
