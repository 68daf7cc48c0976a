// The expert's mouse and keyboard on the customer's screen: the viewer's input sender on an input
// channel the expert announces to the customer, whose Host reads it and plays what comes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screenshare/viewer/ZTInputUnicastSend.h"
#include "sessioncontrol/core/CCoreSession.h"

namespace expert {

// The events that type `text` and end the line, as the viewer's keyboard sends them: each
// character a key down and up with the character itself as the code, then Enter as the action key.
std::vector<ZTInputEvent> keystrokes(const std::u16string& text);

class RemoteInput {
 public:
  // The stream offset of the expert's input channel.
  static constexpr int32_t kOffset = 1;

  RemoteInput() = default;
  ~RemoteInput();
  RemoteInput(const RemoteInput&) = delete;
  RemoteInput& operator=(const RemoteInput&) = delete;

  // Announces the channel ("KBMouseInputChannel" of the customer) and starts the sender; once
  // started, later calls do nothing.
  ZTResult start(CCoreSession& core, int32_t me, int32_t customer);
  void stop();

  // A short run of moves ending at (x, y), as a hand moves a mouse.
  ZTResult moveTo(int32_t x, int32_t y);
  // The left button pressed and released at (x, y).
  ZTResult click(int32_t x, int32_t y);
  ZTResult type(const std::u16string& text);
  // Whether the customer's Host took everything sent within `seconds`.
  bool awaitTaken(int seconds);

 private:
  ZTResult send(const ZTInputEvent& event, int pauseMs);

  ZTInputUnicastSend sender_;
  bool started_ = false;
};

}  // namespace expert
