#include "automation/entrypoints/CChatCustomerEntryPoint.h"

#include "chat/ChatMessage.h"
#include "customerui/session/FeaturePluginLookup.h"
#include "automation/entrypoints/EntryPointAnswers.h"

using TVQ::Chat::ClearNewChatMessagesCommand;
using TVQ::Chat::CloseChatCommand;
using TVQ::Chat::GetChatMessagesCommand;
using TVQ::Chat::GetChatMessagesResponse;
using TVQ::Chat::GetNewChatMessagesCommand;
using TVQ::Chat::InitializeChatCommand;
using TVQ::Chat::LaunchChatCommand;
using TVQ::Chat::SendChatMessageCommand;
using ChatEP = CChatCustomerEntryPoint;
using tvq::automation::QBNAnswer;

namespace {

[[maybe_unused]] const bool kInitialize = addQBNSyncCommand<ChatEP, InitializeChatCommand>(&ChatEP::initializeChat);
[[maybe_unused]] const bool kLaunch = addQBNSyncCommand<ChatEP, LaunchChatCommand>(&ChatEP::launchChat);
[[maybe_unused]] const bool kSend = addQBNSyncCommand<ChatEP, SendChatMessageCommand>(&ChatEP::sendChatMessage);
[[maybe_unused]] const bool kGet = addQBNAsyncCommand<ChatEP, GetChatMessagesCommand>(&ChatEP::getChatMessages);
[[maybe_unused]] const bool kGetNew = addQBNAsyncCommand<ChatEP, GetNewChatMessagesCommand>(&ChatEP::getNewChatMessages);
[[maybe_unused]] const bool kClearNew = addQBNSyncCommand<ChatEP, ClearNewChatMessagesCommand>(&ChatEP::clearNewChatMessages);
[[maybe_unused]] const bool kClose = addQBNSyncCommand<ChatEP, CloseChatCommand>(&ChatEP::closeChat);

}  // namespace

class CChatCustomerEntryPoint::Listener final : public CRemotableObject<IChatChannelListener> {
 public:
  explicit Listener(std::weak_ptr<CChatCustomerEntryPoint> owner) : owner_(std::move(owner)) {}
  ZTResult messageReceivedEvent(const ZTContainer& message) override {
    return forward({message}, false);
  }
  ZTResult refreshEvent(const std::vector<ZTContainer>& messages) override { return forward(messages, true); }
  ZTResult messageSentEvent() override { return ZTError::eNoError; }

 private:
  ZTResult forward(const std::vector<ZTContainer>& messages, bool replace) {
    const auto owner = owner_.lock();
    if (!owner) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    std::vector<Line> lines;
    for (const ZTContainer& m : messages) {
      const ChatMessage message(m);
      lines.push_back({message.author(), message.content()});
    }
    owner->historyChanged(std::move(lines), replace);
    return ZTError::eNoError;
  }
  std::weak_ptr<CChatCustomerEntryPoint> owner_;
};

CChatCustomerEntryPoint::Surface CChatCustomerEntryPoint::processSurface() {
  Surface surface;
  surface.findChannel = [](std::shared_ptr<IChatChannel>& channel) {
    std::shared_ptr<IChat> chat;
    const ZTResult found = customerui::findFeatureInterface(customerui::processPluginLookup(), kChatPluginName, -1,
                                                            kChatInterfaceId, chat);
    if (found.isError()) return ztResultAt(found, ZT_HERE);
    const ZTResult got = chat->getChannel(kChatChannel, channel);
    if (got.isError()) return ztResultAt(got, ZT_HERE);
    if (!channel) return ztErrorAt(ZTError::eUnexpected, u"QBN: ChatUI is NULL.", ZT_HERE);
    return ZTResult(ZTError::eNoError);
  };
  return surface;
}

CChatCustomerEntryPoint::CChatCustomerEntryPoint(Surface surface) : surface_(std::move(surface)) {}

CChatCustomerEntryPoint::~CChatCustomerEntryPoint() {
  if (channel_ && listener_) channel_->unregisterListener(listener_);
}

const QBNAgentLib::QBNAgent::Addressee& CChatCustomerEntryPoint::addressee() {
  static const QBNAgentLib::QBNAgent::Addressee kAddressee = [] {
    QBNAgentLib::QBNAgent::Addressee a;
    a.set_application(QBNAgentLib::QBNAgent::Addressee::eTVQCustomer);
    a.set_module(QBNAgentLib::QBNAgent::Addressee::eChatPlugin);
    return a;
  }();
  return kAddressee;
}

ZTResult CChatCustomerEntryPoint::ensureChatCallback() {
  std::lock_guard<std::mutex> lock(registerMutex_);
  if (chatCallbackRegistered_) return ZTError::eNoError;
  std::shared_ptr<IChatChannel> channel;
  const ZTResult found = surface_.findChannel ? surface_.findChannel(channel)
                                              : ztErrorAt(ZTError::eUnexpected, u"QBN: ChatUI is NULL.", ZT_HERE);
  if (found.isError()) return ztResultAt(found, ZT_HERE);
  auto listener = std::make_shared<Listener>(weak_from_this());
  const ZTResult registered = channel->registerListener(listener);
  if (registered.isError()) {
    ztLogResultAt(ZTLogLevel::eError, registered, ZT_HERE);
  } else {
    channel_ = channel;
    listener_ = listener;
  }
  // A failed registration is not tried again.
  chatCallbackRegistered_ = true;
  return ZTError::eNoError;
}

ZTResult CChatCustomerEntryPoint::initializeChat(const InitializeChatCommand&, std::string&) {
  ensureChatCallback();
  return ZTError::eNoError;
}

ZTResult CChatCustomerEntryPoint::launchChat(const LaunchChatCommand&, std::string&) {
  ensureChatCallback();
  if (!surface_.launchChat) return ztErrorAt(ZTError::eUnexpected, u"The UICustomer is dead!", ZT_HERE);
  const ZTResult launched = surface_.launchChat();
  if (launched.isError()) return ztResultAt(launched, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CChatCustomerEntryPoint::sendChatMessage(const SendChatMessageCommand& command, std::string&) {
  ensureChatCallback();
  std::shared_ptr<IChatChannel> channel;
  const ZTResult found = surface_.findChannel ? surface_.findChannel(channel)
                                              : ztErrorAt(ZTError::eUnexpected, u"QBN: ChatUI is NULL.", ZT_HERE);
  if (found.isError()) return ztResultAt(found, ZT_HERE);
  const ZTResult sent = channel->sendMessage(tvq::automation::textFromUtf8(command.message()));
  if (sent.isError()) return ztResultAt(sent, ZT_HERE);
  return ZTError::eNoError;
}

void CChatCustomerEntryPoint::storePending(const std::shared_ptr<IQBNAsyncCallback>& callback) {
  std::shared_ptr<IQBNAsyncCallback> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    replaced = std::exchange(pending_, callback);
  }
  if (replaced != callback) tvq::automation::answerReplaced(replaced);
}

ZTResult CChatCustomerEntryPoint::getChatMessages(const GetChatMessagesCommand&,
                                                  const std::shared_ptr<IQBNAsyncCallback>& callback) {
  ensureChatCallback();
  storePending(callback);
  QBNAnswer answer;
  ZTResult taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (allMessages_.empty()) return ZTError::eNoError;
    taken = takeAnswerLocked(allMessages_, answer);
  }
  if (taken.isError()) return ztResultAt(taken, ZT_HERE);
  answer.send();
  return ZTError::eNoError;
}

ZTResult CChatCustomerEntryPoint::getNewChatMessages(const GetNewChatMessagesCommand&,
                                                     const std::shared_ptr<IQBNAsyncCallback>& callback) {
  ensureChatCallback();
  storePending(callback);
  onChatUpdate(0);
  return ZTError::eNoError;
}

ZTResult CChatCustomerEntryPoint::clearNewChatMessages(const ClearNewChatMessagesCommand&, std::string&) {
  std::lock_guard<std::mutex> lock(mutex_);
  newMessages_.clear();
  return ZTError::eNoError;
}

void CChatCustomerEntryPoint::historyChanged(std::vector<Line> lines, bool replace) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (replace) history_.clear();
    for (Line& line : lines) history_.push_back(std::move(line));
  }
  onChatUpdate(0);
}

ZTResult CChatCustomerEntryPoint::onChatUpdate(int32_t) {
  QBNAnswer answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The history only grows at its end: what lies past the lines taken so far is new.
    for (size_t i = allMessages_.size(); i < history_.size(); ++i) {
      allMessages_.push_back(history_[i]);
      newMessages_.push_back(history_[i]);
    }
    if (takeAnswerLocked(newMessages_, answer).isError()) return ZTError::eNoError;
    newMessages_.clear();
  }
  answer.send();
  return ZTError::eNoError;
}

ZTResult CChatCustomerEntryPoint::takeAnswerLocked(const std::vector<Line>& lines, QBNAnswer& answer) {
  if (lines.empty() || !pending_) return ZTError::eNotReady;
  GetChatMessagesResponse response;
  response.set_count(static_cast<int32_t>(lines.size()));
  for (const Line& line : lines) {
    response.add_messages(tvq::automation::utf8Cut(line.text, kMaxTextBytes));
    response.add_participantid(line.author);
  }
  if (!response.SerializeToString(&answer.bytes)) return ztErrorAt(ZTError::eIncomplete, ZT_HERE);
  answer.callback = std::move(pending_);
  pending_.reset();
  return ZTError::eNoError;
}
