// The authentication transport's parts over an in-process session: the channel set, a
// connection's numbering and routing, the limiter's batched refusal and the cull of idle
// connections.
#include <gtest/gtest.h>

#include "crypto/srp/ZTSrpSession.h"
#include "crypto/srp/ZTSrpV1V0Client.h"
#include "e2esec/auth/AuthSession.h"
#include "e2esec/auth/MSA.h"
#include "e2esec/auth/MWCPolicyModule.h"
#include "e2esec/control/SecControl.h"
#include "e2esec/keys/KeyManager.h"
#include "e2esec/keys/ZTSecurityAssociation.h"
#include "e2esec/messages/SecurityMessage.h"
#include "e2esec/tests/SecurityFixture.h"
#include "e2esec/tests/SecurityHub.h"
#include "e2esec/transport/AuthTransport.h"
#include "runtime/tests/LogLines.h"

namespace e2esec {
namespace {

using namespace e2esectest;

// Gives a hub participant its own adaptor. The check is an EXPECT because gtest's ASSERT macros
// need a function that returns void; a failed init is reported and the adaptor is returned all the
// same.
std::shared_ptr<MSA> adaptorOf(const std::shared_ptr<HubParticipant>& session) {
  auto msa = std::make_shared<MSA>();
  EXPECT_FALSE(msa->init(session).isError());
  return msa;
}

// The messages that reached a participant: fan-in packets as they are, multicast packets read
// from their author.
std::vector<SecurityMessage> drain(HubParticipant& to, std::vector<int32_t>* channels = nullptr) {
  std::vector<SecurityMessage> out;
  for (const auto& event : to.inbox) {
    ZTMemBlockPtr data;
    if (event->kind() == comm::mcapi::ReceiveEventKind::ePacket) {
      data = static_cast<const comm::mcapi::MPacketEvent&>(*event).data();
    } else if (event->kind() == comm::mcapi::ReceiveEventKind::eNewPacket) {
      // A multicast event carries only the packet's id, so the bytes are fetched by author and id;
      // a fan-in event brings its bytes along.
      to.getPacket(event->channel().author, static_cast<const comm::mcapi::MNewPacketEvent&>(*event).packetId(), data);
    } else {
      // Other kinds of event are passed over before anything is recorded, which keeps the messages
      // and the channel list in step, index by index.
      continue;
    }
    SecurityMessage message;
    EXPECT_FALSE(SecurityMessage::fromPayload(data, message).isError());
    out.push_back(message);
    if (channels) channels->push_back(event->channel().channel);
  }
  // Emptying the inbox makes the next call return newer messages only; the numbering test counts
  // on this when it expects one message after its third send.
  to.inbox.clear();
  return out;
}

int32_t member(const SecurityMessage& m, const char16_t* name) {
  // Starts from -1, which is none of the numbers these tests expect, to tell a missing member from
  // a right one.
  int32_t v = -1;
  m.getInt32(name, v);
  return v;
}

SecurityMessage typed(int32_t type) {
  SecurityMessage m;
  m.setSecMsgType(type);
  return m;
}

class Recipient : public ISecurityMessageReceiver {
 public:
  ZTResult receiveMessage(const SecurityMessage& message, int32_t) override {
    // Keeps a copy of each message and reports no error, so a test can count what the connection
    // passed on.
    got.push_back(message);
    return ZTError::eNoError;
  }
  std::vector<SecurityMessage> got;
};

class TransportParts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int32_t id = 1; id <= 4; ++id) hub.groups[3]->members.insert(id);
    // All four participants are in group 3, but 1 alone is in group 8, the group where the peer
    // process of the session test looks for a serving authenticator. That makes 1 the
    // authenticator throughout these tests.
    hub.groups[8]->members.insert(1);
  }
  SecurityHub hub{4};
  TestClock time;
};

TEST_F(TransportParts, ConnectionNumbersAddressesAndRoutesItsMessages) {
  auto joined = std::make_shared<ChannelSet>(time.clock());
  ASSERT_FALSE(joined->init(adaptorOf(hub.at(2))).isError());
  ASSERT_FALSE(joined->joinChannels(securityPolicy(2, 1, u"s"), 1).isError());
  AuthTransport owner(time.clock());
  AuthTransportConnection connection(time.clock());
  ASSERT_FALSE(connection.init(&owner, joined, adaptorOf(hub.at(2)), 2, 1, 40, AuthTransportConnection::kPeerOrganizer, true)
                   .isError());
  auto recipient = std::make_shared<Recipient>();
  ASSERT_FALSE(connection.setSecurityMessageReceiver(recipient).isError());
  int64_t last = 0;
  // Before the first send there is no time to report and the call fails, so _cullConnections() has
  // to ask hasSent() before it asks for the time.
  EXPECT_EQ(connection.getLastSendTime(last).getCode(), ZTError::eUnexpected);

  SecurityMessage first = typed(eSrpBegin), second = typed(eSrpContinue);
  ASSERT_FALSE(connection.sendMessage(first).isError());
  ASSERT_FALSE(connection.sendMessage(second).isError());
  std::vector<int32_t> channels;
  const auto sent = drain(*hub.at(1), &channels);
  ASSERT_EQ(sent.size(), 2u);
  // Numbers start from the connection id: with id 40 the opening message answers 40 and is itself
  // 41. It alone carries the connect flag and uses the connect channel; the next one takes the
  // organizer channel.
  EXPECT_TRUE(sent[0].getConnectFlag());
  EXPECT_EQ(member(sent[0], u"ConnectionId"), 40);
  EXPECT_EQ(member(sent[0], u"InResponseToPktId"), 40);
  EXPECT_EQ(member(sent[0], u"AuthPktId"), 41);
  EXPECT_EQ(member(sent[0], u"RecipientPartId"), 1);
  EXPECT_EQ(channels[0], kConnectChannel);
  EXPECT_FALSE(sent[1].getConnectFlag());
  EXPECT_EQ(channels[1], kOrganizerChannel);
  EXPECT_FALSE(connection.getLastSendTime(last).isError());

  // The counter follows the peer's numbering.
  SecurityMessage answer = typed(eSrpContinue);
  // The connection has sent 41 and 42 so far. After an answer numbered 57 its next message answers
  // 57 and goes out as 58, not 43.
  answer.setAuthPktId(57);
  ASSERT_FALSE(connection.receiveMessage(answer, 1).isError());
  SecurityMessage third = typed(eSrpContinue);
  ASSERT_FALSE(connection.sendMessage(third).isError());
  const auto next = drain(*hub.at(1));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(member(next[0], u"InResponseToPktId"), 57);
  EXPECT_EQ(member(next[0], u"AuthPktId"), 58);

  // A reject is marked before the receiver sees it.
  EXPECT_FALSE(connection.isRejected());
  ASSERT_FALSE(connection.receiveMessage(typed(eReject), 1).isError());
  EXPECT_TRUE(connection.isRejected());
  // The two are the answer and the reject: marking the connection does not hold the message back
  // from the receiver.
  EXPECT_EQ(recipient->got.size(), 2u);
}

TEST_F(TransportParts, ChannelSetKeepsOnePacketPerConversationAndRefusesASecondSetUp) {
  auto shared = std::make_shared<ChannelSet>(time.clock());
  ChannelSet& creator = *shared;
  ASSERT_FALSE(creator.init(adaptorOf(hub.at(1))).isError());
  const CSecPolicySpec policy = securityPolicy(1, 1, u"s");
  ASSERT_FALSE(creator.createChannels(policy).isError());
  // While the created channels stand, neither creating nor joining is accepted; after
  // destroyChannels() at the end of this test, creating works again.
  EXPECT_EQ(creator.createChannels(policy).getCode(), ZTError::eExists);
  EXPECT_EQ(creator.joinChannels(policy, 2).getCode(), ZTError::eExists);
  for (const int32_t channel : {20, 21, 30, 31}) EXPECT_EQ(hub.at(1)->channelSAs[channel], std::make_pair(0, 0));

  AuthTransport owner(time.clock());
  AuthTransportConnection connection(time.clock());
  ASSERT_FALSE(connection.init(&owner, shared, adaptorOf(hub.at(1)), 1, 2, 7, AuthTransportConnection::kPeerParticipant,
                               false)
                   .isError());
  for (int i = 0; i < 3; ++i) {
    SecurityMessage m = typed(eSrpContinue);
    ASSERT_FALSE(connection.sendMessage(m).isError());
  }
  // A conversation's new packet takes the place of its previous one, so three sends leave one
  // stored packet.
  EXPECT_EQ(hub.at(1)->packets.size(), 1u);

  // A channel the set does not know: nothing sent, and the sender hears of it.
  ChannelSet::PacketRecord record;
  SecurityMessage stray = typed(eSrpContinue);
  stray.setRecipientPartId(2);
  EXPECT_EQ(creator._sendToParticipant(stray, 99, record).getCode(), ZTError::eNotFound);
  EXPECT_EQ(creator._broadcastToParticipants(99, stray).getCode(), ZTError::eNotFound);
  EXPECT_EQ(hub.at(1)->packets.size(), 1u);
  EXPECT_TRUE(record.packets.empty());

  ASSERT_FALSE(creator.destroyChannels().isError());
  EXPECT_FALSE(creator.isReady());
  EXPECT_EQ(hub.at(1)->destroyed, 4);
  EXPECT_FALSE(creator.createChannels(policy).isError());
}

TEST_F(TransportParts, DefaultChannelsFallBackToTheFirstOfTheirList) {
  ChannelSet joined(time.clock());
  ASSERT_FALSE(joined.init(adaptorOf(hub.at(2))).isError());
  int32_t channel = 0;
  EXPECT_EQ(joined.getParticipantChannel(channel).getCode(), ZTError::eUnexpected) << "no channels yet";
  CSecPolicySpec policy = securityPolicy(2, 1, u"s");
  // Without the two named defaults the set has to fall back to its channel lists, so the
  // participant channel becomes 20, the first entry.
  policy.removeMember(u"::defaultMCastChannel");
  policy.removeMember(u"::connectChannel");
  ASSERT_FALSE(joined.joinChannels(policy, 1).isError());
  ASSERT_FALSE(joined.getParticipantChannel(channel).isError());
  EXPECT_EQ(channel, 20);
  ASSERT_FALSE(joined.getConnectChannel(channel).isError());
  EXPECT_EQ(channel, kConnectChannel);
  ASSERT_FALSE(joined.getOrganizerChannel(channel).isError());
  EXPECT_EQ(channel, kOrganizerChannel);
}

class TransportLoop : public TransportParts {
 protected:
  void SetUp() override {
    TransportParts::SetUp();
    msa = adaptorOf(hub.at(1));
    ASSERT_FALSE(MWCPolicyModule::createInstance(msa, policyModule).isError());
    ASSERT_FALSE(msa->afterJoin().isError());
    keys = std::make_shared<KeyManager>();
    ASSERT_FALSE(keys->init(hub.at(1)).isError());
    transport = std::make_shared<AuthTransport>(time.clock());
    control = std::make_shared<SecControl>(time.clock());
    // Control and transport refer to each other, so both objects are made before either is
    // initialised, and TearDown releases both to undo the cycle.
    ASSERT_FALSE(control->init(transport, keys).isError());
    ASSERT_FALSE(transport->init(msa, control, policyModule).isError());
  }
  void TearDown() override {
    // Stopping comes first because it joins the thread; release() then takes away the control and
    // the adaptor with no iteration running that could still need them.
    transport->stop();
    transport->release();
    control->release();
    msa->uninit();
  }
  // Serving as authenticator, driven by hand: the thread's poll delay outlasts the test.
  void serve(const CSecPolicySpec& policy) {
    control->setAuthenticatorPolicy(policy);
    // runIteration() returns at once unless the channels stand and the transport is active, so
    // both calls are needed. The policies used here set a poll delay of 600000 ms, ten minutes,
    // and stop() ends that wait early. A failed ASSERT leaves this helper, not the calling test.
    ASSERT_FALSE(transport->createChannels(policy).isError());
    ASSERT_FALSE(transport->afterJoin().isError());
  }
  // A real first SRP message, so that the authenticator's module answers and the conversation
  // stays open.
  void connectFrom(int32_t id, int32_t connectionId) {
    std::shared_ptr<ZTSrpSession> srp;
    ASSERT_FALSE(ZTSrpV1V0Client::create(ZTUTF8String("Orvane Online"), ZTUTF8String("secret"), srp, false).isError());
    SecurityMessage m;
    // The client's opening step takes empty input, fills the message and then waits for the
    // server's answer, hence eNeedData and not success.
    ASSERT_EQ(srp->process(ZTContainer(), m).getCode(), ZTStatus::eNeedData);
    m.setSecMsgType(eSrpBegin);
    m.setConnectFlag();
    // Follows the numbering of a real connection's first message: id 100 gives a message that
    // answers 100 and is itself 101.
    m.setConnectionId(connectionId);
    m.setInResponseToPktId(connectionId);
    m.setAuthPktId(connectionId + 1);
    std::shared_ptr<ZTMemBlock> payload;
    ASSERT_FALSE(m.toPayload(payload).isError());
    hub.at(1)->push(std::make_shared<comm::mcapi::MPacketEvent>(comm::types::ChannelUUId{1, kConnectChannel}, id, payload));
    // Runs on the test's own thread. A pass takes at most one event, so each pushed packet needs
    // its own call.
    transport->runIteration();
  }

  std::shared_ptr<MSA> msa;
  std::shared_ptr<MWCPolicyModule> policyModule;
  std::shared_ptr<KeyManager> keys;
  std::shared_ptr<AuthTransport> transport;
  std::shared_ptr<SecControl> control;
};

TEST_F(TransportLoop, AtTheLimitTheNextAuthenticateeIsRefusedAndToldInOneBatchedReject) {
  CSecPolicySpec policy = securityPolicy(1, 1, u"secret", 600000);
  // Participants 2 and 3 fill the two places. The repeated connect of 2 reuses its key and must
  // not take a place of its own, so 4 is the first to be refused.
  policy.setMaxConcurrentAuthenticatees(2);
  serve(policy);
  ChannelSet listener(time.clock());
  ASSERT_FALSE(listener.init(adaptorOf(hub.at(4))).isError());
  ASSERT_FALSE(listener.joinChannels(securityPolicy(4, 1, u"s"), 1).isError());

  connectFrom(2, 100);
  std::shared_ptr<AuthTransportConnection> first, again;
  ASSERT_FALSE(transport->_getTransportConnection(2, 100, first).isError());
  // A second connect of the same participant and connection replaces its entry.
  connectFrom(2, 100);
  ASSERT_FALSE(transport->_getTransportConnection(2, 100, again).isError());
  // Holding on to the first pointer keeps the old object alive, so the new one cannot happen to
  // get the same address.
  EXPECT_NE(first, again);
  connectFrom(3, 200);
  EXPECT_EQ(transport->connectionCount(), 2u);
  connectFrom(4, 300);
  EXPECT_EQ(transport->connectionCount(), 2u);
  EXPECT_EQ(transport->limiter().rejectList(), std::vector<int32_t>({4}));

  hub.at(4)->inbox.clear();
  // The refusal was only noted in the list. Once the clock has moved on, checkBatch() sends the
  // whole list as one multicast reject and empties it.
  time.offsetS += 2;
  transport->runIteration();
  const auto heard = drain(*hub.at(4));
  ASSERT_EQ(heard.size(), 1u);
  int32_t type = 0;
  heard[0].getSecMsgType(type);
  EXPECT_EQ(type, eReject);
  std::vector<int32_t> listed;
  ASSERT_FALSE(heard[0].getRejectList(listed).isError());
  EXPECT_EQ(listed, std::vector<int32_t>({4}));
  EXPECT_TRUE(transport->limiter().rejectList().empty());
  // Nothing listed: the next interval sends nothing.
  time.offsetS += 2;
  transport->runIteration();
  EXPECT_TRUE(drain(*hub.at(4)).empty());
}

TEST_F(TransportLoop, ASilentConnectionGoesAfterMoreThanItsTimeOut) {
  serve(securityPolicy(1, 1, u"secret", 600000));
  EXPECT_EQ(transport->authenticatorConnectionTimeout(), 50);
  auto older = std::make_shared<AuthTransportConnection>(time.clock());
  auto newer = std::make_shared<AuthTransportConnection>(time.clock());
  for (const auto& [connection, peer] : {std::pair{older, 2}, std::pair{newer, 3}}) {
    ASSERT_FALSE(connection->init(transport.get(), transport->channelSet(), msa, 1, peer, peer,
                                  AuthTransportConnection::kPeerParticipant, false)
                     .isError());
    ASSERT_FALSE(transport->_setTransportConnection(peer, peer, connection).isError());
  }
  // Both connections must send once, since the cull does not time out a connection that has never
  // sent. The one-second gap between the sends sets their idle times apart.
  SecurityMessage m = typed(eSrpContinue);
  ASSERT_FALSE(older->sendMessage(m).isError());
  time.offsetS += 1;
  ASSERT_FALSE(newer->sendMessage(m).isError());
  // The older connection is now 51 s idle and the newer one 50 s. With a time-out of 50 the test
  // is strictly greater, so only the older one goes.
  time.offsetS += 50;
  ASSERT_FALSE(transport->_cullConnections().isError());
  std::shared_ptr<AuthTransportConnection> found;
  EXPECT_EQ(transport->_getTransportConnection(2, 2, found).getCode(), ZTError::eNotFound) << "51 s idle";
  EXPECT_FALSE(transport->_getTransportConnection(3, 3, found).isError()) << "50 s idle";
  newer->markForDeletion();
  ASSERT_FALSE(transport->_cullConnections().isError());
  EXPECT_EQ(transport->connectionCount(), 0u);
}

TEST_F(TransportLoop, WithoutAnAuthenticatorTimeOutTheDefaultHolds) {
  CSecPolicySpec policy = securityPolicy(1, 1, u"secret", 600000);
  policy.removeMember(u"::authenticatorConnectionTimeout");
  serve(policy);
  EXPECT_EQ(transport->authenticatorConnectionTimeout(), 50);
  ASSERT_FALSE(transport->destroyChannels().isError());
  // The second call finds the channels already destroyed and returns without error. The set object
  // itself stays until stop(), so its state can still be asked for.
  ASSERT_FALSE(transport->destroyChannels().isError());
  EXPECT_FALSE(transport->getChannelSet()->isReady());
}

TEST_F(TransportLoop, DestroyingTheChannelsReleasesEachConversation) {
  serve(securityPolicy(1, 1, u"secret", 600000));
  connectFrom(2, 100);
  std::shared_ptr<AuthTransportConnection> connection;
  ASSERT_FALSE(transport->_getTransportConnection(2, 100, connection).isError());
  const std::weak_ptr<AuthTransportConnection> watched = connection;
  // The test's own reference has to go first, or the weak pointer could not expire. What is left
  // to prove is that dropping the entry also frees the connection from its control.
  connection.reset();
  ASSERT_FALSE(transport->destroyChannels().isError());
  EXPECT_EQ(transport->connectionCount(), 0u);
  EXPECT_TRUE(watched.expired()) << "the connection and its control kept each other";
}

// An SRP step that keeps asking for data: the peer's proof was never checked.
class UncheckedProof : public AuthSession {
 public:
  UncheckedProof() : AuthSession(nullptr) {}
  ZTResult step(const ZTContainer&, ZTContainer&) override { return ZTStatus::eNeedData; }
  ZTResult deriveKey(uint32_t length, const char*, std::shared_ptr<ZTMemBlock>& key) override {
    // Key derivation succeeds with a fixed pattern, so a missing key cannot be the reason why no
    // associations are sent.
    key = std::make_shared<ZTMemBlock>(std::vector<uint8_t>(length, 7).data(), length);
    return ZTError::eNoError;
  }
};

TEST_F(TransportLoop, AssociationsLeaveOnlyAfterACheckedProof) {
  // There has to be an association that could be sent; without one, the check that none leaves
  // would hold for the wrong reason.
  ASSERT_FALSE(keys->createRandomKeysAndSa(1, eCryptoNone, eIntegrityHmacSha1).isError());
  serve(securityPolicy(1, 1, u"secret", 600000));
  connectFrom(2, 100);
  std::shared_ptr<AuthTransportConnection> connection;
  ASSERT_FALSE(transport->_getTransportConnection(2, 100, connection).isError());
  connection->getConversation().setAuthSession(std::make_shared<UncheckedProof>());

  SecurityMessage proof = typed(eSrpContinue);
  proof.setConnectionId(100);
  // The client's opening message was 101 and the authenticator's answer 102, so the next client
  // message answers 102 and is itself 103.
  proof.setInResponseToPktId(102);
  proof.setAuthPktId(103);
  proof.setAddToAtdG();
  std::shared_ptr<ZTMemBlock> payload;
  ASSERT_FALSE(proof.toPayload(payload).isError());
  hub.at(1)->push(std::make_shared<comm::mcapi::MPacketEvent>(comm::types::ChannelUUId{1, kOrganizerChannel}, 2, payload));
  transport->runIteration();

  for (const auto& [id, bytes] : hub.at(1)->packets) {
    SecurityMessage sent;
    ASSERT_FALSE(SecurityMessage::fromPayload(bytes, sent).isError());
    int32_t spis = 0;
    EXPECT_TRUE(sent.getInt32(u"SpiIndex", spis).isError()) << "associations sent without a checked proof";
  }
  EXPECT_FALSE(connection->getConversation().isVerified());
  EXPECT_FALSE(hub.groups[7]->members.contains(2));
  EXPECT_EQ(control->failedAttempts(2), 1);
}

TEST_F(TransportLoop, AnAssociationRequestOnAnUncheckedConversationGetsNoReply) {
  serve(securityPolicy(1, 1, u"secret", 600000));
  connectFrom(2, 100);
  const size_t before = hub.at(1)->packets.size();
  SecurityMessage request = typed(eSaRequest);
  request.setConnectionId(100);
  request.setInResponseToPktId(102);
  request.setAuthPktId(103);
  std::shared_ptr<ZTMemBlock> payload;
  ASSERT_FALSE(request.toPayload(payload).isError());
  hub.at(1)->push(std::make_shared<comm::mcapi::MPacketEvent>(comm::types::ChannelUUId{1, kOrganizerChannel}, 2, payload));
  // Created just before the pass, so that the count below covers the handling of this request and
  // not the set-up.
  zttest::LogLines log;
  transport->runIteration();
  EXPECT_EQ(log.count(u"AM::receiveSaRequest_() - Verification not complete"), 1);
  EXPECT_EQ(hub.at(1)->packets.size(), before);
}

}  // namespace
}  // namespace e2esec
