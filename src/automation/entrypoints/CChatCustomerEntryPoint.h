// CChatCustomerEntryPoint: the automation agent's hands on the customer's chat. It reads the lines
// of the session chat channel of the chat plug-in through a listener of its own, sends lines on
// that channel, and answers the Get commands with the lines that arrived: GetChatMessagesCommand
// with every line so far (or, when none has come yet, with the first new ones), and
// GetNewChatMessagesCommand with those that came since the last answer of new lines.
//
// One answer is pending at a time; a later Get command replaces it, and the replaced caller hears
// an error rather than nothing. Answers go out with no lock held, so an agent may call back from
// inside sendResponse. Texts go out as UTF-8, each cut to 511 bytes on a character boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "automation/ChatPlugin.pb.h"
#include "automation/QBNAgent.pb.h"
#include "automation/entrypoints/EntryPointAnswers.h"
#include "automation/entrypoints/QBNEntryPoint.h"
#include "chat/IChat.h"

class CChatCustomerEntryPoint final : public QBNEntryPointLazy<CChatCustomerEntryPoint>,
                                      public std::enable_shared_from_this<CChatCustomerEntryPoint> {
 public:
  static constexpr int32_t kChatChannel = 22;
  static constexpr size_t kMaxTextBytes = 511;

  // What the entry point works on. findChannel: the chat plug-in's session chat channel.
  // launchChat: opens the customer's chat view; empty when the customer UI is gone.
  struct Surface {
    std::function<ZTResult(std::shared_ptr<IChatChannel>& channel)> findChannel;
    std::function<ZTResult()> launchChat;
  };
  // The process's chat plug-in, without a chat view to open.
  static Surface processSurface();

  explicit CChatCustomerEntryPoint(Surface surface = processSurface());
  ~CChatCustomerEntryPoint() override;

  // application 202, module 44.
  static const QBNAgentLib::QBNAgent::Addressee& addressee();

  ZTResult initializeChat(const TVQ::Chat::InitializeChatCommand&, std::string&);
  ZTResult launchChat(const TVQ::Chat::LaunchChatCommand&, std::string&);
  ZTResult sendChatMessage(const TVQ::Chat::SendChatMessageCommand& command, std::string&);
  ZTResult getChatMessages(const TVQ::Chat::GetChatMessagesCommand&, const std::shared_ptr<IQBNAsyncCallback>& callback);
  ZTResult getNewChatMessages(const TVQ::Chat::GetNewChatMessagesCommand&,
                              const std::shared_ptr<IQBNAsyncCallback>& callback);
  ZTResult clearNewChatMessages(const TVQ::Chat::ClearNewChatMessagesCommand&, std::string&);
  ZTResult closeChat(const TVQ::Chat::CloseChatCommand&, std::string&) { return ZTError::eNoError; }

  // The channel's lines changed: takes in the new ones and answers a pending request with them.
  ZTResult onChatUpdate(int32_t);

 private:
  struct Line {
    int32_t author = 0;
    ZTString text;
  };
  class Listener;

  ZTResult ensureChatCallback();
  void storePending(const std::shared_ptr<IQBNAsyncCallback>& callback);
  // Lock held: the answer of `lines` to the pending request, which leaves the slot; 2031 when
  // there is nothing to send or no one to send it to, 2013 when it cannot be encoded.
  ZTResult takeAnswerLocked(const std::vector<Line>& lines, tvq::automation::QBNAnswer& answer);
  void historyChanged(std::vector<Line> lines, bool replace);

  Surface surface_;
  std::mutex registerMutex_;
  bool chatCallbackRegistered_ = false;
  std::shared_ptr<IChatChannel> channel_;
  std::shared_ptr<Listener> listener_;
  std::mutex mutex_;  // guards everything below
  std::shared_ptr<IQBNAsyncCallback> pending_;
  std::vector<Line> history_;
  std::vector<Line> allMessages_;
  std::vector<Line> newMessages_;
};
