// CChatUI: the customer's side of the session chat. It listens to chat channel 22 of the chat
// plug-in, keeps the conversation's lines for the main window, sends the customer's lines (held
// back, with a request for the chat, while no channel exists) and tracks typing both ways.
//
// Typing: the expert hears 1 at the first change of the input's length, and 2 after 3 s without
// a change, after a line was sent, or on the first timer tick when nothing was typed yet.
//
// Threads: channel events on inter-process threads, the main window on the UI thread, the
// plug-in's commands on its own threads. The lock (the notification source's) guards lines,
// channel and pending texts; the own typing fields are the UI thread's alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "customerui/session/FeatureNotificationSource.h"
#include "customerui/session/FeaturePluginLookup.h"
#include "chat/IChat.h"
#include "customerui/session/IUIEventSink.h"

struct ChatLine {
  ZTString author;  // the sender's participant id in decimal
  ZTString text;
};

class CChatUI : public customerui::CFeatureNotificationSource,
                public CRemotableObject<IChatChannelListener>,
                public std::enable_shared_from_this<CChatUI> {
 public:
  static constexpr int32_t kChannel = 22;
  using Clock = std::function<int64_t()>;  // wall-clock milliseconds

  CChatUI(IUIEventSink* sink, customerui::PluginLookup lookup = customerui::processPluginLookup(),
          Clock clock = nullptr);
  ~CChatUI() override;

  void* getEventObject() override { return this; }

  // Registers with the channel of the chat plug-in; 2021 before setChatParameters.
  ZTResult initialize();
  customerui::CChangeNotificationSource& initialisationEvent() { return initialisation_; }
  customerui::CChangeNotificationSource& typingEvent() { return typing_; }
  customerui::CChangeNotificationSource& messagesEvent() { return messages_; }

  void takeNewLines(std::vector<ChatLine>& out);
  size_t getNewLineCount() const;
  size_t getHistoryCount() const;
  // Clears the history-rebuilt flag.
  void getHistory(std::vector<ChatLine>& out);
  bool isHistoryRebuilt() const;
  int32_t getExpertId() const;
  // Without a channel the text waits and the chat is requested.
  ZTResult sendText(const ZTString& text);
  // Sends the waiting texts in order; those that fail stay waiting.
  ZTResult sendPendingTexts();
  size_t getPendingCount() const;

  int32_t getRemoteTypingStatus() const;
  ZTResult setRemoteTypingStatus(int32_t status);
  void inputChanged(const ZTString& text);
  ZTResult stopTyping();
  void checkTypingTimeout();
  void resetTyping();
  int32_t getOwnTypingStatus() const { return ownTyping_; }

  // Used by the plug-in.
  ZTResult setChatParameters(int32_t pluginIndex, int32_t expertId);
  ZTResult reset();

  // IChatChannelListener.
  ZTResult messageReceivedEvent(const ZTContainer& message) override;
  ZTResult refreshEvent(const std::vector<ZTContainer>& messages) override;
  ZTResult messageSentEvent() override { return ZTError::eNoError; }

 private:
  void setOwnTyping(int32_t status);
  // Lock held: sends the waiting texts, keeping those that fail.
  ZTResult sendPendingLocked();

  std::vector<ChatLine> history_;
  std::vector<ChatLine> newLines_;
  bool historyRebuilt_ = false;
  std::list<ZTString> pendingTexts_;
  int32_t expertId_ = 0;
  std::shared_ptr<IChatChannel> channel_;
  bool registered_ = false;
  IUIEventSink* sink_;
  int32_t pluginIndex_ = -1;
  int32_t ownTyping_ = 0;
  std::atomic<int32_t> remoteTyping_{0};
  int64_t typingIdleMs_ = 3000;
  int64_t lastInputChange_ = 0;
  int32_t lastInputLength_ = 0;
  customerui::PluginLookup lookup_;
  Clock clock_;
  customerui::CChangeNotificationSource messages_;
  customerui::CChangeNotificationSource initialisation_;
  customerui::CChangeNotificationSource typing_;
};
