// The expert's typed line as the customer's Host plays it: the keystrokes carry characters, so
// whatever the customer's keyboard layout, the keys that give the text are pressed, with Shift
// where the character needs it, and the line ends with Enter.
#include "../ExpertInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <atomic>
#include <future>

#include "pal/desktop/PalKeyboardLayout.h"
#include "screenshare/channels/MUnicastStreamLeaf.h"
#include "screenshare/host/ZTInputPlaybackWin32.h"
#include "screenshare/tests/channels/FakeChannelSession.h"
#include "screenshare/tests/host/RecordingInjector.h"

namespace {

// The keys pressed, in order, as "<virtual key>" with a leading "+" while Shift is held.
std::vector<std::string> pressed(const char* layout, const std::u16string& text) {
  auto injector = std::make_shared<hosttest::RecordingInjector>();
  {
    ZTInputPlaybackWin32 playback(injector,
                                  std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames(layout)));
    for (const ZTInputEvent& event : expert::keystrokes(text)) playback.handleInputEvent(event);
  }
  std::vector<std::string> keys;
  bool shift = false;
  for (const std::string& line : injector->log) {
    if (line == "key 16 down") shift = true;
    if (line == "key 16 up") shift = false;
    const auto down = line.find(" down");
    if (line.rfind("key ", 0) != 0 || down == std::string::npos || line == "key 16 down") continue;
    keys.push_back((shift ? "+" : "") + line.substr(4, down - 4));
  }
  return keys;
}

TEST(ExpertInputTest, EachCharacterIsAKeyDownAndUpAndTheLineEndsWithEnter) {
  const std::vector<ZTInputEvent> events = expert::keystrokes(u"ab");
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i]._eventType, i % 2 == 0 ? ZTInputEvent::eKeydown : ZTInputEvent::eKeyup);
  }
  EXPECT_EQ(events[0].keyCode, u'a');
  EXPECT_EQ(events[2].keyCode, u'b');
  EXPECT_EQ(events[4].keyCode, 0x0D);
  EXPECT_EQ(events[4].keyFlags, ZTInputEvent::kKeyAction);
}

TEST(ExpertInputTest, TheCustomersHostPressesTheKeysOfTheTextOnItsOwnLayout) {
  struct Case {
    const char* layout;
    std::u16string text;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      // H is Shift+72; the space 32; '/' its own key (191) and '!' Shift+1 on a US keyboard; Enter 13.
      {"us", u"Hi z/y!", {"+72", "73", "32", "90", "191", "89", "+49", "13"}},
      // On a German keyboard '/' is Shift+7.
      {"de", u"Hi z/y!", {"+72", "73", "32", "90", "+55", "89", "+49", "13"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(pressed(c.layout, c.text), c.keys);
  }
}

// The customer's Host's end of the expert's input channel, in an in-memory session.
class HostEnd : public IUnicastStreamLeafListener {
 public:
  HostEnd(const std::shared_ptr<channeltest::FakeSession>& session, int32_t expert, int32_t customer)
      : dispatcher_(session, u"HostEnd") {
    const UnicastChannelPair pair = ZTInputUnicastSend::channelPair(expert, customer, expert::RemoteInput::kOffset);
    EXPECT_FALSE(MUnicastStreamLeaf::create(session, ZTInputUnicastSend::kStreamCapacity, expert, pair, 0, leaf_).isError());
    leaf_->addListener(dispatcher_, this);
    EXPECT_FALSE(dispatcher_.start().isError());
    EXPECT_FALSE(leaf_->open().isError());
  }
  ~HostEnd() override {
    leaf_->removeListener(dispatcher_, this);
    leaf_->close();
    dispatcher_.stop();
    dispatcher_.join(-1, false, false);
  }
  void packetReceived(int32_t, const ZTMemBlockPtr&) override { ++packets; }
  std::atomic<int> packets{0};

 private:
  MDispatcher dispatcher_;
  std::unique_ptr<MUnicastStreamLeaf> leaf_;
};

TEST(ExpertInputTest, InputStartsOnlyOnceTheCustomersHostHasOpenedItsEnd) {
  constexpr int32_t kExpert = 1001, kCustomer = 1000;
  channeltest::FakeNet net;
  auto expertSession = std::make_shared<channeltest::FakeSession>(net, kExpert);
  auto customerSession = std::make_shared<channeltest::FakeSession>(net, kCustomer);
  {
    // A Host that never opens its end: the start gives up and says so.
    expert::RemoteInput input;
    EXPECT_EQ(input.startSender(expertSession, kExpert, kCustomer, 1).getCode(), ZTError::eTimeout);
  }
  expert::RemoteInput input;
  auto started = std::async(std::launch::async, [&] {
    return input.startSender(expertSession, kExpert, kCustomer, 60).getCode();
  });
  // The Host drops what is stamped before its end opens, so the start waits for that end.
  EXPECT_EQ(started.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
  HostEnd host(customerSession, kExpert, kCustomer);
  EXPECT_EQ(started.get(), ZTError::eNoError);
  const int before = host.packets.load();
  EXPECT_GE(before, 1) << "the start's probe";
  ASSERT_FALSE(input.type(u"a").isError());
  EXPECT_TRUE(input.awaitTaken(60));
  EXPECT_GT(host.packets.load(), before);
}

}  // namespace
