/*
 * Connects the chat channel's events to line lists that the window reads, and sends typed text the
 * other way. setChatParameters stores the plug-in index and fires the initialisation event;
 * initialize then finds the channel and registers this object, and reset undoes that. Incoming
 * messages land in both history_ and newLines_, and a notification tells observers to fetch them.
 * Text without a channel waits in pendingTexts_ until sendPendingTexts is called. Typing state is
 * sent to the sink on changes alone.
 */
#include "customerui/session/CChatUI.h"

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr const char16_t* kChatPlugin = u"Chat";

// An Author of 7 becomes the text "7". The results of the two reads are not checked, so a message
// that lacks a field still yields a line.
ChatLine lineOf(const ZTContainer& message) {
  int32_t author = 0;
  ChatLine line;
  message.getInt32(u"Author", author);
  message.getString(u"Content", line.text);
  line.author.format(u"%d", author);
  return line;
}

}  // namespace

CChatUI::CChatUI(IUIEventSink* sink, customerui::PluginLookup lookup, Clock clock)
    : CFeatureNotificationSource(u"CChatUI"), sink_(sink), lookup_(std::move(lookup)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return static_cast<int64_t>(ZTSystemTime::milliseconds()); };
}

CChatUI::~CChatUI() = default;

ZTResult CChatUI::initialize() {
  std::shared_ptr<IChatChannel> channel;
  ZTResult r;
  {
    ZTGuard<ZTMutex> guard(&lock());
    if (pluginIndex_ == -1) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::shared_ptr<IChat> chat;
    r = customerui::findFeatureInterface(lookup_, kChatPlugin, pluginIndex_, kChatInterfaceId, chat);
    if (!r.isError()) r = chat->getChannel(kChannel, channel);
    if (!r.isError() && !channel) r = ztErrorAt(ZTError::eNotFound, ZT_HERE);
    // From here on sendText goes straight to the channel instead of queueing.
    if (!r.isError()) channel_ = channel;
  }
  // Outside the lock: the channel answers the registration with a refresh on this thread.
  if (!r.isError()) r = channel->registerListener(std::shared_ptr<IChatChannelListener>(shared_from_this(), this));
  if (!r.isError()) {
    ZTGuard<ZTMutex> guard(&lock());
    // Set after the registration has succeeded. It blocks setChatParameters until reset, and tells
    // reset that there is something to unregister.
    registered_ = true;
  }
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  return r;
}

void CChatUI::takeNewLines(std::vector<ChatLine>& out) {
  ZTGuard<ZTMutex> guard(&lock());
  out = std::move(newLines_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  newLines_.clear();
}

size_t CChatUI::getNewLineCount() const {
  ZTGuard<ZTMutex> guard(&lock());
  return newLines_.size();
}

size_t CChatUI::getHistoryCount() const {
  ZTGuard<ZTMutex> guard(&lock());
  return history_.size();
}

void CChatUI::getHistory(std::vector<ChatLine>& out) {
  ZTGuard<ZTMutex> guard(&lock());
  out = history_;
  // Cleared under the same lock as the copy, so a refresh that comes afterwards raises the flag
  // again and is not missed.
  historyRebuilt_ = false;
}

bool CChatUI::isHistoryRebuilt() const {
  ZTGuard<ZTMutex> guard(&lock());
  return historyRebuilt_;
}

int32_t CChatUI::getExpertId() const {
  ZTGuard<ZTMutex> guard(&lock());
  return expertId_;
}

ZTResult CChatUI::sendText(const ZTString& text) {
  std::shared_ptr<IChatChannel> channel;
  {
    ZTGuard<ZTMutex> guard(&lock());
    channel = channel_;
    if (!channel) pendingTexts_.push_back(text);
  }
  if (channel) return channel->sendMessage(text);
  // Asked for after the lock is released, so the sink may call back into this object.
  return sink_ ? sink_->requestChatEvent() : ZTResult(ZTError::eNoError);
}

ZTResult CChatUI::sendPendingTexts() {
  ZTGuard<ZTMutex> guard(&lock());
  return sendPendingLocked();
}

// Every text is tried even after a failure. With A, B and C waiting and B refused, A and C are
// sent, B alone stays queued and its error is added to the result. Without a channel all of them
// stay, in their order.
ZTResult CChatUI::sendPendingLocked() {
  ZTResult r;
  std::list<ZTString> failed;
  for (const auto& text : pendingTexts_) {
    const ZTResult sent = channel_ ? channel_->sendMessage(text) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (sent.isError()) {
      r.appendResult(sent, ZT_HERE);
      failed.push_back(text);
    }
  }
  // A text that could not be sent waits for the next attempt instead of vanishing.
  pendingTexts_ = std::move(failed);
  return r;
}

size_t CChatUI::getPendingCount() const {
  ZTGuard<ZTMutex> guard(&lock());
  return pendingTexts_.size();
}

int32_t CChatUI::getRemoteTypingStatus() const { return remoteTyping_.load(); }

ZTResult CChatUI::setRemoteTypingStatus(int32_t status) {
  // The exchange is atomic, so when two threads set the same new status, just one of them
  // notifies.
  if (remoteTyping_.exchange(status) == status) return ZTError::eNoError;
  typing_.notify();
  return ZTError::eNoError;
}

void CChatUI::inputChanged(const ZTString& text) {
  // The length alone is compared: replacing "abc" with "abd" does not count as typing.
  if (text.length() == lastInputLength_) return;
  lastInputLength_ = text.length();
  lastInputChange_ = clock_();
  setOwnTyping(1);
}

ZTResult CChatUI::stopTyping() {
  resetTyping();
  return ZTError::eNoError;
}

void CChatUI::checkTypingTimeout() {
  // With the last change at 5000 and the limit at 3000, a tick at 8000 is still typing and one at
  // 8001 is not. If the clock was set back the difference is negative, turns into a huge unsigned
  // number and counts as timed out.
  const uint64_t idle = static_cast<uint64_t>(clock_() - lastInputChange_);
  if (idle > static_cast<uint64_t>(typingIdleMs_)) setOwnTyping(2);
}

void CChatUI::resetTyping() {
  // With the length at 0, the report of an emptied input field is no change and does not start
  // typing again.
  lastInputLength_ = 0;
  setOwnTyping(2);
}

void CChatUI::setOwnTyping(int32_t status) {
  // Repeated key presses and timer ticks stop here, so the sink hears each change of state once.
  if (status == ownTyping_) return;
  ownTyping_ = status;
  if (sink_) sink_->typeStatusChangedEvent(status);
}

ZTResult CChatUI::setChatParameters(int32_t pluginIndex, int32_t expertId) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    if (registered_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    pluginIndex_ = pluginIndex;
    expertId_ = expertId;
  }
  // Fired with the lock released, because an observer may answer with initialize, which takes it.
  return initialisation_.notify();
}

ZTResult CChatUI::reset() {
  std::shared_ptr<IChatChannel> channel;
  bool registered = false;
  {
    ZTGuard<ZTMutex> guard(&lock());
    // Channel and flag are taken in one step, so a second reset finds nothing to unregister.
    // History and unread lines are left as they are.
    channel = std::move(channel_);
    channel_.reset();
    registered = registered_;
    registered_ = false;
  }
  if (!registered || !channel) return ZTError::eNoError;
  return channel->unregisterListener(std::shared_ptr<IChatChannelListener>(shared_from_this(), this));
}

ZTResult CChatUI::messageReceivedEvent(const ZTContainer& message) {
  const ChatLine line = lineOf(message);
  {
    ZTGuard<ZTMutex> guard(&lock());
    history_.push_back(line);
    newLines_.push_back(line);
  }
  // messages_ announces new lines alone, while notify also fires for a refresh.
  messages_.notify();
  return notify();
}

ZTResult CChatUI::refreshEvent(const std::vector<ZTContainer>& messages) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    // The refresh brings the whole conversation, so unread lines are dropped too; kept, they could
    // be shown twice.
    newLines_.clear();
    history_.clear();
    for (const auto& message : messages) history_.push_back(lineOf(message));
    historyRebuilt_ = true;
  }
  return notify();
}
