// pd_delta_make.cpp - making a delta (see pd_delta.h): the studio tools' side.
//
// The new file is planned as pieces in file order. For two CBF archives each stored,
// scrambled or LZW member of the new archive that has an old member of the same name is a
// piece of its own (copied when its stored bytes are unchanged, else delta'd against the
// old member: stored and scrambled members on their plain bytes, LZW members on their
// blocks); everything else (header, directory, new members) is delta'd against the old
// file. Pieces larger than a segment are cut into segments, each against the slice of its
// reference around the same relative place, with a margin for shifted content.
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "cbf.h"
#include "pd_delta.h"

namespace {

const char kMagic[8] = {'P', 'D', 'D', 'E', 'L', 'T', 'A', '1'};
const uint64_t kSmallRaw = 4096;  // raw pieces below this size in an archive get no reference

struct Piece {
  uint64_t newOffset, length;
  bool member;  // false: raw, against the whole old file
  uint64_t oldOffset = 0, oldLength = 0;
  uint8_t flags = 0, refKey = 0, outKey = 0;  // as in the FRAME piece
  bool copy = false;
};

struct Files {
  RT_Handle old = nullptr, neu = nullptr, out = nullptr;
  uint64_t oldSize = 0, newSize = 0;
  ~Files() {
    if (old) RT_FileClose(old);
    if (neu) RT_FileClose(neu);
    if (out) RT_FileClose(out);
  }
};

bool readAt(RT_Handle file, uint64_t offset, uint8_t *p, uint64_t count) {
  if (RT_FileSeek(file, offset) != offset) return false;
  while (count) {
    uint32_t n = count > (1u << 30) ? (1u << 30) : (uint32_t)count;
    if (RT_FileRead(file, p, n, nullptr) != n) return false;
    p += n;
    count -= n;
  }
  return true;
}

bool writeAll(RT_Handle file, const void *data, size_t count) {
  const uint8_t *p = (const uint8_t *)data;
  while (count) {
    uint32_t n = count > (1u << 30) ? (1u << 30) : (uint32_t)count;
    if (RT_FileWrite(file, p, n) != 0) return false;
    p += n;
    count -= n;
  }
  return true;
}

std::string upper(const char *s) {
  std::string u(s);
  for (char &c : u)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return u;
}

struct Member {
  uint64_t offset, stored, size;
  uint32_t method;
  std::string name;
};

// The members of a CBF archive with their stored extents, or false when the file is not a
// sound archive.
bool listMembers(const char *path, RT_Handle file, uint64_t fileSize, std::vector<Member> *out) {
  struct Ctx {
    RT_Handle file;
    uint64_t fileSize;
    std::vector<Member> *out;
  } ctx{file, fileSize, out};
  uint32_t code = CBF_ForEachRecord(
      path,
      [](void *c, const CBF_Record *r) -> uint32_t {
        Ctx *x = (Ctx *)c;
        uint64_t stored;
        if (CBF_StoredLength(x->file, x->fileSize, r, &stored) != 0) return 0;  // left raw
        x->out->push_back(Member{r->dataOffset, stored, r->size, r->method, upper(r->name)});
        return 0;
      },
      &ctx, nullptr);
  return code == 0;
}

// Plans the pieces of the new file.
bool plan(const char *oldPath, const char *newPath, Files &f, bool members,
          std::vector<Piece> *pieces, bool *asMembers) {
  *asMembers = false;
  std::vector<Member> oldM, newM;
  if (members && listMembers(oldPath, f.old, f.oldSize, &oldM) &&
      listMembers(newPath, f.neu, f.newSize, &newM)) {
    *asMembers = true;
    std::unordered_map<std::string, const Member *> byName;
    for (const Member &m : oldM) byName.emplace(m.name, &m);  // the first record counts
    std::sort(newM.begin(), newM.end(),
              [](const Member &a, const Member &b) { return a.offset < b.offset; });
    uint64_t at = 0;
    for (const Member &m : newM) {
      if (m.offset < at || m.stored == 0) continue;  // overlapping or empty: stays raw
      auto it = byName.find(m.name);
      if (it == byName.end()) continue;
      const Member &o = *it->second;
      bool plainNew = m.method == 0 || m.method == 2, plainOld = o.method == 0 || o.method == 2;
      if (plainNew != plainOld) continue;
      if (m.offset > at) pieces->push_back(Piece{at, m.offset - at, false});
      Piece p{m.offset, m.stored, true, o.offset, o.stored};
      if (plainNew) {
        if (o.method == 2) p.flags |= 1, p.refKey = (uint8_t)o.size;
        if (m.method == 2) p.flags |= 2, p.outKey = (uint8_t)m.size;
      }
      pieces->push_back(p);
      at = m.offset + m.stored;
    }
    if (at < f.newSize) pieces->push_back(Piece{at, f.newSize - at, false});
  } else if (f.newSize) {
    pieces->push_back(Piece{0, f.newSize, false});
  }
  return true;
}

struct Maker {
  Files &f;
  const PD_DeltaOptions &opt;
  PD_DeltaStats stats{};
  RT_Sha256State *sha = nullptr;
  ZSTD_CCtx *cctx = nullptr;
  std::vector<uint8_t> ref, neu, frame;
  uint64_t done = 0;
  char *error;
  size_t cap;

  Maker(Files &f_, const PD_DeltaOptions &opt_, char *error_, size_t cap_)
      : f(f_), opt(opt_), error(error_), cap(cap_) {}
  uint32_t fail(uint32_t code, const char *text) {
    if (error && cap) std::snprintf(error, cap, "%s", text);
    return code;
  }
  uint32_t put(const void *data, size_t n) {
    if (!writeAll(f.out, data, n)) return fail(PD_ERR_IO, "writing the delta failed");
    stats.deltaSize += n;
    return PD_OK;
  }

  // Stored bytes of a member unchanged: one COPY piece.
  uint32_t copyPiece(const Piece &p) {
    uint8_t b[17];
    b[0] = 1;
    RT_PutLE64(b + 1, p.oldOffset);
    RT_PutLE64(b + 9, p.length);
    stats.copied++;
    return put(b, sizeof b);
  }

  // One frame: new bytes [at, at + n) of the file, against old bytes [refAt, refAt + refN).
  uint32_t frameOf(uint64_t at, uint64_t n, uint64_t refAt, uint64_t refN, uint8_t flags,
                   uint8_t refKey, uint8_t outKey) {
    neu.resize(n);
    ref.resize(refN);
    if (!readAt(f.neu, at, neu.data(), n) || (refN && !readAt(f.old, refAt, ref.data(), refN)))
      return fail(PD_ERR_IO, "reading the files failed");
    if (RT_Sha256Add(sha, neu.data(), n) != 0) return fail(PD_ERR_NOMEM, "hashing failed");
    if (flags & 2) CBF_Unscramble(neu.data(), (uint32_t)n, outKey);
    if (flags & 1) CBF_Unscramble(ref.data(), (uint32_t)refN, refKey);
    ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
    int windowLog = 10;
    while (windowLog < 30 && ((uint64_t)1 << windowLog) < refN + n) windowLog++;
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, opt.level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
    // High levels without a worker lose the far reference (patches many times larger).
    if (opt.level >= 16) ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 1);
    if (refN && ZSTD_isError(ZSTD_CCtx_refPrefix(cctx, ref.data(), refN)))
      return fail(PD_ERR_NOMEM, "the encoder cannot take the reference");
    frame.resize(ZSTD_compressBound(n));
    size_t z = ZSTD_compress2(cctx, frame.data(), frame.size(), neu.data(), n);
    if (ZSTD_isError(z)) return fail(PD_ERR_NOMEM, ZSTD_getErrorName(z));
    uint8_t b[32];
    b[0] = 2;
    RT_PutLE64(b + 1, refAt);
    RT_PutLE64(b + 9, refN);
    b[17] = flags;
    b[18] = refKey;
    b[19] = outKey;
    RT_PutLE64(b + 20, n);
    RT_PutLE32(b + 28, (uint32_t)z);
    stats.frames++;
    if (uint32_t code = put(b, sizeof b)) return code;
    return put(frame.data(), z);
  }

  // A piece in segments, each against the slice of its reference around the same relative
  // place: [base, base + span) of the old file.
  uint32_t segments(const Piece &p, uint64_t base, uint64_t span, uint64_t relStart,
                    uint64_t relTotal, bool withRef) {
    uint64_t margin = (PD_DELTA_MAX_REF - opt.segment) / 2;
    for (uint64_t off = 0; off < p.length; off += opt.segment) {
      uint64_t n = std::min(opt.segment, p.length - off);
      uint64_t refAt = 0, refN = 0;
      if (withRef && span) {
        uint64_t rel = relStart + off;
        uint64_t centre = relTotal ? (uint64_t)((long double)rel * span / relTotal) : 0;
        uint64_t lo = centre > margin ? centre - margin : 0;
        uint64_t hi = std::min(span, centre + n + margin);
        if (lo >= hi) lo = hi > PD_DELTA_MAX_REF ? hi - PD_DELTA_MAX_REF : 0;
        refAt = base + lo;
        refN = std::min(hi - lo, PD_DELTA_MAX_REF);
      }
      if (uint32_t code = frameOf(p.newOffset + off, n, refAt, refN, p.flags, p.refKey, p.outKey))
        return code;
      done += n;
      if (opt.progress) opt.progress(opt.context, done, f.newSize);
    }
    return PD_OK;
  }

  uint32_t piece(const Piece &p, bool asMembers) {
    if (!p.member) {
      bool withRef = !(asMembers && p.length < kSmallRaw);
      return segments(p, 0, f.oldSize, p.newOffset, f.newSize, withRef);
    }
    if (p.length == p.oldLength && p.length <= 256u << 20) {
      // Unchanged stored bytes are copied as they are.
      ref.resize(p.length);
      neu.resize(p.length);
      if (!readAt(f.old, p.oldOffset, ref.data(), p.length) ||
          !readAt(f.neu, p.newOffset, neu.data(), p.length))
        return fail(PD_ERR_IO, "reading the files failed");
      if (ref == neu) {
        if (RT_Sha256Add(sha, neu.data(), p.length) != 0)
          return fail(PD_ERR_NOMEM, "hashing failed");
        done += p.length;
        return copyPiece(p);
      }
    }
    return segments(p, p.oldOffset, p.oldLength, 0, p.length, true);
  }
};

}  // namespace

void PD_DeltaDefaults(PD_DeltaOptions *options) {
  std::memset(options, 0, sizeof *options);
  options->level = 19;
  options->segment = PD_DELTA_MAX_OUT;
  options->members = 1;
}

uint32_t PD_DeltaMake(const char *oldPath, const char *newPath, const char *deltaPath,
                      const PD_DeltaOptions *options, PD_DeltaStats *stats, char *error,
                      size_t errorCap) {
  PD_DeltaOptions opt;
  if (options)
    opt = *options;
  else
    PD_DeltaDefaults(&opt);
  if (opt.level < 1 || opt.level > ZSTD_maxCLevel() || opt.segment == 0 ||
      opt.segment > PD_DELTA_MAX_OUT) {
    if (error && errorCap) std::snprintf(error, errorCap, "options out of range");
    return PD_ERR_ARG;
  }
  Files f;
  f.old = RT_FileOpen(oldPath, RT_FILE_READ);
  f.neu = RT_FileOpen(newPath, RT_FILE_READ);
  if (!f.old || !f.neu) {
    if (error && errorCap)
      std::snprintf(error, errorCap, "the old or the new file cannot be opened");
    return PD_ERR_IO;
  }
  f.oldSize = RT_FileSize(f.old);
  f.newSize = RT_FileSize(f.neu);
  if (f.oldSize == RT_BAD_POS || f.newSize == RT_BAD_POS || f.oldSize > PD_SIZE_MAX ||
      f.newSize > PD_SIZE_MAX) {
    if (error && errorCap) std::snprintf(error, errorCap, "the file sizes cannot be read");
    return PD_ERR_IO;
  }
  std::vector<Piece> pieces;
  bool asMembers = false;
  plan(oldPath, newPath, f, opt.members != 0, &pieces, &asMembers);
  if (!(f.out = RT_FileCreate(deltaPath))) {
    if (error && errorCap) std::snprintf(error, errorCap, "the delta cannot be created");
    return PD_ERR_IO;
  }
  Maker m(f, opt, error, errorCap);
  m.stats.members = asMembers;
  m.sha = RT_Sha256Begin();
  m.cctx = ZSTD_createCCtx();
  uint8_t header[PD_DELTA_HEADER] = {};
  uint32_t code =
      !m.sha || !m.cctx ? m.fail(PD_ERR_NOMEM, "out of memory") : m.put(header, sizeof header);
  for (size_t i = 0; code == PD_OK && i < pieces.size(); i++) code = m.piece(pieces[i], asMembers);
  uint8_t end = 0;
  if (code == PD_OK) code = m.put(&end, 1);
  if (code == PD_OK) {
    std::memcpy(header, kMagic, 8);
    RT_PutLE64(header + 8, f.oldSize);
    RT_PutLE64(header + 16, f.newSize);
    RT_Sha256State *sha = m.sha;
    m.sha = nullptr;
    if (RT_Sha256End(sha, header + 24) != 0) code = m.fail(PD_ERR_NOMEM, "hashing failed");
    if (code == PD_OK && (RT_FileSeek(f.out, 0) != 0 || !writeAll(f.out, header, sizeof header)))
      code = m.fail(PD_ERR_IO, "writing the delta failed");
  }
  RT_Sha256Abort(m.sha);
  ZSTD_freeCCtx(m.cctx);
  RT_FileClose(f.out);
  f.out = nullptr;
  if (code != PD_OK) RT_FileDelete(deltaPath, 0);
  if (stats) *stats = m.stats;
  return code;
}
