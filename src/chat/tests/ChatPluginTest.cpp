// The chat plug-in over the in-memory session of the channel library's tests: the events a sent
// line raises and their order, refreshes for late listeners, lines of two authors with one time
// stamp, and the plug-in's channel map.
#include "chat/CChatPlugin.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqEventually.h"

namespace chatplugintest {

using namespace channeltest;

constexpr int64_t kStart = 50000;

// What one listener heard, in order: "sent", "line <author> <time> <text>", "refresh [..]".
class Heard : public CRemotableObject<IChatChannelListener> {
 public:
  ZTResult messageReceivedEvent(const ZTContainer& message) override {
    add("line " + describe(ChatMessage(message)));
    return ZTError::eNoError;
  }
  ZTResult refreshEvent(const std::vector<ZTContainer>& messages) override {
    std::string all = "refresh [";
    for (size_t i = 0; i < messages.size(); ++i) all += (i ? ", " : "") + describe(ChatMessage(messages[i]));
    add(all + "]");
    return ZTError::eNoError;
  }
  ZTResult messageSentEvent() override {
    add("sent");
    return ZTError::eNoError;
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  bool heard(const std::string& event) {
    return tvqtest::eventually([&] {
      for (const auto& e : events())
        if (e == event) return true;
      return false;
    });
  }
  static std::string describe(const ChatMessage& m) {
    std::string text;
    const ZTString content = m.content();
    for (int32_t i = 0; i < content.length(); ++i) text.push_back(static_cast<char>(content.c_str()[i]));
    return std::to_string(m.author()) + " " + std::to_string(m.sendTimestamp()) + " " + text;
  }

 private:
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class ChatPluginTest : public ::testing::Test {
 protected:
  // The read channels' stores are per process and channel number: each test has numbers of its own.
  static int32_t nextNumber() {
    static int32_t next = 5;
    next += 2;
    return next;
  }
  const int32_t kNumber = nextNumber();
  void SetUp() override {
    net.setTime(kStart);
    for (auto* plugin : {&a, &b}) {
      ASSERT_EQ((*plugin)->initialize(plugin == &a ? sessionA : sessionB).getCode(), ZTError::eNoError);
      ASSERT_EQ((*plugin)->openChannel(kNumber, {2}, {2}, 0).getCode(), ZTError::eNoError);
    }
  }
  std::shared_ptr<IChatChannel> channel(CChatPlugin& plugin) {
    std::shared_ptr<IChatChannel> out;
    EXPECT_EQ(plugin.getChannel(kNumber, out).getCode(), ZTError::eNoError);
    return out;
  }
  std::shared_ptr<Heard> listen(CChatPlugin& plugin) {
    auto heard = std::make_shared<Heard>();
    EXPECT_EQ(channel(plugin)->registerListener(heard).getCode(), ZTError::eNoError);
    return heard;
  }

  std::shared_ptr<ZTDynamicThreadPool> pool = std::make_shared<ZTDynamicThreadPool>(u"ChatTest", 3, 10, 30);
  // Never freed: the channel library's shared spaces and the sessions they run on hold each other,
  // so the sessions outlive the fixture and go on using their net.
  FakeNet& net = *new FakeNet;
  std::shared_ptr<FakeSession> sessionA = std::make_shared<FakeSession>(net, 1);
  std::shared_ptr<FakeSession> sessionB = std::make_shared<FakeSession>(net, 2);
  std::shared_ptr<CChatPlugin> a = std::make_shared<CChatPlugin>(pool);
  std::shared_ptr<CChatPlugin> b = std::make_shared<CChatPlugin>(pool);
};

TEST_F(ChatPluginTest, SentLineRaisesTheSentEventBeforeItsOwnEcho) {
  auto heard = listen(*a);
  ASSERT_TRUE(heard->heard("refresh []")) << (heard->events().empty() ? "" : heard->events()[0]);
  net.setTime(kStart + 7);
  ASSERT_EQ(channel(*a)->sendMessage(u"hello").getCode(), ZTError::eNoError);
  ASSERT_TRUE(heard->heard("line 1 50007 hello"));
  EXPECT_EQ(heard->events(), (std::vector<std::string>{"refresh []", "sent", "line 1 50007 hello"}));
}

TEST_F(ChatPluginTest, OtherParticipantsLineArrivesWithItsAuthor) {
  auto heard = listen(*a);
  net.setTime(kStart + 3);
  ASSERT_EQ(channel(*b)->sendMessage(u"from b").getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] {
    for (const auto& e : heard->events())
      if (e.find("2 50003 from b") != std::string::npos) return true;
    return false;
  }));
  for (const auto& e : heard->events()) EXPECT_NE(e, "sent") << "another participant's line is no sent line";
}

// Both participants write in the same millisecond: the late listener's refresh keeps both lines,
// ordered by author within the time stamp.
TEST_F(ChatPluginTest, TwoAuthorsWithOneTimestampKeepBothLines) {
  auto early = listen(*a);
  net.setTime(kStart + 9);
  ASSERT_EQ(channel(*b)->sendMessage(u"b").getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] {
    for (const auto& e : early->events())
      if (e.find("2 50009 b") != std::string::npos) return true;
    return false;
  }));
  ASSERT_EQ(channel(*a)->sendMessage(u"a").getCode(), ZTError::eNoError);
  auto late = listen(*a);
  ASSERT_TRUE(late->heard("refresh [1 50009 a, 2 50009 b]")) << "events: " << late->events().size();
}

TEST_F(ChatPluginTest, LateListenerGetsEveryLineInOrderAndEarlierListenersGetItAgain) {
  auto early = listen(*a);
  net.setTime(kStart + 20);
  ASSERT_EQ(channel(*b)->sendMessage(u"second").getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return early->events().size() >= 2; }));
  net.setTime(kStart + 10);
  ASSERT_EQ(channel(*a)->sendMessage(u"first").getCode(), ZTError::eNoError);
  net.setTime(kStart + 30);
  ASSERT_EQ(channel(*a)->sendMessage(u"third").getCode(), ZTError::eNoError);
  // The same participant twice in one millisecond: one line per (time, author).
  ASSERT_EQ(channel(*a)->sendMessage(u"third again").getCode(), ZTError::eNoError);
  auto late = listen(*a);
  const std::string expected = "refresh [1 50010 first, 2 50020 second, 1 50030 third]";
  EXPECT_TRUE(late->heard(expected));
  EXPECT_TRUE(early->heard(expected));
}

TEST_F(ChatPluginTest, FailedSendRaisesNoEvent) {
  auto heard = listen(*a);
  ASSERT_TRUE(heard->heard("refresh []")) << (heard->events().empty() ? "" : heard->events()[0]);
  sessionA->failTime = true;
  EXPECT_TRUE(channel(*a)->sendMessage(u"lost").isError());
  sessionA->failTime = false;
  net.setTime(kStart + 1);
  ASSERT_EQ(channel(*a)->sendMessage(u"marker").getCode(), ZTError::eNoError);
  ASSERT_TRUE(heard->heard("line 1 50001 marker"));
  EXPECT_EQ(heard->events(), (std::vector<std::string>{"refresh []", "sent", "line 1 50001 marker"}));
}

TEST_F(ChatPluginTest, ListenerRegistrationRefusesNullAndDuplicates) {
  auto heard = listen(*a);
  EXPECT_EQ(channel(*a)->registerListener(heard).getCode(), ZTError::eExists);
  EXPECT_EQ(channel(*a)->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(channel(*a)->unregisterListener(heard).getCode(), ZTError::eNoError);
}

TEST_F(ChatPluginTest, ChannelMapRefusesWhatIsNotThereOrTwice) {
  const auto open = channel(*a);
  EXPECT_EQ(a->initialize(sessionA).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(a->openChannel(kNumber, {2}, {2}, 0).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(channel(*a), open) << "the open channel stays";
  std::shared_ptr<IChatChannel> none;
  EXPECT_EQ(a->getChannel(kNumber + 1, none).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(a->closeChannel(kNumber + 1).getCode(), ZTError::ePreconditionFailed);
  bool isOpen = true;
  EXPECT_EQ(a->isOpen(kNumber + 1, isOpen).getCode(), ZTError::eNoError);
  EXPECT_FALSE(isOpen);
  CChatPlugin fresh(pool);
  EXPECT_EQ(fresh.openChannel(kNumber, {2}, {2}, 0).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(fresh.isOpen(kNumber, isOpen).getCode(), ZTError::eNoError);
  EXPECT_FALSE(isOpen);
  std::shared_ptr<IRemotable> other;
  EXPECT_EQ(a->queryInterface(kPluginInterfaceId, other).getCode(), ZTError::eInvalidType);
  EXPECT_EQ(a->queryInterface(kChatInterfaceId, other).getCode(), ZTError::eNoError);
  EXPECT_EQ(std::dynamic_pointer_cast<IChat>(other).get(), static_cast<IChat*>(a.get()));
}

TEST_F(ChatPluginTest, ReopenedChannelStartsWithAnEmptySentHistory) {
  net.setTime(kStart + 1);
  const std::shared_ptr<Heard> atB = listen(*b);
  ASSERT_EQ(channel(*a)->sendMessage(u"old").getCode(), ZTError::eNoError);
  // Delivered, and both ends closed: the read channels' store is per process (both plug-ins
  // share it here), so only a store that went with its last channel is empty on the reopen.
  ASSERT_TRUE(atB->heard("line 1 50001 old"));
  ASSERT_EQ(b->closeChannel(kNumber).getCode(), ZTError::eNoError);
  ASSERT_EQ(a->closeChannel(kNumber).getCode(), ZTError::eNoError);
  bool isOpen = true;
  a->isOpen(kNumber, isOpen);
  EXPECT_FALSE(isOpen);
  ASSERT_EQ(a->openChannel(kNumber, {2}, {2}, 0).getCode(), ZTError::eNoError);
  std::shared_ptr<IChatChannel> reopened;
  ASSERT_EQ(a->getChannel(kNumber, reopened).getCode(), ZTError::eNoError);
  auto heard = std::make_shared<Heard>();
  ASSERT_EQ(reopened->registerListener(heard).getCode(), ZTError::eNoError);
  EXPECT_TRUE(heard->heard("refresh []"));
}

}  // namespace chatplugintest
