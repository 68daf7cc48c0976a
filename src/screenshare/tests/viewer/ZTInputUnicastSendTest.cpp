#include "screenshare/viewer/ZTInputUnicastSend.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "runtime/core/ZTMemReader.h"
#include "testsupport/TvqEventually.h"
#include "screenshare/channels/MUnicastStreamLeaf.h"
#include "screenshare/host/InputPacketParser.h"
#include "screenshare/tests/channels/FakeChannelSession.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr int32_t kViewer = 7, kPresenter = 3, kOffset = 18;

ZTInputEvent mouseEvent(int32_t x, int32_t y, uint32_t flags) {
  ZTInputEvent e;
  e._eventType = ZTInputEvent::eMouse;
  e.x = x;
  e.y = y;
  e.mouseFlags = flags;
  return e;
}

ZTInputEvent keyEvent(int32_t kind, uint16_t code, uint32_t flags) {
  ZTInputEvent e;
  e._eventType = kind;
  e.keyCode = code;
  e.keyFlags = flags;
  return e;
}

Bytes wire(const ZTInputEvent& e, uint64_t time) {
  ZTByteBuffer out;
  EXPECT_FALSE(ZTInputUnicastSend::writeEvent({e, time}, out).isError());
  return Bytes(out.data(), out.data() + out.size());
}

}  // namespace

// The presenter's end: a stream leaf whose messages are read by the host's parser.
struct PresenterEnd : IUnicastStreamLeafListener {
  void packetReceived(int32_t, const ZTMemBlockPtr& payload) override {
    std::vector<ReceivedInput> events;
    ZTMemReader reader(payload);
    EXPECT_FALSE(parseInputPacket(reader, kViewer, events).isError());
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(events);
  }
  std::vector<std::vector<int32_t>> kinds() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::vector<int32_t>> out;
    for (const auto& m : messages) {
      out.emplace_back();
      for (const auto& e : m) out.back().push_back(e.event._eventType);
    }
    return out;
  }
  std::mutex mutex;
  std::vector<std::vector<ReceivedInput>> messages;
};

class InputUnicastSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net.setTime(5000);
    ASSERT_FALSE(sender.start(viewer, kViewer, kPresenter, kOffset).isError());
  }
  void TearDown() override {
    EXPECT_FALSE(sender.terminate().isError());
    if (leaf) {
      leaf->close();
      leaf->removeListener(*dispatcher, &end);
      leaf.reset();
    }
    if (dispatcher) {
      dispatcher->stop();
      dispatcher->join(-1, false, false);
    }
  }
  // The presenter starts reading: the messages sent so far arrive and are acknowledged.
  void openPresenter() {
    dispatcher = std::make_unique<MDispatcher>(presenter, u"presenter");
    ASSERT_FALSE(MUnicastStreamLeaf::create(presenter, ZTInputUnicastSend::kStreamCapacity, kViewer,
                                            ZTInputUnicastSend::channelPair(kViewer, kPresenter, kOffset), 0, leaf)
                     .isError());
    leaf->addListener(*dispatcher, &end);
    ASSERT_FALSE(dispatcher->start().isError());
    ASSERT_FALSE(leaf->open().isError());
  }
  std::vector<int32_t> queuedKinds() {
    std::vector<int32_t> out;
    for (const auto& q : sender.queued()) out.push_back(q.event._eventType);
    return out;
  }

  channeltest::FakeNet net;
  std::shared_ptr<channeltest::FakeSession> viewer = std::make_shared<channeltest::FakeSession>(net, kViewer);
  std::shared_ptr<channeltest::FakeSession> presenter = std::make_shared<channeltest::FakeSession>(net, kPresenter);
  ZTInputUnicastSend sender;
  PresenterEnd end;
  std::unique_ptr<MDispatcher> dispatcher;
  std::unique_ptr<MUnicastStreamLeaf> leaf;
};

TEST(InputUnicastSendWire, ChannelNumbersFollowBothParticipantsAndTheOffsetModulo16) {
  const UnicastChannelPair pair = ZTInputUnicastSend::channelPair(7, 3, 18);
  EXPECT_EQ(pair.data, 196);
  EXPECT_EQ(pair.acknowledgement, 453);
  EXPECT_EQ(ZTInputUnicastSend::channelPair(7, 3, 2).data, 196);
}

TEST(InputUnicastSendWire, EachKindHasItsFixedLayout) {
  const Bytes time = {0, 0, 0, 0, 0, 0, 0x12, 0x34};
  auto with = [&](std::initializer_list<uint8_t> head, std::initializer_list<uint8_t> tail) {
    Bytes b(head);
    b.insert(b.end(), time.begin(), time.end());
    b.insert(b.end(), tail);
    return b;
  };
  ZTInputEvent wheel = mouseEvent(-5, 300, 0x1FF);
  wheel.wheelDelta = -120;
  EXPECT_EQ(wire(wheel, 0x1234), with({3}, {0xFF, 0xFB, 0x01, 0x2C, 0xFF, 0xFF, 0x88}));
  ZTInputEvent probe;
  probe._eventType = ZTInputEvent::eRoundTripProbe;
  EXPECT_EQ(wire(probe, 0x1234), with({4}, {0, 0, 0, 0, 0, 0, 0x12, 0x34}));
  ZTInputEvent annotation;
  annotation._eventType = ZTInputEvent::eAnnotation;
  annotation.annotationCommand = 16;
  annotation.annotationData = 'x';
  EXPECT_EQ(wire(annotation, 0x1234), with({5}, {16, 'x'}));
  EXPECT_EQ(wire(keyEvent(0, 0x74, 0x110), 0x1234), with({0}, {0, 0x74, 0x10})) << "kind 0 carries a key too";
  EXPECT_EQ(wire(keyEvent(2, 'A', 1), 0x1234), with({2}, {0, 'A', 1}));
  EXPECT_EQ(wire(wheel, 0).size(), 16u);
  EXPECT_EQ(wire(probe, 0).size(), 17u);
  EXPECT_EQ(wire(annotation, 0).size(), 11u);
  EXPECT_EQ(wire(keyEvent(1, 1, 0), 0).size(), 12u);
}

TEST_F(InputUnicastSendTest, WithCreditEachEventLeavesAtOnceAndAReleaseTakesItsProbeAlong) {
  ASSERT_EQ(sender.credit(), 4);
  ASSERT_FALSE(sender.handleInputEvent(mouseEvent(10, 10, ZTInputEvent::kMouseLButton)).isError());
  ASSERT_FALSE(sender.handleInputEvent(mouseEvent(11, 10, 0)).isError());
  EXPECT_EQ(sender.credit(), 2);
  EXPECT_TRUE(sender.queued().empty());
  openPresenter();
  ASSERT_TRUE(tvqtest::eventually([&] { return end.kinds().size() == 2 && sender.credit() == 4; }));
  EXPECT_EQ(end.kinds(), (std::vector<std::vector<int32_t>>{{3}, {4, 3}}));
  std::lock_guard<std::mutex> lock(end.mutex);
  EXPECT_EQ(end.messages[1][0].probeStamp, 5000u) << "the probe carries the session time";
  EXPECT_EQ(end.messages[0][0].event.x, 10);
}

TEST_F(InputUnicastSendTest, WithoutCreditAPressMovesAndReleaseThinToPressProbeReleaseAndLeaveTogether) {
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(sender.handleInputEvent(keyEvent(1, uint16_t('a' + i), 0)).isError());
  ASSERT_EQ(sender.credit(), 0);
  ASSERT_FALSE(sender.handleInputEvent(mouseEvent(100, 100, ZTInputEvent::kMouseLButton)).isError());
  for (int i = 1; i <= 10; ++i)
    ASSERT_FALSE(sender.handleInputEvent(mouseEvent(100 + i, 100 + i, ZTInputEvent::kMouseLButton)).isError());
  ASSERT_FALSE(sender.handleInputEvent(mouseEvent(110, 110, 0)).isError());
  EXPECT_EQ(queuedKinds(), (std::vector<int32_t>{3, 4, 3}));
  openPresenter();
  ASSERT_TRUE(tvqtest::eventually([&] { return end.kinds().size() == 5; }));
  EXPECT_EQ(end.kinds().back(), (std::vector<int32_t>{3, 4, 3}));
  std::lock_guard<std::mutex> lock(end.mutex);
  EXPECT_EQ(end.messages.back()[2].event.mouseFlags, 0u);
  EXPECT_EQ(end.messages.back()[0].event.x, 100);
}

TEST_F(InputUnicastSendTest, MovesWithDifferentButtonsOrFarApartAreKept) {
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(sender.handleInputEvent(keyEvent(1, 'k', 0)).isError());
  ASSERT_FALSE(sender.handleInputEvent(mouseEvent(0, 0, 0)).isError());
  ASSERT_FALSE(sender.handleInputEvent(mouseEvent(1, 1, ZTInputEvent::kMouseRButton)).isError());
  ASSERT_FALSE(sender.handleInputEvent(mouseEvent(2, 2, ZTInputEvent::kMouseRButton)).isError());
  ASSERT_FALSE(sender.handleInputEvent(mouseEvent(3, 3, ZTInputEvent::kMouseRButton)).isError());
  EXPECT_EQ(sender.queued().size(), 3u) << "only the run of equal flags is thinned";
  ASSERT_FALSE(sender.handleInputEvent(mouseEvent(1, 40, ZTInputEvent::kMouseRButton)).isError());
  EXPECT_EQ(sender.queued().size(), 4u) << "20 pixels or more from the run's first move";
}

TEST(InputUnicastSendLifecycle, AStoppedSenderDropsEventsAndStartIsGuarded) {
  channeltest::FakeNet net;
  auto session = std::make_shared<channeltest::FakeSession>(net, kViewer);
  ZTInputUnicastSend sender;
  EXPECT_FALSE(sender.handleInputEvent(mouseEvent(1, 1, 0)).isError());
  EXPECT_TRUE(sender.queued().empty());
  EXPECT_FALSE(sender.terminate().isError());
  EXPECT_EQ(sender.start(nullptr, kViewer, kPresenter, 0).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(sender.start(session, kViewer, kPresenter, 0).isError());
  EXPECT_EQ(sender.start(session, kViewer, kPresenter, 0).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(sender.terminate().isError());
  EXPECT_FALSE(sender.handleInputEvent(mouseEvent(1, 1, 0)).isError());
  EXPECT_TRUE(sender.queued().empty());
}
