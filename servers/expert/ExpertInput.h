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

  // How long the customer's Host may take to open its end of the channel.
  static constexpr int kOpenSeconds = 30;

  // Announces the channel ("KBMouseInputChannel" of the customer) and starts the sender; once
  // started, later calls do nothing.
  ZTResult start(CCoreSession& core, int32_t me, int32_t customer);
  // Starts the sender on the announced channel and returns once the customer's Host has opened
  // its end (it drops input stamped earlier), or an error after `seconds`.
  ZTResult startSender(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t me, int32_t customer,
                       int seconds);
  void stop();

  // A short run of moves ending at (x, y), as a hand moves a mouse.
  ZTResult moveTo(int32_t x, int32_t y);
  // The left button pressed and released at (x, y).
  ZTResult click(int32_t x, int32_t y);
  ZTResult type(const std::u16string& text);
  // Whether the customer's Host acknowledged everything sent within `seconds`.
  bool awaitTaken(int seconds);

 private:
  ZTResult send(const ZTInputEvent& event, int pauseMs);

  ZTInputUnicastSend sender_;
  // The sender's credit with nothing unacknowledged.
  int32_t fullCredit_ = 0;
  bool started_ = false;
};

}  // namespace expert
