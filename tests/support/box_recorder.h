// Message boxes recorded through the runtime's message-box hook: while a recorder lives,
// every RT_MessageBox is kept (text, caption, flags) and answered without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rt.h"

namespace pt_test {

struct Box {
  std::u16string text, caption;
  uint32_t flags = 0;
};

class BoxRecorder {
 public:
  // The answer of every box not scripted in answers; kDefault answers an OK box with OK and
  // every other box with Cancel (the file system's prompts give up).
  static constexpr uint32_t kDefault = 0;
  explicit BoxRecorder(uint32_t answer = kDefault);
  ~BoxRecorder();  // removes the hook
  BoxRecorder(const BoxRecorder &) = delete;
  BoxRecorder &operator=(const BoxRecorder &) = delete;

  // Boxes shown with this caption.
  int Count(const std::u16string &caption) const;

  uint32_t answer;
  std::vector<uint32_t> answers;  // the answer of box i (counted in boxes), when given
  std::function<void()> onBox;    // called as each box is shown, before it answers
  std::vector<Box> boxes;
};

// UTF-8 of a UTF-16 text, as the runtime converts it.
std::string Utf8(const std::u16string &s);

}  // namespace pt_test
