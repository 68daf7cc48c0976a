// Answers the modal dialog a window runs next, from inside its modal loop (no GoogleTest: the X11
// child programs use it too).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"

namespace customerui::test {

// The dialog the window runs next (a visible top-level window other than `main`) gets `answer` from
// inside its modal loop, after `look` saw the windows.
class ModalAnswer {
 public:
  static ModalAnswer*& current() {
    static ModalAnswer* answer = nullptr;
    return answer;
  }
  ModalAnswer(pal::WindowHandle main, int64_t answer, std::function<void(pal::WindowHandle)> look = nullptr)
      : main_(main), answer_(answer), look_(std::move(look)) {
    current() = this;
    pal::setTimer(main_, 4711, 10, &tick);
  }
  ~ModalAnswer() {
    pal::killTimer(main_, 4711);
    current() = nullptr;
  }
  bool answered = false;

 private:
  static void tick(pal::WindowHandle, uint32_t, uint64_t, uint32_t) {
    ModalAnswer* self = current();
    if (!self || self->answered) return;
    const std::vector<pal::WindowHandle> all = pal::topLevelWindows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (*it == self->main_ || !pal::isWindowVisible(*it)) continue;
      self->answered = true;
      if (self->look_) self->look_(*it);
      pal::sendMessage(*it, pal::win32::WM_COMMAND_, static_cast<uint64_t>(self->answer_), 0);
      return;
    }
  }
  pal::WindowHandle main_;
  int64_t answer_;
  std::function<void(pal::WindowHandle)> look_;
};

}  // namespace customerui::test
