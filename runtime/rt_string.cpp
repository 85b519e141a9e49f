// rt_string.cpp - ANSI and wide (UTF-16) text helpers: copies, lengths, comparisons,
// case changes, widening/narrowing, decimal parsing, tokenising, comment stripping,
// directory parts and UTF-8 <-> UTF-16.
//
// Every function treats a null source as the empty text. The unbounded copies follow
// the caller-sized-buffer contract of rt.h; the ...LCpy forms never pass their cap.
#include <type_traits>

#include "rt_internal.h"

// Gives the char and char16_t text functions one shared body each through templates, with thin RT_
// wrappers choosing the character type. Conversions between UTF-8 and UTF-16 pass one code point
// at a time from a decoder to BoundedOut, which counts the full length even when nothing can be
// stored. The allocating functions rely on that: they run a conversion once with no buffer to
// measure it, then again to fill the block. RT_TextToWide adds a choice of encoding for each path
// part.
template <typename C>
static uint32_t Len(const C *s) {
  if (!s) return 0;
  uint32_t n = 0;
  while (s[n]) n++;
  return n;
}

template <typename C>
static uint32_t Cpy(C *dst, const C *src) {
  if (!dst) return 0;
  uint32_t n = 0;
  if (src)
    for (; src[n]; n++) dst[n] = src[n];
  dst[n] = 0;
  return n;
}

// Returns the full source length, not the copied one, so a result of cap or more tells the caller
// the text was cut. With cap 4, "abcdef" stores "abc" and returns 6.
template <typename C>
static uint32_t LCpy(C *dst, size_t cap, const C *src) {
  uint32_t len = Len(src);
  if (!dst || cap == 0) return len;
  // One place is kept for the terminator; cap is at least 1 here, so cap - 1 cannot wrap.
  size_t n = len < cap - 1 ? len : cap - 1;
  for (size_t i = 0; i < n; i++) dst[i] = src[i];
  dst[n] = 0;
  return len;
}

// Gives 0 for equal, 1 when a is greater and 2 when b is greater, so the result is no signed order
// as in strcmp. U must be unsigned, or bytes from 0x80 up would sort below ASCII where char is
// signed.
template <typename C, typename U>
static uint32_t Cmp(const C *a, const C *b) {
  static const C empty[1] = {0};
  if (!a) a = empty;
  if (!b) b = empty;
  for (;; a++, b++) {
    U x = (U)*a, y = (U)*b;
    if (x != y) return x > y ? 1 : 2;
    if (!x) return 0;
  }
}

// Folds A to Z only; other letters, accented ones included, compare by their code. Going through
// the unsigned type keeps a negative char from becoming a huge number.
template <typename C>
static uint32_t FoldU(C c) {
  uint32_t u = (uint32_t)(std::make_unsigned_t<C>)c;
  return (u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u;
}

// Unlike Cmp, this gives the usual signs: 1, 0 or -1. A text that is a prefix of the other is the
// smaller, because its terminator meets a nonzero character.
template <typename C>
static int ICmp(const C *a, const C *b) {
  static const C empty[1] = {0};
  if (!a) a = empty;
  if (!b) b = empty;
  for (;; a++, b++) {
    uint32_t x = FoldU(*a), y = FoldU(*b);
    if (x != y) return x > y ? 1 : -1;
    if (!x) return 0;
  }
}

uint32_t RT_StrCpy(char *dst, const char *src) { return Cpy(dst, src); }
uint32_t RT_WStrCpy(char16_t *dst, const char16_t *src) { return Cpy(dst, src); }
uint32_t RT_StrLCpy(char *dst, size_t cap, const char *src) { return LCpy(dst, cap, src); }
uint32_t RT_WStrLCpy(char16_t *dst, size_t cap, const char16_t *src) { return LCpy(dst, cap, src); }
uint32_t RT_StrLen(const char *s) { return Len(s); }
uint32_t RT_WStrLen(const char16_t *s) { return Len(s); }
uint32_t RT_StrCmp(const char *a, const char *b) { return Cmp<char, unsigned char>(a, b); }
uint32_t RT_WStrCmp(const char16_t *a, const char16_t *b) { return Cmp<char16_t, char16_t>(a, b); }
int RT_StrICmp(const char *a, const char *b) { return ICmp(a, b); }
int RT_WStrICmp(const char16_t *a, const char16_t *b) { return ICmp(a, b); }

// Changes the text in place, ASCII letters only, and returns its length.
uint32_t RT_StrUpr(char *s) {
  if (!s) return 0;
  uint32_t n = 0;
  for (; s[n]; n++)
    if (s[n] >= 'a' && s[n] <= 'z') s[n] = (char)(s[n] - 'a' + 'A');
  return n;
}

uint32_t RT_StrLwr(char *s) {
  if (!s) return 0;
  uint32_t n = 0;
  for (; s[n]; n++)
    if (s[n] >= 'A' && s[n] <= 'Z') s[n] = (char)(s[n] - 'A' + 'a');
  return n;
}

uint32_t RT_WStrUprCopy(char16_t *dst, const char16_t *src) {
  if (!dst) return 0;
  uint32_t n = 0;
  if (src)
    for (; src[n]; n++) dst[n] = (src[n] >= u'a' && src[n] <= u'z') ? src[n] - u'a' + u'A' : src[n];
  dst[n] = 0;
  return n;
}

// Maps each byte to the code unit of the same number without consulting a code page. The cast to
// unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
uint32_t RT_AnsiToWide(char16_t *dst, const char *src) {
  if (!dst) return 0;
  uint32_t n = 0;
  if (src)
    for (; src[n]; n++) dst[n] = (char16_t)(unsigned char)src[n];
  dst[n] = 0;
  return n;
}

// Units above 255 have no single-byte form here and become '?'. ToInt also depends on this: a wide
// digit from another script turns into '?' and is refused instead of being cut down to some ASCII
// digit.
static char Narrow(char16_t c) { return c > 255 ? '?' : (char)(unsigned char)c; }

uint32_t RT_WideToAnsi(char *dst, const char16_t *src) {
  if (!dst) return 0;
  uint32_t n = 0;
  if (src)
    for (; src[n]; n++) dst[n] = Narrow(src[n]);
  dst[n] = 0;
  return n;
}

// ---------------------------------------------------------------------------
// Decimal parsing: "-"? digits*, 32-bit wrap-around, anything else is code 5.
// ---------------------------------------------------------------------------
template <typename C, typename N>
static uint32_t ToInt(int32_t *result, const C *text, N narrow) {
  if (!result) return RT_ERR_ARG;
  // Unsigned arithmetic makes overflow wrap with a defined result: "4294967295" ends up as -1.
  uint32_t v = 0;
  int neg = 0;
  if (text) {
    const C *p = text;
    if (narrow(*p) == '-') {
      neg = 1;
      p++;
    }
    for (; *p; p++) {
      char c = narrow(*p);
      // Leaves *result untouched, so the caller's earlier value survives a bad text. Spaces and a
      // leading '+' land here too.
      if (c < '0' || c > '9') return RT_ERR_ARG;
      v = v * 10u + (uint32_t)(c - '0');
    }
  }
  // A null text, an empty one and a lone "-" all arrive with v at 0 and succeed with the value 0.
  if (neg) v = 0u - v;
  *result = (int32_t)v;
  return RT_OK;
}

uint32_t RT_StrToInt(int32_t *result, const char *text) {
  return ToInt(result, text, [](char c) { return c; });
}

uint32_t RT_WStrToInt(int32_t *result, const char16_t *text) { return ToInt(result, text, Narrow); }

// ---------------------------------------------------------------------------
// Tokens: runs of separators become one 0; the result is double-terminated when it
// does not end with a token (so "" and "..." give two 0 bytes).
// ---------------------------------------------------------------------------
uint32_t RT_StrTok(char *dst, const char *src, const char *separators) {
  // dst needs the source length plus one, and at least two characters. With separator ',' the text
  // ",a,,b" becomes a 0 b 0 and the count is 2. Null separators make a nonempty text one token.
  if (!dst) return 0;
  uint32_t count = 0, o = 0;
  int inToken = 0;
  if (src) {
    for (; *src; src++) {
      int sep = 0;
      if (separators)
        for (const char *s = separators; *s; s++)
          if (*s == *src) {
            sep = 1;
            break;
          }
      if (sep) {
        // Only the first separator after a token writes a 0, so leading and repeated separators
        // leave no empty tokens.
        if (inToken) dst[o++] = 0;
        inToken = 0;
      } else {
        if (!inToken) count++;
        inToken = 1;
        dst[o++] = *src;
      }
    }
  }
  dst[o++] = 0;
  // With no token at all nothing has written the first 0 of the pair, so the second is added here.
  // After "a," the separator has already supplied one.
  if (!inToken && count == 0) dst[o] = 0;
  return count;
}

// ---------------------------------------------------------------------------
// Comment stripping of one wide line; *inComment carries "/* ... */" across lines.
// ---------------------------------------------------------------------------
uint32_t RT_WStripComments(char16_t *dst, const char16_t *src, uint8_t *inComment) {
  if (!dst) return 0;
  uint8_t local = 0;
  // Without a caller's flag the state lives for this one call, so an open comment ends with the
  // line.
  uint8_t *state = inComment ? inComment : &local;
  uint32_t o = 0;
  if (src) {
    while (*src) {
      if (*state) {
        if (src[0] == u'*' && src[1] == u'/') {
          *state = 0;
          src += 2;
        } else {
          src++;
        }
      } else if (src[0] == u'/' && src[1] == u'/') {
        // Reached only outside a block comment, so "//" within one does not end the line.
        break;
      } else if (src[0] == u'/' && src[1] == u'*') {
        *state = 1;
        src += 2;
      } else {
        dst[o++] = *src++;
      }
    }
  }
  dst[o] = 0;
  // The result is a byte count without the terminator, unlike the character counts returned
  // elsewhere here.
  return o * 2;
}

// Keeps everything through the last backslash: "C:\a\b.txt" gives "C:\a\" and 5. A forward slash
// is not a separator here, and a path without a backslash gives the empty text.
template <typename C>
static uint32_t GetDir(C *dst, const C *path) {
  if (!dst) return 0;
  uint32_t len = Len(path), cut = 0;
  for (uint32_t i = 0; i < len; i++)
    if (path[i] == (C)'\\') cut = i + 1;
  for (uint32_t i = 0; i < cut; i++) dst[i] = path[i];
  dst[cut] = 0;
  return cut;
}

uint32_t RT_GetDir(char *dst, const char *path) { return GetDir(dst, path); }
uint32_t RT_WGetDir(char16_t *dst, const char16_t *path) { return GetDir(dst, path); }

// ---------------------------------------------------------------------------
// UTF-8 <-> UTF-16. Each malformed sequence becomes one U+FFFD. A code point is
// written whole or not at all; once one does not fit, nothing more is written.
// ---------------------------------------------------------------------------
template <typename C>
struct BoundedOut {
  C *dst;
  // n counts every unit offered, written only those stored; they differ once the buffer is full.
  size_t cap, n = 0, written = 0;
  bool room;
  BoundedOut(C *d, size_t c) : dst(d), cap(c), room(d && c) {}
  void put(const C *u, size_t k) {
    // The strict comparison reserves a place for the terminator: with cap 4 and 2 units written,
    // one more fits but a pair does not.
    if (room && written + k < cap) {
      for (size_t i = 0; i < k; i++) dst[written + i] = u[i];
      written += k;
    } else {
      // Stays off for good, or a later, shorter code point could slip in behind the one dropped
      // and leave a gap in the text.
      room = false;
    }
    n += k;
  }
  // Returns the length needed without the terminator, even when the output was cut or there is no
  // buffer.
  uint32_t finish() {
    if (dst && cap) dst[written] = 0;
    return (uint32_t)n;
  }
};

// Decodes one code point and moves s past it by at least one byte, so callers' loops make
// progress. E2 82 AC gives 2, then 0x82, then 0x20AC. *s must not be the terminator, which would
// be stepped over as well.
static uint32_t Utf8Decode(const unsigned char *&s) {
  uint32_t c = *s, cp;
  int more;
  if (c < 0x80) {
    s++;
    return c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    cp = c & 0x1F;
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    cp = c & 0x0F;
    more = 2;
  } else if (c >= 0xF0 && c <= 0xF4) {
    cp = c & 0x07;
    more = 3;
  } else {
    s++;
    return 0xFFFD;
  }
  int i = 1;
  for (; i <= more; i++) {
    // The terminator is no continuation byte, so a sequence cut off by the end of the text stops
    // here without reading beyond it.
    if ((s[i] & 0xC0) != 0x80) break;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (i <= more) {
    s += i;  // the lead byte and the continuation bytes seen
    return 0xFFFD;
  }
  s += more + 1;
  // Refuses values that fit a shorter form, such as E0 80 80 for 0, and surrogates. The bytes are
  // already consumed, so the whole sequence yields a single replacement.
  if (more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0xFFFD;
  if (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return 0xFFFD;
  return cp;
}

// One code point as UTF-16: a surrogate pair above U+FFFF.
static void PutUtf16(BoundedOut<char16_t> &out, uint32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600: the upper ten bits 0x3D give D83D and the lower ten 0x200 give DE00.
    cp -= 0x10000;
    char16_t pair[2] = {(char16_t)(0xD800 + (cp >> 10)), (char16_t)(0xDC00 + (cp & 0x3FF))};
    out.put(pair, 2);
  } else {
    char16_t u = (char16_t)cp;
    out.put(&u, 1);
  }
}

uint32_t RT_Utf8ToUtf16(char16_t *dst, size_t cap, const char *src) {
  BoundedOut<char16_t> out(dst, cap);
  const unsigned char *s = (const unsigned char *)(src ? src : "");
  while (*s) PutUtf16(out, Utf8Decode(s));
  return out.finish();
}

uint32_t RT_Utf16ToUtf8(char *dst, size_t cap, const char16_t *src) {
  BoundedOut<char> out(dst, cap);
  if (src) {
    for (; *src; src++) {
      uint32_t c = *src;
      // Looking at src[1] is within the text because *src is not 0; at the end it sees the
      // terminator, which is no low surrogate.
      if (c >= 0xD800 && c <= 0xDBFF && src[1] >= 0xDC00 && src[1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (src[1] - 0xDC00);
        src++;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        // A surrogate without its partner has no valid UTF-8 form, so U+FFFD takes its place.
        c = 0xFFFD;
      }
      char b[4];
      size_t k;
      if (c < 0x80) {
        b[0] = (char)c;
        k = 1;
      } else if (c < 0x800) {
        b[0] = (char)(0xC0 | (c >> 6));
        b[1] = (char)(0x80 | (c & 0x3F));
        k = 2;
      } else if (c < 0x10000) {
        b[0] = (char)(0xE0 | (c >> 12));
        b[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[2] = (char)(0x80 | (c & 0x3F));
        k = 3;
      } else {
        b[0] = (char)(0xF0 | (c >> 18));
        b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[3] = (char)(0x80 | (c & 0x3F));
        k = 4;
      }
      out.put(b, k);
    }
  }
  return out.finish();
}

// 1 when the bytes [s, end) are valid UTF-8; end is a separator or the terminator, which
// no sequence crosses.
static int IsUtf8Part(const unsigned char *s, const unsigned char *end) {
  while (s < end) {
    if (*s < 0x80) {
      s++;
      continue;
    }
    // Strict decoding: no overlong forms, no surrogates, nothing above U+10FFFF.
    const unsigned char *at = s;
    uint32_t cp = Utf8Decode(s);
    // Utf8Decode also returns U+FFFD for text that really holds that character, so the source
    // bytes EF BF BD tell it from an error.
    if (cp == 0xFFFD && !(at[0] == 0xEF && at[1] == 0xBF && at[2] == 0xBD)) return 0;
  }
  return 1;
}

// Null, empty and pure ASCII texts count as valid.
int RT_IsUtf8(const char *text) {
  const unsigned char *s = (const unsigned char *)(text ? text : "");
  const unsigned char *end = s;
  while (*end) end++;
  return IsUtf8Part(s, end);
}

// The caller releases the result with RT_Free. Null comes back for a null text and when memory
// runs out.
char *RT_WideToTextAlloc(const char16_t *text) {
  if (!text) return nullptr;
  uint32_t n = RT_Utf16ToUtf8(nullptr, 0, text);
  char *s = (char *)RT_Alloc((size_t)n + 1, "UTF-8 text", "RT  ");
  if (s) RT_Utf16ToUtf8(s, (size_t)n + 1, text);
  return s;
}

uint32_t RT_TextToWide(char16_t *dst, size_t cap, const char *src) {
  // A wholly valid text needs no splitting; a null source also goes this way and gives the empty
  // text.
  if (!src || RT_IsUtf8(src)) return RT_Utf8ToUtf16(dst, cap, src);
  // A path may join UTF-8 names (a folder the system answered) and names of an older
  // archive in the ANSI code page: each name between separators is read in its own way.
  BoundedOut<char16_t> out(dst, cap);
  const unsigned char *part = (const unsigned char *)src;
  for (const unsigned char *p = part;; p++) {
    // Parts end at either slash or at the terminator, so the last name is handled by the same code
    // as the others.
    if (*p != '\\' && *p != '/' && *p) continue;
    if (IsUtf8Part(part, p)) {
      for (const unsigned char *s = part; s < p;) PutUtf16(out, Utf8Decode(s));
    } else if (p > part) {
      size_t n = (size_t)(p - part);
      // The first call has no buffer and asks for the number of units; the second, below, fills w.
      uint32_t units = RT_OsAnsiToWide((const char *)part, n, nullptr, 0);
      char16_t small[260];
      // Names up to 260 units use the stack; only longer ones are allocated and later freed.
      char16_t *w = units <= 260 ? small
                                 : (char16_t *)RT_Alloc((size_t)units * sizeof(char16_t),
                                                        "Wide text", "RT  ");
      if (w) {
        RT_OsAnsiToWide((const char *)part, n, w, units);
        for (uint32_t i = 0; i < units; i++) out.put(w + i, 1);
        if (w != small) RT_Free(w);
      } else {
        // Out of memory: a '?' that no file name may hold, so the call fails cleanly.
        const char16_t q = u'?';
        out.put(&q, 1);
      }
    }
    if (!*p) break;
    // Separators are copied as they stand; forward slashes are not turned into backslashes.
    char16_t sep = (char16_t)*p;
    out.put(&sep, 1);
    part = p + 1;
  }
  return out.finish();
}

char16_t *RT_TextToWideAlloc(const char *text) {
  if (!text) return nullptr;
  uint32_t n = RT_TextToWide(nullptr, 0, text);
  char16_t *w = (char16_t *)RT_Alloc(((size_t)n + 1) * sizeof(char16_t), "Wide text", "RT  ");
  if (w) RT_TextToWide(w, (size_t)n + 1, text);
  return w;
}
