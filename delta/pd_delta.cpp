// pd_delta.cpp - applying a delta (see pd_delta.h): the patcher's side. Memory is bounded
// by the format's limits: one reference slice, one output segment and one frame at a time.
#include "pd_delta.h"

#include <zstd.h>

#include <cstdio>
#include <cstring>

#include "cbf.h"

static const char kMagic[8] = {'P', 'D', 'D', 'E', 'L', 'T', 'A', '1'};
// Ranges copied from the old file go through one buffer of this size: a range of 2.5 MiB leaves in
// steps of 1 MiB, 1 MiB and 0.5 MiB.
static const size_t kCopyChunk = 1u << 20;

// The byte that opens each piece. 16 bytes of fields follow PIECE_COPY, 31 follow PIECE_FRAME and
// none follow PIECE_END.
enum : uint8_t { PIECE_END = 0, PIECE_COPY = 1, PIECE_FRAME = 2 };
enum : uint8_t { FLAG_UNSCRAMBLE_REF = 1, FLAG_SCRAMBLE_OUT = 2 };

// A null buffer or a capacity of 0 means the caller wants no text; a longer text is cut to fit.
static void setError(char *error, size_t cap, const char *text) {
  if (error && cap) std::snprintf(error, cap, "%s", text);
}

// Layout: magic at 0, old size at 8, new size at 16, SHA-256 of the new file at 24. Null result
// pointers are skipped, and nothing is stored unless both sizes pass their limit.
uint32_t PD_DeltaParseHeader(const uint8_t header[PD_DELTA_HEADER], uint64_t *oldSize,
                             uint64_t *newSize, uint8_t newSha256[RT_SHA256_BYTES]) {
  if (std::memcmp(header, kMagic, 8) != 0) return PD_ERR_DELTA_DAMAGED;
  uint64_t o = RT_GetLE64(header + 8), n = RT_GetLE64(header + 16);
  if (o > PD_SIZE_MAX || n > PD_SIZE_MAX) return PD_ERR_DELTA_DAMAGED;
  if (oldSize) *oldSize = o;
  if (newSize) *newSize = n;
  if (newSha256) std::memcpy(newSha256, header + 24, RT_SHA256_BYTES);
  return PD_OK;
}

namespace {

// A buffer that grows to the largest piece seen (bounded by the format's limits).
struct Buffer {
  uint8_t *data = nullptr;
  size_t cap = 0;
  ~Buffer() { RT_Free(data); }
  // Growing frees the old block first, so earlier contents are lost and both blocks are never held
  // at once. After a failed allocation cap is 0, which keeps a later call from trusting the
  // missing block. Asking a fresh buffer for 0 bytes succeeds with data still null.
  bool reserve(size_t bytes) {
    if (bytes <= cap) return true;
    RT_Free(data);
    data = (uint8_t *)RT_Alloc(bytes ? bytes : 1, "delta", "buffer");
    cap = data ? bytes : 0;
    return data != nullptr;
  }
};

// The state of one run over a delta. written never exceeds newSize, because copy and decode check
// the room left before they emit; the three buffers are reused from piece to piece.
struct Applier {
  const PD_DeltaIO *io;
  char *error;
  size_t cap;
  uint64_t newSize = 0, written = 0;
  RT_Sha256State *sha = nullptr;
  Buffer ref, out, frame;

  Applier(const PD_DeltaIO *io_, char *error_, size_t cap_) : io(io_), error(error_), cap(cap_) {}
  uint32_t fail(uint32_t code, const char *text) {
    setError(error, cap, text);
    return code;
  }
  // Both kinds of piece end here, so the hash sees the same bytes in the same order as the new
  // file. written advances only after the write and the hash have succeeded.
  uint32_t emit(const uint8_t *data, size_t count) {
    if (!io->writeNew(io->context, data, count))
      return fail(PD_ERR_IO, "writing the new file failed");
    if (RT_Sha256Add(sha, data, count) != 0) return fail(PD_ERR_NOMEM, "hashing failed");
    written += count;
    return PD_OK;
  }
  uint32_t copy(const uint8_t *p) {
    uint64_t offset = RT_GetLE64(p), length = RT_GetLE64(p + 8);
    // Each subtraction follows the test that keeps it from wrapping, and no sum is formed that
    // could overflow. With an old file of 100 bytes, offset 90 and length 20 fail because 20 > 100
    // - 90.
    if (offset > io->oldSize || length > io->oldSize - offset || length > newSize - written)
      return fail(PD_ERR_DELTA_DAMAGED, "a copied range lies outside the old or the new file");
    if (!out.reserve(kCopyChunk)) return fail(PD_ERR_NOMEM, "out of memory");
    while (length) {
      size_t n = length < kCopyChunk ? (size_t)length : kCopyChunk;
      if (!io->readOld(io->context, offset, out.data, n))
        return fail(PD_ERR_IO, "reading the old file failed");
      if (uint32_t code = emit(out.data, n)) return code;
      offset += n;
      length -= n;
    }
    return PD_OK;
  }
  // Fields by offset: reference offset 0, reference length 8, flags 16, the two keys 17 and 18,
  // output length 19, frame length 27, 31 bytes in all. The compressed frame follows them in the
  // delta.
  uint32_t decode(const uint8_t *p, ZSTD_DCtx *dctx) {
    uint64_t refOffset = RT_GetLE64(p), refLength = RT_GetLE64(p + 8);
    uint8_t flags = p[16], refKey = p[17], outKey = p[18];
    uint64_t outLength = RT_GetLE64(p + 19);
    uint32_t frameLength = RT_GetLE32(p + 27);
    // Everything is checked before any allocation or read depends on it. A reference length of 0
    // is valid and means a frame that decodes by itself; an empty output or frame is refused.
    if ((flags & ~(FLAG_UNSCRAMBLE_REF | FLAG_SCRAMBLE_OUT)) || refLength > PD_DELTA_MAX_REF ||
        refOffset > io->oldSize || refLength > io->oldSize - refOffset ||
        outLength > PD_DELTA_MAX_OUT || outLength > newSize - written || outLength == 0 ||
        frameLength == 0 || frameLength > ZSTD_compressBound((size_t)PD_DELTA_MAX_OUT))
      return fail(PD_ERR_DELTA_DAMAGED, "a frame's fields are out of range");
    if (!frame.reserve(frameLength) || !ref.reserve((size_t)refLength) ||
        !out.reserve((size_t)outLength))
      return fail(PD_ERR_NOMEM, "out of memory");
    if (!io->readDelta(io->context, frame.data, frameLength))
      return fail(PD_ERR_DELTA_DAMAGED, "the delta ends inside a frame");
    // The frame must state exactly the piece's output length and fill all its bytes, so neither
    // trailing data nor a second frame gets through. zstd's unknown-size and error values are huge
    // and fail the same comparison.
    if (ZSTD_getFrameContentSize(frame.data, frameLength) != outLength ||
        ZSTD_findFrameCompressedSize(frame.data, frameLength) != frameLength)
      return fail(PD_ERR_DELTA_DAMAGED, "a frame does not match its piece");
    if (refLength && !io->readOld(io->context, refOffset, ref.data, (size_t)refLength))
      return fail(PD_ERR_IO, "reading the old file failed");
    if (flags & FLAG_UNSCRAMBLE_REF) {
      // The transform does not depend on the position, only on the member's key.
      CBF_Unscramble(ref.data, (uint32_t)refLength, refKey);
    }
    // The context serves all frames. This reset also drops the parameters, so the window limit has
    // to be set again each time; zstd's default limit of 27 would refuse a 2^28 window.
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
    // Frames have windows of at most 2^28 (reference and output); 30 is valid in 32-bit builds too.
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, 30);
    // zstd keeps a pointer to the prefix instead of a copy, and for the next frame only, so ref
    // must stay unchanged until the decompression below is done.
    if (refLength && ZSTD_isError(ZSTD_DCtx_refPrefix(dctx, ref.data, (size_t)refLength)))
      return fail(PD_ERR_NOMEM, "the decoder cannot take the reference");
    size_t got = ZSTD_decompressDCtx(dctx, out.data, (size_t)outLength, frame.data, frameLength);
    if (ZSTD_isError(got) || got != outLength)
      return fail(PD_ERR_DELTA_DAMAGED, "a frame does not decode");
    // Scrambling comes before emit, since the expected hash covers the bytes as they stand in the
    // new file.
    if (flags & FLAG_SCRAMBLE_OUT) CBF_Scramble(out.data, (uint32_t)outLength, outKey);
    return emit(out.data, (size_t)outLength);
  }
};

}  // namespace

// Reads the header, then handles pieces in delta order until the end mark. Output is written
// before the final hash can be compared, so on any error the caller must discard what writeNew
// received.
uint32_t PD_DeltaApply(const PD_DeltaIO *io, char *error, size_t errorCap) {
  Applier a(io, error, errorCap);
  uint8_t header[PD_DELTA_HEADER], expected[RT_SHA256_BYTES], got[RT_SHA256_BYTES];
  uint64_t oldSize;
  if (!io->readDelta(io->context, header, sizeof header) ||
      PD_DeltaParseHeader(header, &oldSize, &a.newSize, expected) != PD_OK)
    return a.fail(PD_ERR_DELTA_DAMAGED, "not a delta");
  if (oldSize != io->oldSize)
    return a.fail(PD_ERR_DELTA_BASE, "the installed file is not the one the delta applies to");
  a.sha = RT_Sha256Begin();
  ZSTD_DCtx *dctx = ZSTD_createDCtx();
  uint32_t code = PD_OK;
  // A failure here only sets code: the loop is skipped and the cleanup below still runs.
  if (!a.sha || !dctx) code = a.fail(PD_ERR_NOMEM, "out of memory");
  while (code == PD_OK) {
    uint8_t kind, fields[31];
    if (!io->readDelta(io->context, &kind, 1)) {
      code = a.fail(PD_ERR_DELTA_DAMAGED, "the delta ends before its end mark");
      break;
    }
    if (kind == PIECE_END) break;
    // 0 marks an unknown kind, as both known kinds have fields.
    size_t need = kind == PIECE_COPY ? 16 : kind == PIECE_FRAME ? 31 : 0;
    if (!need) {
      code = a.fail(PD_ERR_DELTA_DAMAGED, "unknown piece");
      break;
    }
    if (!io->readDelta(io->context, fields, need)) {
      code = a.fail(PD_ERR_DELTA_DAMAGED, "the delta ends inside a piece");
      break;
    }
    code = kind == PIECE_COPY ? a.copy(fields) : a.decode(fields, dctx);
    if (code == PD_OK && io->progress) io->progress(io->context, a.written, a.newSize);
  }
  ZSTD_freeDCtx(dctx);
  // Pieces cannot overshoot the new size, so a difference here means that the end mark came too
  // early.
  if (code == PD_OK && a.written != a.newSize)
    code = a.fail(PD_ERR_DELTA_DAMAGED, "the pieces do not make the whole new file");
  if (code == PD_OK) {
    RT_Sha256State *sha = a.sha;
    // Cleared before the state is ended, so that RT_Sha256Abort below gets a state only when an
    // error left one unfinished.
    a.sha = nullptr;
    if (RT_Sha256End(sha, got) != 0)
      code = a.fail(PD_ERR_NOMEM, "hashing failed");
    else if (std::memcmp(got, expected, RT_SHA256_BYTES) != 0)
      code = a.fail(PD_ERR_DELTA_DAMAGED, "the new file does not have the expected content");
  }
  RT_Sha256Abort(a.sha);
  return code;
}

namespace {
struct FileIO {
  RT_Handle old = nullptr, delta = nullptr, out = nullptr;
};
// Answers 1 only when all count bytes arrived; a short read is a failure. Steps of at most 1 GiB
// keep a 64-bit count within the 32-bit length of RT_FileRead.
int readNext(RT_Handle file, void *buffer, size_t count) {
  uint8_t *p = (uint8_t *)buffer;
  while (count) {
    uint32_t n = count > (1u << 30) ? (1u << 30) : (uint32_t)count;
    if (RT_FileRead(file, p, n, nullptr) != n) return 0;
    p += n;
    count -= n;
  }
  return 1;
}
// Moving the position is harmless to the delta's sequential reads, which use another handle.
int readAt(RT_Handle file, uint64_t offset, void *buffer, size_t count) {
  if (RT_FileSeek(file, offset) != offset) return 0;
  return readNext(file, buffer, count);
}
int writeAll(RT_Handle file, const void *buffer, size_t count) {
  const uint8_t *p = (const uint8_t *)buffer;
  while (count) {
    uint32_t n = count > (1u << 30) ? (1u << 30) : (uint32_t)count;
    if (RT_FileWrite(file, p, n) != 0) return 0;
    p += n;
    count -= n;
  }
  return 1;
}
}  // namespace

// The new file is created only once both inputs are open, so a wrong input path leaves whatever is
// at newPath alone.
uint32_t PD_DeltaApplyFiles(const char *oldPath, const char *deltaPath, const char *newPath,
                            char *error, size_t errorCap) {
  FileIO f;
  f.old = RT_FileOpen(oldPath, RT_FILE_READ);
  f.delta = RT_FileOpen(deltaPath, RT_FILE_READ | RT_FILE_SEQUENTIAL);
  uint32_t code = PD_OK;
  if (!f.old || !f.delta) {
    setError(error, errorCap, "the old file or the delta cannot be opened");
    code = PD_ERR_IO;
  } else if (!(f.out = RT_FileCreate(newPath))) {
    setError(error, errorCap, "the new file cannot be created");
    code = PD_ERR_IO;
  } else {
    // Value-initialised, so progress stays null and PD_DeltaApply skips it. The lambdas capture
    // nothing and reach the handles through context.
    PD_DeltaIO io{};
    io.context = &f;
    io.oldSize = RT_FileSize(f.old);
    io.readOld = [](void *c, uint64_t offset, void *b, size_t n) {
      return readAt(((FileIO *)c)->old, offset, b, n);
    };
    io.readDelta = [](void *c, void *b, size_t n) { return readNext(((FileIO *)c)->delta, b, n); };
    io.writeNew = [](void *c, const void *b, size_t n) {
      return writeAll(((FileIO *)c)->out, b, n);
    };
    code = PD_DeltaApply(&io, error, errorCap);
  }
  if (f.old) RT_FileClose(f.old);
  if (f.delta) RT_FileClose(f.delta);
  if (f.out) {
    RT_FileClose(f.out);
    // A partial or mismatched result is removed, after its handle is closed because some systems
    // refuse to delete an open file.
    if (code != PD_OK) RT_FileDelete(newPath, 0);
  }
  return code;
}
