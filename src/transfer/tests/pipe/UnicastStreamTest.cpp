// The data pipe's stream over the channel library's unicast ends in an in-memory session: the
// channel numbers, the send window of 64 packets, close waking both ends, partial receives, and
// two pipes moving a file over a pair of streams.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqTempFolder.h"
#include "transfer/pipe/MCDataPortalUnicastStream.h"
#include "transfer/tests/pipe/PipeTestSupport.h"

namespace {

using namespace channeltest;
using namespace datapipe;

// Runs two MCDataPortalUnicastStream ends against each other over fake sessions that share one
// FakeNet, with participant 7 as the near end and 3 as the far end. The fixture only configures
// the streams; each test decides which end joins and when, since a missing partner is what lets
// the send window fill up. Calls that may block run on a second thread, and the test thread then
// releases them by joining the partner or by closing. The last test puts a JDataPipe on each
// stream and moves a whole file.
constexpr int32_t kMe = 7;
constexpr int32_t kPartner = 3;

class UnicastStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(mine->configure(me, kMe, kPartner).isError());
    ASSERT_FALSE(theirs->configure(partner, kPartner, kMe).isError());
  }
  // Closing comes first so that a call still blocked is woken before the channels are left. This
  // also runs after tests that never joined or have already closed, so both calls must accept such
  // a stream.
  void TearDown() override {
    mine->close();
    theirs->close();
    mine->leaveChannel();
    theirs->leaveChannel();
  }
  // Declared first because the initialisers of both sessions use it.
  FakeNet net;
  std::shared_ptr<FakeSession> me = std::make_shared<FakeSession>(net, kMe);
  std::shared_ptr<FakeSession> partner = std::make_shared<FakeSession>(net, kPartner);
  std::shared_ptr<MCDataPortalUnicastStream> mine = std::make_shared<MCDataPortalUnicastStream>();
  std::shared_ptr<MCDataPortalUnicastStream> theirs = std::make_shared<MCDataPortalUnicastStream>();
};

TEST_F(UnicastStreamTest, ChannelNumbersFollowTheParticipantIds) {
  // The four values fit 200 + 2 * id for data and 201 + 2 * id for acknowledgements, where id is
  // the participant reading that channel: 7 sends to 3 on 206 and reads the acknowledgements on
  // 215.
  EXPECT_EQ(MCDataPortalUnicastStream::sendChannels(kMe, kPartner).data, 206);
  EXPECT_EQ(MCDataPortalUnicastStream::sendChannels(kMe, kPartner).acknowledgement, 215);
  EXPECT_EQ(MCDataPortalUnicastStream::receiveChannels(kMe, kPartner).data, 214);
  EXPECT_EQ(MCDataPortalUnicastStream::receiveChannels(kMe, kPartner).acknowledgement, 207);
  MCDataPortalUnicastStream unconfigured;
  EXPECT_EQ(unconfigured.joinChannel().getCode(), ZTError::ePreconditionFailed);
}

// A session that makes no channels, as one whose process went away answers.
class RefusingSession : public FakeSession {
 public:
  using FakeSession::FakeSession;
  ZTResult createMCastChannelRoot(int32_t, int32_t, int32_t, bool, const IdSet&,
                                  std::shared_ptr<IMCastChannelRoot>&) override {
    return ZTError::eSomeError;
  }
};

TEST_F(UnicastStreamTest, ALeaveAfterAFailedJoinReturns) {
  auto refusing = std::make_shared<RefusingSession>(net, kMe);
  auto stream = std::make_shared<MCDataPortalUnicastStream>();
  ASSERT_FALSE(stream->configure(refusing, kMe, kPartner).isError());
  EXPECT_TRUE(stream->joinChannel().isError());
  // The join failed before its dispatcher ran; the leave must not wait for that thread.
  auto left = std::make_shared<std::atomic<bool>>(false);
  // The leave runs on its own thread so that a hang becomes a failed check instead of a stuck
  // test. The lambda owns copies of both shared pointers because a detached thread may outlive
  // this function.
  std::thread leaving([stream, left] {
    stream->leaveChannel();
    *left = true;
  });
  const bool returned = tvqtest::eventually([&] { return left->load(); });
  EXPECT_TRUE(returned) << "the leave waits for a dispatcher that never started";
  if (returned) {
    leaving.join();
  } else {
    // A std::thread that is still joinable when destroyed ends the process, and joining a stuck
    // one would never return.
    leaving.detach();
  }
}

TEST_F(UnicastStreamTest, The65thSendWaitsForAnAcknowledgement) {
  ASSERT_FALSE(mine->joinChannel().isError());
  const uint8_t byte = 1;
  int32_t sent = 0;
  // The partner has not joined yet, so nothing is acknowledged and these 64 sends use up the whole
  // window.
  for (int i = 0; i < 64; ++i) ASSERT_FALSE(mine->send(&byte, 1, -1, &sent).isError()) << i;
  std::atomic<bool> done{false};
  std::thread blocked([&] {
    int32_t n = 0;
    // EXPECT rather than ASSERT, which would return from the lambda on failure and leave done
    // false.
    EXPECT_FALSE(mine->send(&byte, 1, -1, &n).isError());
    done = true;
  });
  EXPECT_FALSE(done);
  // The partner joins, receives the 64 packets and acknowledges them.
  ASSERT_FALSE(theirs->joinChannel().isError());
  EXPECT_TRUE(tvqtest::eventually([&] { return done.load(); }));
  blocked.join();
  // A receive may return fewer bytes than were sent, so the sizes are summed. The loop stops at 64
  // + 1 = 65 bytes, before a further receive could wait for data that never comes.
  std::vector<uint8_t> buffer(100);
  int32_t got = 0, total = 0;
  while (total < 65 && !theirs->receive(buffer.data(), 100, -1, &got).isError()) total += got;
  EXPECT_EQ(total, 65);
}

TEST_F(UnicastStreamTest, CloseWakesABlockedSendAndReceive) {
  ASSERT_FALSE(mine->joinChannel().isError());
  const uint8_t byte = 1;
  int32_t sent = 0;
  for (int i = 0; i < 64; ++i) ASSERT_FALSE(mine->send(&byte, 1, -1, &sent).isError());
  auto sender = std::async(std::launch::async, [&] {
    int32_t n = 0;
    return mine->send(&byte, 1, -1, &n).getCode();
  });
  auto receiver = std::async(std::launch::async, [&] {
    uint8_t b[4];
    int32_t n = 0;
    return mine->receive(b, 4, -1, &n).getCode();
  });
  // No wait for the two threads to block first: eBadStatus is expected whether close comes before
  // or during their calls.
  mine->close();
  EXPECT_EQ(sender.get(), ZTError::eBadStatus);
  EXPECT_EQ(receiver.get(), ZTError::eBadStatus);
  EXPECT_EQ(mine->send(&byte, 1, -1, &sent).getCode(), ZTError::eBadStatus);
}

TEST_F(UnicastStreamTest, ReceiveHandsOutBufferedPacketsInPieces) {
  ASSERT_FALSE(mine->joinChannel().isError());
  ASSERT_FALSE(theirs->joinChannel().isError());
  const uint8_t first[] = {1, 2, 3, 4, 5};
  const uint8_t second[] = {6, 7};
  int32_t sent = 0;
  ASSERT_FALSE(mine->send(first, 5, -1, &sent).isError());
  ASSERT_FALSE(mine->send(second, 2, -1, &sent).isError());
  std::vector<uint8_t> all;
  // Smaller than the first packet of 5 bytes, so that packet has to be split; the 7 bytes need at
  // least three receives.
  uint8_t part[3];
  while (all.size() < 7) {
    int32_t got = 0;
    ASSERT_FALSE(theirs->receive(part, 3, -1, &got).isError());
    ASSERT_LE(got, 3);
    all.insert(all.end(), part, part + got);
  }
  EXPECT_EQ(all, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(UnicastStreamTest, TwoPipesMoveAFileOverTheSession) {
  tvqtest::TempFolder from{"tvq-us-from"}, to{"tvq-us-to"};
  std::vector<uint8_t> content(200000);
  // i * 7 alone repeats every 256 bytes; i / 1000 shifts the pattern by one every 1000 bytes, so
  // more kinds of misplaced block show up. Byte 1000 is 7001 mod 256 = 89.
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + i / 1000);
  from.write("s.bin", content);
  auto a = std::make_unique<JDataPipe>(u"FileTransfer");
  auto b = std::make_unique<JDataPipe>(u"FileTransfer");
  pipetest::Recorder ea, eb;
  a->SetStream(mine);
  b->SetStream(theirs);
  a->AddListener(&ea);
  b->AddListener(&eb);
  JDataPipe* rb = b.get();
  const std::string folder = to.path();
  // Set before the pipes open, so no request can arrive without a handler. The destination path
  // must be in the object before the request is accepted.
  eb.onEvent = [rb, folder](const ZTPipeEvent& e) {
    if (e.code != DPX_RECEIVE_REQUEST) return;
    e.object->SetDstFilePath(ZTString((folder + "/s.bin").c_str()));
    rb->AcceptPushRequest(true, true, 0);
  };
  ASSERT_FALSE(a->OpenPipe(false).isError());
  ASSERT_FALSE(b->OpenPipe(false).isError());
  auto object = std::make_shared<JTransferObject>();
  ASSERT_FALSE(object->InitSender(ZTString(from.file("s.bin").c_str()), 0).isError());
  ASSERT_FALSE(a->Send(object, 16).isError());
  ASSERT_TRUE(eb.waitFor(DPX_DONE));
  ASSERT_TRUE(ea.waitFor(DPX_DONE));
  EXPECT_EQ(to.read("s.bin"), content);
  // The recorders are declared after the pipes and would be destroyed first, so the pipes are
  // released by hand while their listeners still exist.
  a.reset();
  b.reset();
}

}  // namespace
