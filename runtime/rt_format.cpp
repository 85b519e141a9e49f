// rt_format.cpp - printf-style formatting for ANSI and wide (char16_t) texts.
//
// One formatter serves both widths so that both builds format identically: Windows'
// conventions (%s is the text of the function's own width, %hs/%S and %ls/%ws pick a
// width, %p prints all digits in upper case) and Windows' length modifiers (I, I32,
// I64) beside the C ones. Floating-point conversions are handed to the C library one
// at a time. %n is not supported (it is printed as it stands).
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "rt_internal.h"

namespace {

// Bounded sink that goes on counting after the buffer is full, so n ends as the length of the
// whole result. With cap 4, "hello" is stored as "hel" plus a terminator and counted as 5. A null
// dst just measures.
template <typename C>
struct Out {
  C *dst;
  size_t cap;
  size_t n = 0;
  void put(C c) {
    // The last unit is kept free for the terminator that finish writes; with cap 0 nothing is
    // stored.
    if (dst && n + 1 < cap) dst[n] = c;
    n++;
  }
  void fill(C c, int count) {
    for (int i = 0; i < count; i++) put(c);
  }
  int finish() {
    // When the text was cut, n has run past the buffer, so the terminator goes into its last unit.
    if (dst && cap) dst[n < cap ? n : cap - 1] = 0;
    return n > (size_t)INT_MAX ? INT_MAX : (int)n;
  }
};

enum Len { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_Z, LEN_J, LEN_T, LEN_I32, LEN_LD };

// A prec of -1 means none was given, which differs from 0: "%d" prints a zero value as "0", "%.0d"
// prints nothing for it.
struct Conversion {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = 0, prec = -1;
  Len len = LEN_NONE;
};

template <typename C>
C Conv(char16_t c) {
  if constexpr (sizeof(C) == 1)
    return c > 255 ? '?' : (char)(unsigned char)c;
  else
    return c;
}

// The step through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
template <typename C>
C ConvA(char c) {
  if constexpr (sizeof(C) == 1)
    return c;
  else
    return (char16_t)(unsigned char)c;
}

// 1 when the text is ASCII only (no decoding needed).
inline bool IsAscii(const char *s) {
  for (; *s; s++)
    if ((unsigned char)*s >= 0x80) return false;
  return true;
}

// Writes a text of either width with width/precision applied.
template <typename C, typename S>
void PutText(Out<C> &out, const S *s, const Conversion &sp) {
  static const S nullText[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (!s) s = nullText;
  if constexpr (sizeof(S) == 1 && sizeof(C) == 2) {
    // A program text (UTF-8) in a wide result is decoded; other bytes are widened.
    if (sp.prec < 0 && !IsAscii(s) && RT_IsUtf8(s)) {
      // The first call measures and the second fills. With a precision this branch is skipped, so
      // the precision counts source bytes, not decoded units.
      uint32_t units = RT_Utf8ToUtf16(nullptr, 0, s);
      char16_t *w =
          (char16_t *)RT_Alloc(((size_t)units + 1) * sizeof(char16_t), "Format text", "RT  ");
      // If the allocation fails, control falls through to the loop below, which widens byte by
      // byte.
      if (w) {
        RT_Utf8ToUtf16(w, (size_t)units + 1, s);
        // This call has a 16-bit source, so it can't come back into the decoding branch, and the
        // width is measured in UTF-16 units.
        PutText(out, w, sp);
        RT_Free(w);
        return;
      }
    }
  }
  int len = 0;
  while (s[len] && (sp.prec < 0 || len < sp.prec)) len++;
  if (!sp.left && sp.width > len) out.fill((C)' ', sp.width - len);
  for (int i = 0; i < len; i++) {
    if constexpr (sizeof(S) == 1)
      out.put(ConvA<C>(s[i]));
    else
      out.put(Conv<C>(s[i]));
  }
  if (sp.left && sp.width > len) out.fill((C)' ', sp.width - len);
}

// Takes magnitude and sign apart, collects the digits last to first, then writes spaces, prefix,
// zeros and digits. For "%+06d" with 42 the body is "+42", 3 long; the 3 units of padding become
// zeros and the result is "+00042".
template <typename C>
void PutInt(Out<C> &out, uint64_t v, bool neg, char conv, Conversion sp) {
  char digits[32];
  int nd = 0;
  unsigned base = (conv == 'o') ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
  const char *set = (conv == 'x') ? "0123456789abcdef" : "0123456789ABCDEF";
  // A zero value yields no digits here; the default precision of 1 below supplies its "0". The
  // longest case, 64 bits in octal, takes 22 digits.
  for (uint64_t t = v; t; t /= base) digits[nd++] = set[t % base];
  char prefix[3];
  int np = 0;
  if (conv == 'd' || conv == 'i') {
    if (neg)
      prefix[np++] = '-';
    else if (sp.plus)
      prefix[np++] = '+';
    else if (sp.space)
      prefix[np++] = ' ';
  }
  if (sp.alt && v && (conv == 'x' || conv == 'X')) {
    prefix[np++] = '0';
    prefix[np++] = conv;
  }
  int prec = sp.prec < 0 ? 1 : sp.prec;
  // A pointer is filled up to its full size, 16 digits for 8-byte pointers, whatever precision was
  // given.
  if (conv == 'p') prec = (int)(sizeof(void *) * 2);
  int zeros = prec > nd ? prec - nd : 0;
  // "%#o" needs one leading zero: 8 prints as "010", and 0 with precision 0 still prints "0".
  if (sp.alt && conv == 'o' && zeros == 0 && (nd == 0 || digits[nd - 1] != '0')) zeros = 1;
  int body = np + zeros + nd;
  int pad = sp.width > body ? sp.width - body : 0;
  // Padding turns into zeros after the prefix, unless a precision was given: "%05.2d" with 7 gives
  // three spaces and "07".
  if (sp.zero && !sp.left && sp.prec < 0) {
    zeros += pad;
    pad = 0;
  }
  if (!sp.left) out.fill((C)' ', pad);
  for (int i = 0; i < np; i++) out.put((C)prefix[i]);
  out.fill((C)'0', zeros);
  while (nd) out.put((C)digits[--nd]);
  if (sp.left) out.fill((C)' ', pad);
}

// Rebuilds the conversion as a narrow format for snprintf, passing width and precision through
// "*". The argument list comes by pointer so that the caller's position moves on past the value
// read here.
template <typename C>
void PutFloat(Out<C> &out, const Conversion &sp, char conv, va_list *ap) {
  char f[32];
  int k = 0;
  f[k++] = '%';
  if (sp.left) f[k++] = '-';
  if (sp.plus) f[k++] = '+';
  if (sp.space) f[k++] = ' ';
  if (sp.zero) f[k++] = '0';
  if (sp.alt) f[k++] = '#';
  f[k++] = '*';
  f[k++] = '.';
  f[k++] = '*';
  if (sp.len == LEN_LD) f[k++] = 'L';
  f[k++] = conv;
  f[k] = 0;
  int prec = sp.prec;  // negative precision means "as if omitted", also for snprintf
  char small[128];
  char *buf = small;
  int len;
  if (sp.len == LEN_LD) {
    // The value is kept in a local because va_arg can fetch it just once, while a long result is
    // formatted twice.
    long double v = va_arg(*ap, long double);
    len = std::snprintf(small, sizeof small, f, sp.width, prec, v);
    if (len >= (int)sizeof small && (buf = (char *)std::malloc((size_t)len + 1)))
      std::snprintf(buf, (size_t)len + 1, f, sp.width, prec, v);
  } else {
    double v = va_arg(*ap, double);
    len = std::snprintf(small, sizeof small, f, sp.width, prec, v);
    // snprintf answers the full length even when it cut the text, so len + 1 is the exact size for
    // the second try. A failed malloc leaves buf null, which is handled below.
    if (len >= (int)sizeof small && (buf = (char *)std::malloc((size_t)len + 1)))
      std::snprintf(buf, (size_t)len + 1, f, sp.width, prec, v);
  }
  if (!buf) {  // no memory for a very long number: keep what fitted
    buf = small;
    len = (int)sizeof small - 1;
  }
  for (int i = 0; i < len; i++) out.put((C)buf[i]);
  if (buf != small) std::free(buf);
}

// Walks the format once: plain units are copied, and each % is parsed in the order flags, width,
// precision, length, conversion before its argument is fetched.
template <typename C>
int Format(C *dst, size_t cap, const C *fmt, va_list ap0) {
  Out<C> out{dst, cap};
  va_list ap;
  // The copy leaves the caller's list alone and gives a true va_list object whose address PutFloat
  // can take; as a parameter, a va_list may have decayed to a pointer.
  va_copy(ap, ap0);
  while (*fmt) {
    if (*fmt != (C)'%') {
      out.put(*fmt++);
      continue;
    }
    // Remembered so that an unknown conversion can be written out unchanged.
    const C *start = fmt++;
    Conversion sp;
    for (;; fmt++) {
      if (*fmt == (C)'-')
        sp.left = true;
      else if (*fmt == (C)'+')
        sp.plus = true;
      else if (*fmt == (C)' ')
        sp.space = true;
      else if (*fmt == (C)'0')
        sp.zero = true;
      else if (*fmt == (C)'#')
        sp.alt = true;
      else
        break;
    }
    if (*fmt == (C)'*') {
      int w = va_arg(ap, int);
      // A negative width argument means left alignment. INT_MIN has no positive int counterpart,
      // so it becomes INT_MAX.
      if (w < 0) {
        sp.left = true;
        w = w == INT_MIN ? INT_MAX : -w;
      }
      sp.width = w;
      fmt++;
    } else {
      while (*fmt >= (C)'0' && *fmt <= (C)'9') {
        // Once the width reaches 100000000 further digits are skipped, so it stays at or below
        // 999999999 and can't overflow an int.
        if (sp.width < 100000000) sp.width = sp.width * 10 + (*fmt - (C)'0');
        fmt++;
      }
    }
    if (*fmt == (C)'.') {
      fmt++;
      // A dot without digits means precision 0, not an omitted one.
      sp.prec = 0;
      if (*fmt == (C)'*') {
        int p = va_arg(ap, int);
        sp.prec = p < 0 ? -1 : p;
        fmt++;
      } else {
        while (*fmt >= (C)'0' && *fmt <= (C)'9') {
          if (sp.prec < 100000000) sp.prec = sp.prec * 10 + (*fmt - (C)'0');
          fmt++;
        }
      }
    }
    // Length: h hh l ll L z j t, and Windows' I, I32, I64.
    int widthPick = 0;  // -1 ANSI (h), +1 wide (l, w)
    // The conversion letter isn't known yet, so h and l set both fields: integers look at len,
    // characters and texts at widthPick.
    if (*fmt == (C)'h') {
      fmt++;
      sp.len = LEN_H;
      widthPick = -1;
      if (*fmt == (C)'h') {
        fmt++;
        sp.len = LEN_HH;
      }
    } else if (*fmt == (C)'l') {
      fmt++;
      sp.len = LEN_L;
      widthPick = 1;
      if (*fmt == (C)'l') {
        fmt++;
        sp.len = LEN_LL;
      }
    } else if (*fmt == (C)'w') {
      fmt++;
      widthPick = 1;
    } else if (*fmt == (C)'L') {
      fmt++;
      sp.len = LEN_LD;
    } else if (*fmt == (C)'z') {
      fmt++;
      sp.len = LEN_Z;
    } else if (*fmt == (C)'j') {
      fmt++;
      sp.len = LEN_J;
    } else if (*fmt == (C)'t') {
      fmt++;
      sp.len = LEN_T;
    } else if (*fmt == (C)'I') {
      if (fmt[1] == (C)'6' && fmt[2] == (C)'4') {
        fmt += 3;
        sp.len = LEN_LL;
      } else if (fmt[1] == (C)'3' && fmt[2] == (C)'2') {
        fmt += 3;
        sp.len = LEN_I32;
      } else {
        fmt++;
        sp.len = LEN_Z;
      }
    }
    C conv = *fmt;
    // A format that ends inside a conversion loses that piece: "100%" prints "100".
    if (!conv) break;
    fmt++;
    switch (conv) {
      case 'd':
      case 'i': {
        int64_t v;
        // The type given to va_arg must match what the caller passed, or later arguments are
        // misread. Types shorter than int arrive promoted, so they are read as int and then
        // narrowed: "%hhd" with 300 prints 44.
        switch (sp.len) {
          case LEN_HH:
            v = (signed char)va_arg(ap, int);
            break;
          case LEN_H:
            v = (short)va_arg(ap, int);
            break;
          case LEN_L:
            v = va_arg(ap, long);
            break;
          case LEN_LL:
          case LEN_LD:
            v = va_arg(ap, long long);
            break;
          case LEN_Z:
          case LEN_T:
            v = (int64_t)va_arg(ap, ptrdiff_t);
            break;
          case LEN_J:
            v = (int64_t)va_arg(ap, intmax_t);
            break;
          default:
            v = va_arg(ap, int);
            break;
        }
        // Negating in unsigned arithmetic gives the most negative value its magnitude of 2^63
        // without signed overflow.
        uint64_t mag = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
        PutInt(out, mag, v < 0, (char)conv, sp);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        uint64_t v;
        switch (sp.len) {
          case LEN_HH:
            v = (unsigned char)va_arg(ap, unsigned);
            break;
          case LEN_H:
            v = (unsigned short)va_arg(ap, unsigned);
            break;
          case LEN_L:
            v = va_arg(ap, unsigned long);
            break;
          case LEN_LL:
          case LEN_LD:
            v = va_arg(ap, unsigned long long);
            break;
          case LEN_Z:
          case LEN_T:
            v = va_arg(ap, size_t);
            break;
          case LEN_J:
            v = (uint64_t)va_arg(ap, uintmax_t);
            break;
          default:
            v = va_arg(ap, unsigned);
            break;
        }
        PutInt(out, v, false, (char)conv, sp);
        break;
      }
      case 'p':
        PutInt(out, (uint64_t)(uintptr_t)va_arg(ap, void *), false, 'p', sp);
        break;
      case 'c':
      case 'C': {
        // Own width by default; 'C' and h/l pick one explicitly.
        int v = va_arg(ap, int);
        bool wide = sizeof(C) == 2;
        if (conv == 'C') wide = !wide;
        // An explicit h, l or w is applied last and so overrides the choice made by the letter:
        // "%hC" is narrow in both builds.
        if (widthPick) wide = widthPick > 0;
        C ch = wide ? Conv<C>((char16_t)v) : ConvA<C>((char)v);
        Conversion s2 = sp;
        // Precision has no meaning for a single character; left in, "%.0c" would print nothing.
        s2.prec = -1;
        C text[2] = {ch, 0};
        if (ch == 0) {  // a 0 character is written, not taken as the end
          if (!sp.left && sp.width > 1) out.fill((C)' ', sp.width - 1);
          out.put(0);
          if (sp.left && sp.width > 1) out.fill((C)' ', sp.width - 1);
        } else {
          PutText(out, text, s2);
        }
        break;
      }
      case 's':
      case 'S': {
        bool wide = sizeof(C) == 2;
        if (conv == 'S') wide = !wide;
        if (widthPick) wide = widthPick > 0;
        // The pointer type picks the PutText instance, which converts when the text's width
        // differs from the result's.
        if (wide)
          PutText(out, va_arg(ap, const char16_t *), sp);
        else
          PutText(out, va_arg(ap, const char *), sp);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        PutFloat(out, sp, (char)conv, &ap);
        break;
      case '%':
        out.put((C)'%');
        break;
      default:  // unknown conversion (and %n): written as it stands
        // No value is fetched for the conversion itself, so the next one reads the argument that
        // was passed for it.
        for (const C *p = start; p < fmt; p++) out.put(*p);
        break;
    }
  }
  va_end(ap);
  return out.finish();
}

}  // namespace

// Answers the length of the whole text without terminator, so a result of cap or more means it was
// cut. A null format counts as empty.
int RT_VSnprintf(char *dst, size_t cap, const char *fmt, va_list ap) {
  return Format<char>(dst, cap, fmt ? fmt : "", ap);
}

// cap counts char16_t units, not bytes.
int RT_WVSnprintf(char16_t *dst, size_t cap, const char16_t *fmt, va_list ap) {
  return Format<char16_t>(dst, cap, fmt ? fmt : u"", ap);
}

// SIZE_MAX switches the bound off, so dst must have room for the whole text and its terminator. A
// null dst measures.
int RT_Sprintf(char *dst, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = RT_VSnprintf(dst, dst ? SIZE_MAX : 0, fmt, ap);
  va_end(ap);
  return n;
}

int RT_Snprintf(char *dst, size_t cap, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = RT_VSnprintf(dst, cap, fmt, ap);
  va_end(ap);
  return n;
}

// As in RT_Sprintf, the caller answers for the room, here in char16_t units.
int RT_WSprintf(char16_t *dst, const char16_t *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = RT_WVSnprintf(dst, dst ? SIZE_MAX : 0, fmt, ap);
  va_end(ap);
  return n;
}

int RT_WSnprintf(char16_t *dst, size_t cap, const char16_t *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = RT_WVSnprintf(dst, cap, fmt, ap);
  va_end(ap);
  return n;
}
