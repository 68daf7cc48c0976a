/*
 * Runs a chat channel on an existing session: sends lines, keeps those heard and lets a caller
 * wait for one. start sets the plug-in, channel and listener up as locals and stores them once
 * every step has succeeded, so chat_ doubles as the sign of being started. Incoming messages pass
 * through Listener::add into one locked set, which lines and awaitLine read through copies.
 */
#include "ExpertChat.h"

#include <cstdio>

#include "runtime/core/ZTNarrowString.h"
#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"
#include "ExpertSteps.h"

namespace expert {

namespace {

// The chat channel's budget; the customer's session control reads and writes the channel with the
// role group.
constexpr int32_t kPreserveBudget = 20480;

}  // namespace

// Hears the channel's lines on the pool's threads. A refresh brings every line known, those heard
// already among them; only the new ones are added.
class ChatTranscript::Listener : public CRemotableObject<IChatChannelListener> {
 public:
  explicit Listener(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}
  ~Listener() override {
    if (file_) std::fclose(file_);
  }
  bool open() const { return file_ != nullptr; }

  ZTResult messageReceivedEvent(const ZTContainer& message) override {
    add(ChatMessage(message));
    return ZTError::eNoError;
  }
  ZTResult refreshEvent(const std::vector<ZTContainer>& messages) override {
    for (const ZTContainer& message : messages) add(ChatMessage(message));
    return ZTError::eNoError;
  }
  ZTResult messageSentEvent() override { return ZTError::eNoError; }

  std::vector<Line> lines() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Line> out;
    for (const ChatMessage& m : heard_) out.push_back(Line{m.author(), ZTUTF8String(m.content()).data()});
    return out;
  }

 private:
  // The lock covers the file as well as the set, so lines from two threads don't mix.
  void add(const ChatMessage& message) {
    std::lock_guard<std::mutex> hold(lock_);
    // A repeated message stops here, before the file, so a refresh writes no line twice.
    if (!heard_.insert(message).second || !file_) return;
    std::fprintf(file_, "%d: %s\n", message.author(), ZTUTF8String(message.content()).data());
    // Flushed line by line, so the transcript can be read while the chat goes on.
    std::fflush(file_);
  }

  std::FILE* file_;
  std::mutex lock_;
  ChatMessageSet heard_;
};

ChatTranscript::ChatTranscript() : pool_(std::make_shared<ZTDynamicThreadPool>(u"ExpertChat", 1, 4, 30)) {}

ChatTranscript::~ChatTranscript() {
  stop();
  pool_->stop();
}

ZTResult ChatTranscript::start(CCoreSession& core, const std::string& path) {
  if (chat_) return ZTError::eNoError;
  auto listener = std::make_shared<Listener>(path);
  // Checked before the session is touched, so a bad path opens no channel.
  if (!listener->open()) return ZTError::eNotFound;
  std::shared_ptr<comm::mcapi::IMSession> session;
  ZTResult r = core.getSessionManager()->getSession(session);
  if (!r.isError()) r = session->getParticipantId(me_);
  auto chat = std::make_shared<CChatPlugin>(pool_);
  if (!r.isError()) r = chat->initialize(session);
  if (!r.isError()) r = chat->openChannel(kChatChannel, {kRoleGroup}, {kRoleGroup}, kPreserveBudget);
  std::shared_ptr<IChatChannel> channel;
  if (!r.isError()) r = chat->getChannel(kChatChannel, channel);
  if (!r.isError()) r = channel->registerListener(listener);
  // Comes last, so the customer is asked only when this end already listens.
  if (!r.isError()) r = core.getSettingsManager()->setGlobalValue(u"ChatStatus", ZTContainer());
  if (r.isError()) return r;
  chat_ = chat;
  channel_ = channel;
  listener_ = listener;
  return r;
}

// May be called twice, as each pointer is checked. listener_ stays, so lines and awaitLine still
// answer afterwards.
void ChatTranscript::stop() {
  if (channel_ && listener_) channel_->unregisterListener(listener_);
  channel_.reset();
  if (chat_) chat_->closeChannel(kChatChannel);
  chat_.reset();
}

ZTResult ChatTranscript::say(const std::string& text) {
  if (!channel_) return ZTError::ePreconditionFailed;
  ZTString line;
  const ZTResult r = line.fromUTF8(text.c_str());
  return r.isError() ? r : channel_->sendMessage(line);
}

// Searches everything heard since start, so a line that came before the call counts. With me_ = 2,
// author 0 accepts a line from 1 and passes over one from 2, while author 2 finds the expert's
// own.
bool ChatTranscript::awaitLine(int32_t author, const std::string& text, int seconds) {
  return within(
      [&] {
        for (const Line& line : lines())
          if ((author != 0 ? line.author == author : line.author != me_) && (text.empty() || line.text == text))
            return true;
        return false;
      },
      seconds);
}

std::vector<ChatTranscript::Line> ChatTranscript::lines() {
  return listener_ ? listener_->lines() : std::vector<Line>();
}

}  // namespace expert
