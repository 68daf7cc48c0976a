/*
 * Runs the channel service between two user peers on one real multicast engine. On the author's
 * side a mapper turns a keyed view into packets, which the service publishes as an epoch; on the
 * reader's side the service notifies the subscribed target, and a pull hands over the set changes
 * from which the other mapper rebuilds the view. The reader has to join the channel before it can
 * pull, while subscribing may come before or after the join.
 */
#include "session/mcast/UserPeerChannelService.h"

#include <gtest/gtest.h>

#include <memory>

#include "pal/clock/PalClock.h"
#include "session/dstate/PacketMappers.h"
#include "session/dstate/StateElements.h"

namespace {

using namespace comm::session::mcast;
using comm::routing::mcast::ChannelParams;
using Element = ParticipantElement;
using View = dstate::ComposedView<Element>;
using Keys = dstate::KeySet<Element>;
using comm::session::IdSet;

constexpr int32_t kStateAuthor = 10;
constexpr int32_t kStateReader = 20;
// A channel is named by its author and a number, so the id here has to be that of the participant
// who activates it and publishes on it.
constexpr comm::types::ChannelUUId kMappedChannel{kStateAuthor, 923};

// The caller picks the phase so that a record's content can be recognised after the trip: member 2
// starts with phase 2 and is later changed to 8.
std::shared_ptr<Element> member(int32_t id, int32_t phase) {
  auto p = std::make_shared<Element>(id, 5);
  p->state.phase = phase;
  return p;
}

// Two participants hosted here: the author's mapper publishes through its user peer, the
// reader's mapper follows the channel through the other.
class UserPeerChannelServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine.init().getCode(), ZTError::eNoError);
    ASSERT_EQ(pool.init().getCode(), ZTError::eNoError);
    // The primary participant becomes the author and the added one the reader. Both ids must be in
    // place before their user peers are fetched from the pool.
    ASSERT_EQ(pool.setPrimaryParticipantId(kStateAuthor).getCode(), ZTError::eNoError);
    ASSERT_EQ(pool.addParticipant(kStateReader).getCode(), ZTError::eNoError);
    author = pool.primaryUserPeer();
    ASSERT_EQ(pool.getUserPeer(kStateReader, reader).getCode(), ZTError::eNoError);
    authorPublisher = std::make_unique<EpochPublisher>(*author, &time);
    readerPublisher = std::make_unique<EpochPublisher>(*reader, &time);
    authorService = std::make_shared<UserPeerChannelService>(*author, *authorPublisher);
    readerService = std::make_shared<UserPeerChannelService>(*reader, *readerPublisher);
    ChannelParams params;
    params.d1 = 1;
    params.d2 = 1;
    // Only the author's side is opened here. The reader is left unjoined, because the tests differ
    // in whether and when it joins.
    ASSERT_EQ(author->activate(kMappedChannel, params).getCode(), ZTError::eNoError);
  }

  // Starts 1000 seconds after the Unix epoch, as file time counts in steps of 100 ns:
  // 10,000,000,000 x 100 ns = 1000 s. No test moves the clock.
  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000000ull, 1000000000);
  comm::AdjustedTime time{manual};
  // The engine uses the clock's address, the pool uses the engine, and the publishers and services
  // below use the pool's peers, so this order of declaration also gives a correct teardown.
  comm::routing::mcast::MCastEngine engine{nullptr, &time};
  UserPool pool{engine};
  UserPeer* author = nullptr;
  UserPeer* reader = nullptr;
  std::unique_ptr<EpochPublisher> authorPublisher;
  std::unique_ptr<EpochPublisher> readerPublisher;
  std::shared_ptr<UserPeerChannelService> authorService;
  std::shared_ptr<UserPeerChannelService> readerService;
  comm::notify::AbstractNet<int64_t> readerNet;
  comm::notify::NotificationRecorder<int64_t> arrivals{readerNet};
};

TEST_F(UserPeerChannelServiceTest, ReaderFollowsTheChannelThroughItsUserPeer) {
  // Watching before the channel is carried is allowed; arrivals are heard once it is.
  ASSERT_EQ(readerService->subscribe(kMappedChannel, readerNet.createTarget()).getCode(), ZTError::eNoError);
  ASSERT_EQ(reader->join(kMappedChannel).getCode(), ZTError::eNoError);

  // The two mappers share the channel name but not a service, so whatever the second one reads
  // must have travelled through the engine.
  dstate::PacketMapper<Element> out{authorService, nullptr, kMappedChannel, dstate::PacketConfig{2, 15, 2}};
  dstate::PacketMapper<Element> in{readerService, nullptr, kMappedChannel, dstate::PacketConfig{2, 0, 1}};
  View view;
  for (int32_t id : {1, 2, 3}) view.insert(member(id, id));
  ASSERT_FALSE(out.publishKeys(view, Keys{1, 2, 3}).isError());
  EXPECT_TRUE(arrivals.isNotified()) << "the epoch's arrival reached the reader's target";
  EXPECT_EQ(authorPublisher->lastPublished(kMappedChannel)->author(), kStateAuthor);

  View read;
  Keys changed;
  ASSERT_FALSE(in.pullKeys(read, changed).isError());
  EXPECT_EQ(changed, (Keys{1, 2, 3}));
  ASSERT_TRUE(read.find(2));
  EXPECT_EQ(read.find(2)->state.phase, 2);

  // Forgets the first arrival, so that the next check can only be met by the second epoch.
  arrivals.clear();
  view.find(2)->state.phase = 8;
  view.erase(3);
  // Key 3 is named although the view no longer holds it, and that is how a removal is announced.
  // Key 1 is unchanged and left out.
  ASSERT_FALSE(out.publishKeys(view, Keys{2, 3}).isError());
  EXPECT_TRUE(arrivals.isNotified());
  // Emptied so that the keys checked next come from the second pull alone. Those checks ask only
  // for 2 and 3 and leave open whether further keys are reported.
  changed.clear();
  ASSERT_FALSE(in.pullKeys(read, changed).isError());
  EXPECT_TRUE(changed.contains(2));
  EXPECT_TRUE(changed.contains(3));
  EXPECT_EQ(read.find(2)->state.phase, 8);
  EXPECT_FALSE(read.contains(3));
  EXPECT_TRUE(read.contains(1)) << "an untouched packet stays";
}

TEST_F(UserPeerChannelServiceTest, AWatcherOfAChannelWithWaitingArrivalsIsToldAtOnce) {
  ASSERT_EQ(reader->join(kMappedChannel).getCode(), ZTError::eNoError);
  auto packet = authorService->createPacket(kMappedChannel, std::make_shared<ZTMemBlock>("x", 1));
  ASSERT_TRUE(packet);
  // Creating the packet does not send it; it goes out once its id is listed in a publish.
  ASSERT_EQ(authorService->publish(kMappedChannel, IdSet{packet->id()}, {}).getCode(), ZTError::eNoError);
  // The epoch is already waiting, but no target is subscribed yet, so the notification seen below
  // must come from the subscribe call itself.
  EXPECT_FALSE(arrivals.isNotified());
  ASSERT_EQ(readerService->subscribe(kMappedChannel, readerNet.createTarget()).getCode(), ZTError::eNoError);
  EXPECT_TRUE(arrivals.isNotified()) << "a reader never waits silently for what already came";
  std::vector<std::shared_ptr<SetSync>> pulled;
  ASSERT_EQ(readerService->pull(kMappedChannel, pulled).getCode(), ZTError::eNoError);
  ASSERT_EQ(pulled.size(), 1u);
  std::shared_ptr<const comm::mcapi::Packet> found;
  EXPECT_EQ(pulled[0]->find(packet->id(), found).getCode(), ZTError::eNoError) << "the packet rode with its epoch";
}

TEST_F(UserPeerChannelServiceTest, RefusalsOfTheService) {
  EXPECT_EQ(readerService->subscribe(kMappedChannel, nullptr).getCode(), ZTError::eNullPointer);
  std::vector<std::shared_ptr<SetSync>> pulled;
  // The fixture activated the channel for the author only, and this reader never joined, so the
  // pull fails and leaves the list empty.
  EXPECT_EQ(readerService->pull(kMappedChannel, pulled).getCode(), ZTError::eNotFound) << "not carried";
  EXPECT_TRUE(pulled.empty());
  UserPeer unnamed(engine, nullptr);
  // A peer initialised with 0 has no participant id to act as author. The refusal shows up in two
  // ways, as a null packet from createPacket and as an error code from publish, so callers must
  // check both.
  ASSERT_EQ(unnamed.init(0).getCode(), ZTError::eNoError);
  EpochPublisher publisher(unnamed, &time);
  UserPeerChannelService service(unnamed, publisher);
  EXPECT_EQ(service.createPacket(kMappedChannel, std::make_shared<ZTMemBlock>("x", 1)), nullptr)
      << "no packet without a participant id";
  EXPECT_EQ(service.publish(kMappedChannel, {}, {}).getCode(), ZTError::ePreconditionFailed);
}

}  // namespace
