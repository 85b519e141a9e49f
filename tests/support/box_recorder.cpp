// Message boxes recorded through the runtime's hook.
#include "box_recorder.h"

namespace pt_test {

// Answers runtime message boxes in place of a window: the constructor registers Record with the
// recorder as context, and each box is stored, reported to onBox, then answered from the script,
// the fixed answer or the flags, in that order.
static uint32_t Record(void *context, const char16_t *text, const char16_t *caption,
                       uint32_t flags) {
  auto *r = static_cast<BoxRecorder *>(context);
  r->boxes.push_back({text ? text : u"", caption ? caption : u"", flags});
  if (r->onBox) r->onBox();
  size_t i = r->boxes.size() - 1;
  if (i < r->answers.size()) return r->answers[i];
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
  // The first call only measures; the extra byte takes the closing zero, which the last resize
  // drops.
  std::string out(RT_Utf16ToUtf8(nullptr, 0, s.c_str()) + 1, '\0');
  RT_Utf16ToUtf8(out.data(), out.size(), s.c_str());
  out.resize(out.size() - 1);
  return out;
}

}  // namespace pt_test
