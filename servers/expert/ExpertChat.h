// The expert's chat: the chat plug-in's own code on the expert's session, on the chat channel the
// customer's session control opens. Every line the expert hears, its own included, is kept and
// written to a transcript file as "<participant>: <text>", one line each, as it comes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/CChatPlugin.h"
#include "runtime/threads/ZTDynamicThreadPool.h"
#include "sessioncontrol/core/CCoreSession.h"

namespace expert {

class ChatTranscript {
 public:
  // The channel the customer's session control opens for the session's chat.
  static constexpr int32_t kChatChannel = 22;

  struct Line {
    int32_t author = 0;
    std::string text;  // UTF-8
  };

  ChatTranscript();
  ~ChatTranscript();
  ChatTranscript(const ChatTranscript&) = delete;
  ChatTranscript& operator=(const ChatTranscript&) = delete;

  // Opens the chat on the expert's session, writing the transcript to `path`, and asks the
  // customer's side to open its own ("ChatStatus", as the expert's product does when the expert
  // starts a chat). Once started, later calls do nothing.
  ZTResult start(CCoreSession& core, const std::string& path);
  bool started() const { return chat_ != nullptr; }
  void stop();
  ZTResult say(const std::string& text);
  // Whether a line of `author` (any author but the expert's own when 0) saying `text` (any text
  // when empty) was heard within `seconds`.
  bool awaitLine(int32_t author, const std::string& text, int seconds);
  std::vector<Line> lines();

 private:
  class Listener;

  std::shared_ptr<ZTDynamicThreadPool> pool_;
  std::shared_ptr<CChatPlugin> chat_;
  std::shared_ptr<IChatChannel> channel_;
  std::shared_ptr<Listener> listener_;
  int32_t me_ = 0;
};

}  // namespace expert
