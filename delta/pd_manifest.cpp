// pd_manifest.cpp - the patch manifest: entries, the strict parser and the writer.
//
// Entries live in one growing array; names are separate RT_Alloc blocks. Lookups by
// source go through an open-addressed table of entry indexes keyed by the folded name,
// so a manifest of many files is checked in one pass.

#include "pd_manifest.h"

// Turns manifest text into a checked table of entries and back. The parser reads line by line,
// splits entry lines into fields that point into the input, and hands terminated copies to
// PD_ManifestAdd, which applies its own checks, rejects duplicate sources and stores names the
// manifest owns. Adding first makes room and then claims a slot through the same probe that
// lookups use, so folding, hashing and comparing must stay in step. The writer prints entries in
// array order, in the form the parser accepts.
#define PD_TAG "PD  "

// The first count entries own their two names. slots stays null until the first entry is added, so
// code that probes must check for it or call Grow first.
struct PD_Manifest {
  PD_Entry *entries;
  uint32_t count, capacity;
  uint32_t *slots;  // entry index + 1, 0 for free; size a power of two
  // Table size minus one, so 31 for 32 slots; hash & slotMask then always lands inside the table.
  uint32_t slotMask;
};

static const char kHeader[] = "PDMANIFEST 1";

// Makes names equal regardless of ASCII case and slash direction: "data/a" and "DATA\A" fold
// alike. The uint8_t cast keeps bytes above 127 positive where char is signed; they are compared
// unchanged.
static uint32_t Fold(char c) {
  if (c >= 'a' && c <= 'z') return (uint32_t)(c - 'a' + 'A');
  if (c == '/') return '\\';
  return (uint8_t)c;
}

// 32-bit FNV-1a over the folded characters. Hashing the raw ones would send names that SameName
// calls equal to different slots, and duplicates would go unnoticed.
static uint32_t HashName(const char *name) {
  uint32_t h = 2166136261u;
  for (; *name; name++) h = (h ^ Fold(*name)) * 16777619u;
  return h;
}

// The loop stops at the first difference or at the end of a. The final comparison then holds only
// if both strings ended together, so "ab" does not match "abc".
static int SameName(const char *a, const char *b) {
  for (; *a && Fold(*a) == Fold(*b); a++, b++) {
  }
  return Fold(*a) == Fold(*b);
}

// Takes a length because parser fields are not terminated. The caller owns the copy and releases
// it with RT_Free.
static char *CopyName(const char *text, size_t length) {
  char *copy = (char *)RT_Alloc(length + 1, "Manifest name", PD_TAG);
  if (!copy) return nullptr;
  RT_Copy(copy, text, length);
  copy[length] = 0;
  return copy;
}

PD_Manifest *PD_ManifestCreate() {
  return (PD_Manifest *)RT_AllocZero(sizeof(PD_Manifest), "Manifest", PD_TAG);
}

void PD_ManifestFree(PD_Manifest *m) {
  if (!m) return;
  for (uint32_t i = 0; i < m->count; i++) {
    RT_Free(m->entries[i].source);
    RT_Free(m->entries[i].destination);
  }
  RT_Free(m->entries);
  RT_Free(m->slots);
  RT_Free(m);
}

uint32_t PD_ManifestCount(const PD_Manifest *m) { return m ? m->count : 0; }

// The pointer leads into the entries array, which Grow may replace, so it must not be kept across
// a PD_ManifestAdd.
const PD_Entry *PD_ManifestAt(const PD_Manifest *m, uint32_t index) {
  return m && index < m->count ? &m->entries[index] : nullptr;
}

// The slot that holds source, or the free slot where it belongs.
static uint32_t *Slot(const PD_Manifest *m, const char *source) {
  // Linear probing without a bound: it ends because Grow keeps at least half the slots free. The
  // mask wraps the index, so in a table of 32 slot 31 is followed by slot 0.
  for (uint32_t i = HashName(source);; i++) {
    uint32_t *slot = &m->slots[i & m->slotMask];
    if (*slot == 0 || SameName(m->entries[*slot - 1].source, source)) return slot;
  }
}

const PD_Entry *PD_ManifestFind(const PD_Manifest *m, const char *source) {
  if (!m || !source || !m->slots) return nullptr;
  uint32_t slot = *Slot(m, source);
  return slot ? &m->entries[slot - 1] : nullptr;
}

// Room for one more entry, the slot table kept at most half full. 1, or 0 (nothing
// changed) when memory runs out.
static int Grow(PD_Manifest *m) {
  // Capacity goes 16, 32, 64 and so on. The name pointers move with the entries, so the old array
  // is freed without freeing the names.
  if (m->count == m->capacity) {
    uint32_t capacity = m->capacity ? m->capacity * 2 : 16;
    PD_Entry *grown = (PD_Entry *)RT_Alloc(sizeof(PD_Entry) * capacity, "Manifest", PD_TAG);
    if (!grown) return 0;
    RT_Copy(grown, m->entries, sizeof(PD_Entry) * m->count);
    RT_Free(m->entries);
    m->entries = grown;
    m->capacity = capacity;
  }
  // With 32 slots, the 16th entry still fits (16 * 2 = 32); adding the 17th gives 34 and doubles
  // the table to 64.
  if (!m->slots || (m->count + 1) * 2 > m->slotMask + 1) {
    uint32_t size = m->slots ? (m->slotMask + 1) * 2 : 32;
    uint32_t *slots = (uint32_t *)RT_AllocZero(sizeof(uint32_t) * size, "Manifest", PD_TAG);
    // The old table is still in place here, so a failed allocation leaves lookups working.
    if (!slots) return 0;
    RT_Free(m->slots);
    m->slots = slots;
    m->slotMask = size - 1;
    // A new mask changes where names belong, so every index is placed again. Sources are distinct,
    // so each probe ends at a free slot.
    for (uint32_t i = 0; i < m->count; i++) *Slot(m, m->entries[i].source) = i + 1;
  }
  return 1;
}

// A source or destination: 1 to PD_NAME_MAX bytes, none below 32 (so no tab or line
// break) and none 127.
static int NameFits(const char *name, size_t length) {
  if (length == 0 || length > PD_NAME_MAX) return 0;
  for (size_t i = 0; i < length; i++) {
    // Unsigned, so that bytes from 128 up pass; as negative chars they would count as below 32.
    unsigned char c = (unsigned char)name[i];
    if (c < 32 || c == 127) return 0;
  }
  return 1;
}

static int IsZero(const uint8_t *bytes, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (bytes[i]) return 0;
  return 1;
}

// Validates everything before changing anything and copies both names, so the caller keeps
// ownership of its strings. On failure count is unchanged and no entry is added.
uint32_t PD_ManifestAdd(PD_Manifest *m, const PD_Entry *e) {
  if (!m || !e || !e->source || !e->destination) return PD_ERR_ARG;
  size_t sourceLength = RT_StrLen(e->source), destLength = RT_StrLen(e->destination);
  int ok = (e->kind == PD_KIND_WHOLE || e->kind == PD_KIND_DELTA) && e->size <= PD_SIZE_MAX &&
           NameFits(e->source, sourceLength) && NameFits(e->destination, destLength) &&
           m->count < PD_MANIFEST_MAX_ENTRIES;
  // The writer prints "-" for both old fields of a whole file, so nonzero values here would be
  // lost in the text.
  if (ok && e->kind == PD_KIND_WHOLE) ok = e->oldSize == 0 && IsZero(e->oldSha256, RT_SHA256_BYTES);
  if (ok && e->kind == PD_KIND_DELTA) ok = e->oldSize <= PD_SIZE_MAX;
  if (ok && PD_ManifestFind(m, e->source)) ok = 0;
  if (!ok) return PD_ERR_ARG;
  // Must come before Slot is used below, which needs a table with a free slot.
  if (!Grow(m)) return PD_ERR_NOMEM;
  PD_Entry copy = *e;
  copy.source = CopyName(e->source, sourceLength);
  copy.destination = CopyName(e->destination, destLength);
  if (!copy.source || !copy.destination) {
    RT_Free(copy.source);
    RT_Free(copy.destination);
    return PD_ERR_NOMEM;
  }
  // Stored at the old count, while the slot receives the incremented one: the first entry has
  // index 0 and slot value 1, as 0 means free.
  m->entries[m->count] = copy;
  *Slot(m, copy.source) = ++m->count;
  return PD_OK;
}

// ---------------------------------------------------------------------------
// Hex
// ---------------------------------------------------------------------------

void PD_HashToHex(const uint8_t hash[RT_SHA256_BYTES], char hex[2 * RT_SHA256_BYTES + 1]) {
  static const char kDigits[] = "0123456789abcdef";
  for (uint32_t i = 0; i < RT_SHA256_BYTES; i++) {
    hex[2 * i] = kDigits[hash[i] >> 4];
    hex[2 * i + 1] = kDigits[hash[i] & 15];
  }
  hex[2 * RT_SHA256_BYTES] = 0;
}

// Upper-case digits are refused, so a hash has exactly one accepted spelling.
static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Exactly 64 lower-case hex digits in [text, text + length).
static int ParseHash(const char *text, size_t length, uint8_t hash[RT_SHA256_BYTES]) {
  // Checked before any digit is read, since the text may not be terminated.
  if (length != 2 * RT_SHA256_BYTES) return 0;
  for (uint32_t i = 0; i < RT_SHA256_BYTES; i++) {
    int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return 0;
    // "a5" gives 10 << 4 | 5 = 165. A bad digit later in the text leaves the earlier bytes of hash
    // already overwritten.
    hash[i] = (uint8_t)(hi << 4 | lo);
  }
  return 1;
}

int PD_HashFromHex(const char *hex, uint8_t hash[RT_SHA256_BYTES]) {
  return hex && RT_StrLen(hex) == 2 * RT_SHA256_BYTES && ParseHash(hex, 2 * RT_SHA256_BYTES, hash);
}

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

struct Field {
  // Points into the line being parsed and is not terminated, so length must always be used with
  // it.
  const char *text;
  size_t length;
};

static int FieldIs(const Field &f, const char *word) {
  size_t n = RT_StrLen(word);
  if (f.length != n) return 0;
  for (size_t i = 0; i < n; i++)
    if (f.text[i] != word[i]) return 0;
  return 1;
}

// A decimal number without sign or leading zeros, at most max.
static int ParseSize(const Field &f, uint64_t max, uint64_t *value) {
  // 20 digits are enough for any uint64_t. "0" passes, "07" does not.
  if (f.length == 0 || f.length > 20 || (f.length > 1 && f.text[0] == '0')) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < f.length; i++) {
    char c = f.text[i];
    if (c < '0' || c > '9') return 0;
    uint64_t digit = (uint64_t)(c - '0');
    // Tests v * 10 + digit > max without overflowing. With max 100 and v 10, digit 0 gives 10 >
    // 10, which is false, so 100 passes; digit 1 gives 10 > 9, so 101 is refused. max must be at
    // least 9, or the subtraction could wrap.
    if (v > (max - digit) / 10) return 0;
    v = v * 10 + digit;
  }
  *value = v;
  return 1;
}

// Splits a line at tabs into at most cap fields; answers the count, or cap + 1 when
// there are more.
static uint32_t Split(const char *line, size_t length, Field *fields, uint32_t cap) {
  uint32_t n = 0;
  size_t start = 0;
  // Runs one step past the last character so that the end of the line closes the last field.
  // Adjacent tabs give an empty field, and an empty line gives one empty field.
  for (size_t i = 0; i <= length; i++) {
    if (i < length && line[i] != '\t') continue;
    // Stops before writing beyond the array; an eighth field with cap 7 answers 8.
    if (n == cap) return cap + 1;
    fields[n++] = {line + start, i - start};
    start = i + 1;
  }
  return n;
}

static void SetError(char *error, size_t cap, uint32_t line, const char *why) {
  if (!error || cap == 0) return;
  if (line)
    RT_Snprintf(error, cap, "line %u: %s", line, why);
  else
    RT_Snprintf(error, cap, "%s", why);
}

// Parses one entry line into e (names point into the text). Null, or the reason.
static const char *ParseEntry(const char *line, size_t length, PD_Entry *e, Field *source,
                              Field *destination) {
  Field f[7];
  uint32_t n = Split(line, length, f, 7);
  if (n != 7) return "an entry has not exactly 7 fields";
  *e = {};
  if (FieldIs(f[0], "whole"))
    e->kind = PD_KIND_WHOLE;
  else if (FieldIs(f[0], "delta"))
    e->kind = PD_KIND_DELTA;
  else
    return "the kind is neither \"whole\" nor \"delta\"";
  if (!ParseSize(f[1], PD_SIZE_MAX, &e->size)) return "the size is not a decimal number in range";
  if (!ParseHash(f[2].text, f[2].length, e->sha256)) return "the hash is not 64 hex digits";
  if (e->kind == PD_KIND_WHOLE) {
    // The old size and hash stay zero from the reset above, as PD_ManifestAdd demands for a whole
    // file.
    if (!FieldIs(f[3], "-") || !FieldIs(f[4], "-")) return "a whole file has old size or hash";
  } else {
    if (!ParseSize(f[3], PD_SIZE_MAX, &e->oldSize))
      return "the old size is not a decimal number in range";
    if (!ParseHash(f[4].text, f[4].length, e->oldSha256))
      return "the old hash is not 64 hex digits";
  }
  if (!NameFits(f[5].text, f[5].length)) return "the source is empty, too long or not printable";
  if (!NameFits(f[6].text, f[6].length))
    return "the destination is empty, too long or not printable";
  *source = f[5];
  *destination = f[6];
  return nullptr;
}

uint32_t PD_ManifestParse(const uint8_t *data, size_t bytes, PD_Manifest **out, char *error,
                          size_t errorCap) {
  // Cleared before any check, so a caller that passed out finds null after every failure.
  if (out) *out = nullptr;
  if (error && errorCap) error[0] = 0;
  if (!out || (!data && bytes)) return PD_ERR_ARG;
  if (bytes > PD_MANIFEST_MAX_BYTES) {
    SetError(error, errorCap, 0, "the manifest is larger than the limit");
    return PD_ERR_DAMAGED;
  }
  const char *text = (const char *)data;
  PD_Manifest *m = PD_ManifestCreate();
  if (!m) return PD_ERR_NOMEM;
  // Damage is the default outcome; running out of memory in the loop replaces it.
  uint32_t result = PD_ERR_DAMAGED;
  const char *why = nullptr;
  size_t pos = 0;
  uint32_t line = 0;
  uint64_t count = 0;
  int ended = 0;
  while (!why && !ended) {
    if (pos >= bytes) {
      why = line == 0 ? "the manifest is empty" : "the manifest ends before \"end\"";
      break;
    }
    size_t end = pos;
    while (end < bytes && text[end] != '\n') end++;
    if (end == bytes) {
      why = "a line has no line break";
      // Counts the unfinished line, so that the message names it and not the one before.
      line++;
      break;
    }
    const char *l = text + pos;
    size_t length = end - pos;
    pos = end + 1;
    line++;
    Field all = {l, length};
    if (line == 1) {
      // The match is exact, so a carriage return before the line break makes the header fail.
      if (!FieldIs(all, kHeader)) why = "the first line is not \"PDMANIFEST 1\"";
    } else if (line == 2) {
      // The length test comes first so that six characters exist to compare. "count 12" leaves a
      // field of two digits.
      if (length < 6 || !FieldIs({l, 6}, "count ") ||
          !ParseSize({l + 6, length - 6}, PD_MANIFEST_MAX_ENTRIES, &count))
        why = "the second line is not \"count N\" with N in range";
    } else if (line - 3 < count) {
      PD_Entry e;
      Field source, destination;
      why = ParseEntry(l, length, &e, &source, &destination);
      if (why) break;
      // PD_ManifestAdd needs terminated names and makes its own copies, so these are temporary and
      // freed whatever it answers.
      char *s = CopyName(source.text, source.length);
      char *d = CopyName(destination.text, destination.length);
      e.source = s;
      e.destination = d;
      uint32_t added = s && d ? PD_ManifestAdd(m, &e) : PD_ERR_NOMEM;
      RT_Free(s);
      RT_Free(d);
      if (added == PD_ERR_NOMEM) {
        result = PD_ERR_NOMEM;
        why = "out of memory";
      } else if (added != PD_OK) {
        // ParseEntry and the bounded count already cover the other checks in PD_ManifestAdd, so a
        // duplicate source is the remaining cause. Sources that differ just in case or slashes
        // count as duplicates.
        why = "a source is listed twice";
      }
    } else {
      if (!FieldIs(all, "end"))
        why = "fewer or more entries than the count, or no \"end\"";
      else
        ended = 1;
    }
  }
  // pos stands just after the line break of "end", so any further byte, even an empty line, is an
  // error.
  if (!why && pos != bytes) why = "bytes follow \"end\"";
  if (why) {
    SetError(error, errorCap, line, why);
    PD_ManifestFree(m);
    return result;
  }
  *out = m;
  return PD_OK;
}

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

uint32_t PD_ManifestWrite(const PD_Manifest *m, uint8_t **text, size_t *bytes) {
  if (!text || !bytes) return PD_ERR_ARG;
  *text = nullptr;
  *bytes = 0;
  // A null manifest counts as empty and is written as a header, "count 0" and "end"; the loops
  // below then never touch m.
  uint32_t count = PD_ManifestCount(m);
  // Per entry: 5 letters, 2 numbers of at most 20 digits, 2 hashes, 7 separators and
  // the two names.
  size_t cap = 64;
  // The base of 64 covers the fixed text: 13 for the header line, up to 17 for the count line, 4
  // for "end" and a terminator, 35 in all. Changing a line format below means changing this sum
  // too.
  for (uint32_t i = 0; i < count; i++)
    cap += 5 + 2 * 20 + 4 * RT_SHA256_BYTES + 7 + RT_StrLen(m->entries[i].source) +
           RT_StrLen(m->entries[i].destination);
  char *out = (char *)RT_Alloc(cap, "Manifest text", PD_TAG);
  if (!out) return PD_ERR_NOMEM;
  // n is the length so far; each later call starts at out + n, over the previous terminator, with
  // the room that is left.
  size_t n = (size_t)RT_Snprintf(out, cap, "%s\ncount %u\n", kHeader, count);
  for (uint32_t i = 0; i < count; i++) {
    const PD_Entry *e = &m->entries[i];
    char hash[2 * RT_SHA256_BYTES + 1], oldHash[2 * RT_SHA256_BYTES + 1];
    PD_HashToHex(e->sha256, hash);
    if (e->kind == PD_KIND_DELTA) {
      PD_HashToHex(e->oldSha256, oldHash);
      n += (size_t)RT_Snprintf(out + n, cap - n, "delta\t%llu\t%s\t%llu\t%s\t%s\t%s\n",
                               (unsigned long long)e->size, hash, (unsigned long long)e->oldSize,
                               oldHash, e->source, e->destination);
    } else {
      // The two "-" fields keep the count at seven, which ParseEntry requires of both kinds.
      n += (size_t)RT_Snprintf(out + n, cap - n, "whole\t%llu\t%s\t-\t-\t%s\t%s\n",
                               (unsigned long long)e->size, hash, e->source, e->destination);
    }
  }
  n += (size_t)RT_Snprintf(out + n, cap - n, "end\n");
  *text = (uint8_t *)out;
  *bytes = n;
  // The caller now owns the text, an RT_Alloc block.
  return PD_OK;
}
