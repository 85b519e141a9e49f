// ml_parse.cpp - the line parser of text database files.
//
// A file is cut into lines in place (every line feed becomes a terminator). Per line:
// comments are stripped ("//", and "/* */" also across lines), the first word is the
// command: "#ID:" selects the current id, "#<language>" stores the rest of the line as
// the current id's text, "#DEFINE name value" names a piece for "$name$" references;
// words of other languages are ignored. Defines live only while one file is parsed.
// A syntax error fills the error buffer, appends " (line N)" and shows the message box.

#include <new>
#include <string>
#include <unordered_map>

#include "ml_internal.h"
#include "rt.h"

namespace {

// One define of the list: a numeric define names a text id, a text define owns its text.
struct Define {
  uint32_t textId;
  uint32_t length;  // characters of text; 0 for a numeric define
  char16_t *text;   // owned; null for a numeric define
};

void DestroyDefine(uint32_t key, uintptr_t data) {
  Define *d = (Define *)data;
  if (!d) return;
  RT_Free(d->text);
  RT_Free(d);
}

struct Parser {
  RT_List *defines;
  // Name index over the define list, so that a file of many defines loads in linear time.
  std::unordered_map<std::string, const Define *> byName;
  uint32_t nextKey;
  uint64_t budget;  // characters that expansions of this load may still produce
};

// A growing wide text, capped at ML_MAX_TEXT characters.
struct WBuf {
  char16_t *data = nullptr;
  uint32_t length = 0;
  uint32_t capacity = 0;  // characters, terminator excluded
  bool tooLong = false;
  uint64_t *budget;

  explicit WBuf(uint64_t *b) : budget(b) {}

  bool Append(const char16_t *s, uint32_t n) {
    if (n > ML_MAX_TEXT - length || n > *budget) {
      tooLong = true;
      return false;
    }
    *budget -= n;
    uint32_t need = length + n;
    if (need > capacity || !data) {
      uint32_t cap = capacity ? capacity : 64;
      while (cap < need) cap = cap > ML_MAX_TEXT / 2 ? ML_MAX_TEXT : cap * 2;
      char16_t *grown =
          (char16_t *)RT_Alloc(((size_t)cap + 1) * sizeof(char16_t), "ML String", ML_TAG);
      if (!grown) return false;
      RT_Copy(grown, data, (size_t)length * sizeof(char16_t));
      RT_Free(data);
      data = grown;
      capacity = cap;
    }
    RT_Copy(data + length, s, (size_t)n * sizeof(char16_t));
    length = need;
    data[length] = 0;
    return true;
  }
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

void SetError(const char16_t *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  RT_WVSnprintf(g_mlError, ML_ERROR_CHARS, fmt, ap);
  va_end(ap);
}

// Copies n characters of s into a terminated buffer of cap units (cut when longer).
void CopyPiece(char16_t *dst, uint32_t cap, const char16_t *s, uint32_t n) {
  if (n > cap - 1) n = cap - 1;
  RT_Copy(dst, s, (size_t)n * sizeof(char16_t));
  dst[n] = 0;
}

// Narrows a name of at most ML_MAX_DEFINE_NAME characters into dst (512 bytes).
void NarrowName(char *dst, const char16_t *s, uint32_t n) {
  char16_t wide[ML_MAX_DEFINE_NAME + 1];
  CopyPiece(wide, ML_MAX_DEFINE_NAME + 1, s, n);
  RT_WideToAnsi(dst, wide);
}

// Finds a define by its name; null when there is none.
const Define *FindDefine(Parser *p, const char16_t *name, uint32_t n) {
  if (n > ML_MAX_DEFINE_NAME) return nullptr;  // longer than any define can be
  char ansi[ML_MAX_DEFINE_NAME + 1];
  NarrowName(ansi, name, n);
  auto it = p->byName.find(ansi);
  return it == p->byName.end() ? nullptr : it->second;
}

// Replaces the escapes \n, \/ and \\ in place; answers the new length.
uint32_t ProcessEscapes(char16_t *s, uint32_t n) {
  uint32_t w = 0;
  for (uint32_t r = 0; r < n; r++) {
    char16_t c = s[r];
    if (c == u'\\' && r + 1 < n) {
      char16_t next = s[r + 1];
      if (next == u'n')
        c = u'\n', r++;
      else if (next == u'/')
        c = u'/', r++;
      else if (next == u'\\')
        r++;
    }
    s[w++] = c;
  }
  s[w] = 0;
  return w;
}

// Expands the references of text (n characters). With out given (a define's value)
// answers the expanded text there; otherwise stores it, escapes processed, as the text
// of id. 1, or 0 with the error buffer filled (left empty for an id above 1000).
int SetText(Parser *p, uint32_t id, const char16_t *text, uint32_t n, char16_t **out,
            uint32_t *outLength) {
  WBuf buf(&p->budget);
  uint32_t i = 0;
  while (i < n) {
    uint32_t open = i;
    while (open < n && text[open] != u'$') open++;
    if (!buf.Append(text + i, open - i)) goto too_long;
    if (open == n) break;
    uint32_t close = open + 1;
    while (close < n && text[close] != u'$') close++;
    if (close == n) {
      SetError(u"Unpaired %c character.", (int)u'$');
      RT_Free(buf.data);
      return 0;
    }
    const Define *d = FindDefine(p, text + open + 1, close - open - 1);
    if (!d) {
      char16_t ref[ML_ERROR_CHARS];
      CopyPiece(ref, ML_ERROR_CHARS, text + open, close - open);
      SetError(u"%s$ - unknown define.", ref);
      RT_Free(buf.data);
      return 0;
    }
    bool ok;
    if (d->text) {
      ok = buf.Append(d->text, d->length);
    } else {
      uint32_t len = 0;
      const char16_t *t = ml_LookupW(d->textId, &len);
      ok = buf.Append(t, len);
    }
    if (!ok) goto too_long;
    i = close + 1;
  }
  if (!buf.data && !buf.Append(u"", 0)) goto too_long;  // always an owned text

  if (out) {
    *out = buf.data;
    *outLength = buf.length;
    return 1;
  }
  if (id > ML_MAX_ID) {
    g_mlError[0] = 0;
    RT_Free(buf.data);
    return 0;
  }
  {
    uint32_t length = ProcessEscapes(buf.data, buf.length);
    if (!ml_StoreWide(id, buf.data, length)) {
      SetError(u"Not enough memory.");
      return 0;
    }
  }
  return 1;

too_long:
  RT_Free(buf.data);
  SetError(buf.tooLong ? u"Text is too long." : u"Not enough memory.");
  return 0;
}

// Handles the rest of a DEFINE line (terminated, trailing blanks removed).
int ParseDefine(Parser *p, char16_t *rest) {
  char16_t *name = rest;
  uint32_t n = 0;
  while (name[n] && !IsBlank(name[n])) n++;
  if (n == 0) {
    SetError(u"Name of define expected.");
    return 0;
  }
  if (n > ML_MAX_DEFINE_NAME) {
    SetError(u"Name of define is longer than %d characters.", (int)ML_MAX_DEFINE_NAME);
    return 0;
  }
  char16_t *value = name + n;
  while (IsBlank(*value)) value++;
  name[n] = 0;
  if (FindDefine(p, name, n)) {
    SetError(u"\"%s\" already defined.", name);
    return 0;
  }
  if (*value == 0) {
    SetError(u"Definition is not complette.");
    return 0;
  }
  Define *d = (Define *)RT_AllocZero(sizeof(Define), "#define struct", ML_TAG);
  if (!d) {
    SetError(u"Not enough memory.");
    return 0;
  }
  if (*value == u'#') {
    int32_t number = 0;
    if (RT_WStrToInt(&number, value + 1) != RT_OK) {
      RT_Free(d);
      SetError(u"Incorrect format of number.");
      return 0;
    }
    d->textId = (uint32_t)number;
  } else if (!SetText(p, 0, value, RT_WStrLen(value), &d->text, &d->length)) {
    RT_Free(d);
    return 0;
  }
  char ansi[ML_MAX_DEFINE_NAME + 1];
  NarrowName(ansi, name, n);
  uint32_t key = ++p->nextKey;
  if (RT_ListAdd(p->defines, key, (uintptr_t)d, RT_LIST_LAST) != RT_OK) {
    DestroyDefine(key, (uintptr_t)d);
    SetError(u"Not enough memory.");
    return 0;
  }
  // The name lives in the index (an item name would cost a walk of the list per define).
  try {
    p->byName.emplace(ansi, d);
  } catch (const std::bad_alloc &) {
    SetError(u"Not enough memory.");
    return 0;
  }
  return 1;
}

// Appends " (line N)" to the message (cutting the message so that it fits) and shows it.
void ReportError(uint32_t line) {
  char16_t suffix[32];
  int sl = RT_WSnprintf(suffix, 32, u" (line %d)", (int)line);
  uint32_t room = ML_ERROR_CHARS - 1 - (uint32_t)sl;
  uint32_t ml = RT_WStrLen(g_mlError);
  if (ml > room) ml = room;
  RT_Copy(g_mlError + ml, suffix, ((size_t)sl + 1) * sizeof(char16_t));
  RT_MessageBox(nullptr, g_mlError, u"Error loading multi-language database", RT_MB_OK);
}

}  // namespace

int ml_Parse(char16_t *text, uint32_t length, const char16_t *language) {
  g_mlError[0] = 0;
  // Expansions may build at most twice the file's text plus one longest text, so that
  // defines doubling each other cannot exhaust memory.
  Parser p;
  p.defines = RT_ListCreate(DestroyDefine, 0);
  p.nextKey = 0;
  p.budget = 2ull * length + ML_MAX_TEXT;
  char16_t *line = (char16_t *)RT_Alloc(((size_t)length + 1) * sizeof(char16_t),
                                        "ML_LoadDefinition: text file", ML_TAG);
  if (!p.defines || !line) {
    if (p.defines) RT_ListDestroy(p.defines, 1, 0);
    RT_Free(line);
    return 0;
  }
  text[length] = 0;
  for (uint32_t i = 0; i < length; i++)
    if (text[i] == u'\n') text[i] = 0;

  uint8_t inComment = 0;
  bool haveId = false;
  uint32_t currentId = 0;
  uint32_t lineNo = 1;
  int ok = 1;
  for (uint32_t pos = 0; pos < length; lineNo++) {
    const char16_t *src = text + pos;
    uint32_t srcLength = 0;
    while (pos + srcLength < length && src[srcLength]) srcLength++;
    pos += srcLength + 1;

    RT_WStripComments(line, src, &inComment);
    if (inComment) continue;  // also what stood before the "/*"

    char16_t *word = line;
    while (IsBlank(*word)) word++;
    if (*word == 0) continue;
    char16_t *end = word;
    while (*end && !IsBlank(*end)) end++;
    uint32_t wordLength = (uint32_t)(end - word);
    char16_t *rest = end;
    if (*rest) {
      *rest++ = 0;
      while (IsBlank(*rest)) rest++;
      char16_t *tail = rest + RT_WStrLen(rest);
      while (tail > rest && IsBlank(tail[-1])) *--tail = 0;
    }

    if (wordLength < 2 || word[0] != u'#') {
      SetError(u"\"%s\"is not a command", word);
      ok = 0;
      break;
    }
    char16_t *command = word + 1;
    for (char16_t *c = command; *c; c++)
      if (*c >= u'a' && *c <= u'z') *c = (char16_t)(*c - u'a' + u'A');

    if (RT_WStrCmp(command, language) == 0) {
      if (!haveId) {
        SetError(u"Text of \"%s\" before the first id line.", command);
        ok = 0;
        break;
      }
      if (!SetText(&p, currentId, rest, RT_WStrLen(rest), nullptr, nullptr)) {
        ok = 0;
        break;
      }
    } else if (command[wordLength - 2] == u':') {
      command[wordLength - 2] = 0;
      int32_t id = 0;
      if (RT_WStrToInt(&id, command) != RT_OK) {
        SetError(u"\"%s\" is not number.", command);
        ok = 0;
        break;
      }
      currentId = (uint32_t)id;
      haveId = true;
    } else if (RT_WStrCmp(command, u"DEFINE") == 0) {
      if (!ParseDefine(&p, rest)) {
        ok = 0;
        break;
      }
    }
    // any other word: a line of another language, ignored
  }

  if (!ok) ReportError(lineNo);
  RT_ListDestroy(p.defines, 1, 0);
  RT_Free(line);
  return ok;
}
