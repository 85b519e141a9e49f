// Message boxes recorded through the runtime's hook.
#include "box_recorder.h"

namespace pt_test {

static uint32_t Record(void *context, const char16_t *text, const char16_t *caption,
                       uint32_t flags) {
  auto *r = static_cast<BoxRecorder *>(context);
  r->boxes.push_back({text ? text : u"", caption ? caption : u"", flags});
  if (r->answer != BoxRecorder::kDefault) return r->answer;
  return (flags & 0xF) == RT_MB_OK ? RT_IDOK : RT_IDCANCEL;
}

BoxRecorder::BoxRecorder(uint32_t a) : answer(a) { RT_SetMessageBoxHook(Record, this); }

BoxRecorder::~BoxRecorder() { RT_SetMessageBoxHook(nullptr, nullptr); }

int BoxRecorder::Count(const std::u16string &caption) const {
  int n = 0;
  for (const Box &b : boxes) n += b.caption == caption;
  return n;
}

std::string Utf8(const std::u16string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace pt_test
