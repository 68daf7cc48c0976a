#include <gtest/gtest.h>

#include "customerui/session/CChatUI.h"
#include "customerui/session/tests/FeaturePluginFakes.h"
#include "customerui/session/tests/SessionFakes.h"

using customerui::test::CountingListener;
using customerui::test::LookupRecord;
using customerui::test::OneInterfacePlugin;
using customerui::test::RecordingSink;

namespace {

ZTContainer message(int32_t author, const char16_t* text) {
  ZTContainer c;
  c.setInt32(u"Author", author);
  c.setString(u"Content", text);
  return c;
}

// A channel that answers a registration with a refresh of its history, as the chat plug-in does.
class FakeChannel : public CRemotableObject<IChatChannel> {
 public:
  std::vector<ZTContainer> history;
  std::vector<std::u16string> sent;
  std::u16string refuse;  // a text whose sending fails
  int listeners = 0;

  ZTResult sendMessage(const ZTString& text) override {
    if (refuse == text.c_str()) return ZTError::ePreconditionFailed;
    sent.push_back(text.c_str());
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<IChatChannelListener>& listener) override {
    ++listeners;
    return listener->refreshEvent(history);
  }
  ZTResult unregisterListener(const std::shared_ptr<IChatChannelListener>&) override {
    --listeners;
    return ZTError::eNoError;
  }
};

class FakeChat : public CRemotableObject<IChat> {
 public:
  explicit FakeChat(std::shared_ptr<IChatChannel> channel) : channel_(std::move(channel)) {}
  std::vector<int32_t> asked;
  ZTResult getChannel(int32_t number, std::shared_ptr<IChatChannel>& out) override {
    asked.push_back(number);
    out = channel_;
    return ZTError::eNoError;
  }
  // The session UI only fetches channels; session control opens and closes them.
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>&) override { return ZTError::eNotImplemented; }
  ZTResult openChannel(int32_t, const std::set<int32_t>&, const std::set<int32_t>&, int32_t) override {
    return ZTError::eNotImplemented;
  }
  ZTResult closeChannel(int32_t) override { return ZTError::eNotImplemented; }
  ZTResult isOpen(int32_t, bool&) override { return ZTError::eNotImplemented; }

 private:
  std::shared_ptr<IChatChannel> channel_;
};

std::vector<std::u16string> texts(const std::vector<ChatLine>& lines) {
  std::vector<std::u16string> out;
  for (const auto& line : lines) out.push_back(std::u16string(line.author.c_str()) + u":" + line.text.c_str());
  return out;
}

class ChatUITest : public ::testing::Test {
 protected:
  ChatUITest() {
    lookup.plugin = std::make_shared<OneInterfacePlugin>(kChatInterfaceId, chat);
    ui = std::make_shared<CChatUI>(&sink, lookup.lookup(), [this] { return now; });
  }

  // What the main window does on the lines notification.
  void followLikeTheWindow() {
    window = std::make_shared<CountingListener>();
    window->onHeard = [this] {
      if (ui->isHistoryRebuilt()) {
        ui->getHistory(transcript);
        ui->sendPendingTexts();
      }
      std::vector<ChatLine> lines;
      ui->takeNewLines(lines);
      transcript.insert(transcript.end(), lines.begin(), lines.end());
    };
    ui->addListener(window);
  }

  std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
  std::shared_ptr<FakeChat> chat = std::make_shared<FakeChat>(channel);
  LookupRecord lookup;
  RecordingSink sink;
  int64_t now = 100000;
  std::shared_ptr<CChatUI> ui;
  std::shared_ptr<CountingListener> window;
  std::vector<ChatLine> transcript;
};

TEST_F(ChatUITest, LinesSentBeforeTheChatExistsGoOutAfterTheFirstRefresh) {
  followLikeTheWindow();
  ASSERT_FALSE(ui->sendText(u"hello").isError());
  ui->sendText(u"anyone?");
  EXPECT_EQ(sink.calls, (std::vector<std::u16string>{u"requestChat", u"requestChat"}));
  EXPECT_EQ(ui->initialize().getCode(), ZTError::ePreconditionFailed);

  auto initialised = std::make_shared<CountingListener>();
  initialised->onHeard = [this] { ui->initialize(); };
  ui->initialisationEvent().addListener(initialised);
  channel->history = {message(9, u"hi")};
  ASSERT_FALSE(ui->setChatParameters(0, 9).isError());
  EXPECT_EQ(lookup.asked[0], (std::pair<std::u16string, int32_t>{u"Chat", -1}));
  EXPECT_EQ(chat->asked, (std::vector<int32_t>{22}));
  EXPECT_EQ(channel->sent, (std::vector<std::u16string>{u"hello", u"anyone?"}));
  EXPECT_EQ(texts(transcript), (std::vector<std::u16string>{u"9:hi"}));
  EXPECT_EQ(ui->getPendingCount(), 0u);
  EXPECT_EQ(ui->getExpertId(), 9);

  ui->sendText(u"now direct");
  EXPECT_EQ(channel->sent.back(), u"now direct");
  EXPECT_EQ(sink.calls.size(), 2u);
  EXPECT_EQ(ui->setChatParameters(0, 9).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(ChatUITest, APendingTextThatFailsStaysPending) {
  ui->sendText(u"one");
  ui->sendText(u"two");
  ui->sendText(u"three");
  ui->setChatParameters(0, 9);
  channel->refuse = u"two";
  ASSERT_FALSE(ui->initialize().isError());
  EXPECT_TRUE(ui->sendPendingTexts().isError());
  EXPECT_EQ(channel->sent, (std::vector<std::u16string>{u"one", u"three"}));
  EXPECT_EQ(ui->getPendingCount(), 1u);
  channel->refuse.clear();
  EXPECT_FALSE(ui->sendPendingTexts().isError());
  EXPECT_EQ(channel->sent.back(), u"two");
  EXPECT_EQ(ui->getPendingCount(), 0u);
}

TEST_F(ChatUITest, ReceivedLinesAndRefreshes) {
  auto messages = std::make_shared<CountingListener>();
  ui->messagesEvent().addListener(messages);
  ui->messageReceivedEvent(message(9, u"a"));
  ui->messageReceivedEvent(message(5, u"b"));
  EXPECT_EQ(messages->count, 2);
  std::vector<ChatLine> lines;
  ui->takeNewLines(lines);
  EXPECT_EQ(texts(lines), (std::vector<std::u16string>{u"9:a", u"5:b"}));
  EXPECT_EQ(ui->getNewLineCount(), 0u);
  EXPECT_EQ(ui->getHistoryCount(), 2u);

  ui->messageReceivedEvent(message(9, u"c"));
  ui->refreshEvent({message(9, u"x")});
  ui->refreshEvent({message(9, u"y"), message(5, u"z")});
  EXPECT_EQ(messages->count, 3);
  EXPECT_EQ(ui->getNewLineCount(), 0u);
  EXPECT_TRUE(ui->isHistoryRebuilt());
  ui->getHistory(lines);
  EXPECT_EQ(texts(lines), (std::vector<std::u16string>{u"9:y", u"5:z"}));
  EXPECT_FALSE(ui->isHistoryRebuilt());
}

TEST_F(ChatUITest, TypingStatusForTheExpert) {
  ui->checkTypingTimeout();  // the first tick, nothing typed: 0 -> 2
  ui->inputChanged(u"h");
  ui->inputChanged(u"x");  // same length: a replacement, no change
  now += 3000;
  ui->checkTypingTimeout();
  now += 1;
  ui->checkTypingTimeout();
  ui->inputChanged(u"");  // a deleted character counts
  ui->inputChanged(u"ab");
  ASSERT_FALSE(ui->stopTyping().isError());
  ui->stopTyping();
  EXPECT_EQ(sink.calls, (std::vector<std::u16string>{u"typing(2)", u"typing(1)", u"typing(2)", u"typing(1)",
                                                      u"typing(2)"}));
  EXPECT_EQ(ui->getOwnTypingStatus(), 2);
}

TEST_F(ChatUITest, RemoteTypingFiresOnChangeOnly) {
  auto typing = std::make_shared<CountingListener>();
  ui->typingEvent().addListener(typing);
  ui->setRemoteTypingStatus(0);
  ui->setRemoteTypingStatus(1);
  ui->setRemoteTypingStatus(1);
  EXPECT_EQ(typing->count, 1);
  EXPECT_EQ(ui->getRemoteTypingStatus(), 1);
}

TEST_F(ChatUITest, ResetUnregistersAndAllowsNewParameters) {
  EXPECT_FALSE(ui->reset().isError());  // nothing registered yet
  ui->setChatParameters(0, 9);
  ui->initialize();
  EXPECT_EQ(channel->listeners, 1);
  ASSERT_FALSE(ui->reset().isError());
  EXPECT_EQ(channel->listeners, 0);
  EXPECT_FALSE(ui->setChatParameters(0, 10).isError());
  ui->sendText(u"queued again");
  EXPECT_EQ(ui->getPendingCount(), 1u);
}

}  // namespace
