// The provider, session, listener and group bindings within one process: the proxy calls the
// adapter directly, so these tests see the translations and the lifetimes without a peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ipc/session/tests/mcast/McastSessionFakes.h"
#include "ipc/session/tests/mcast/McastTestSupport.h"
#include "session/mcapi/MReceiveEvent.h"
#include "testsupport/TvqMatch.h"

namespace {

using namespace mcasttest;

// Checks how values, errors and object lifetimes come through a proxy and its adapter. A fake is
// wrapped in a HeldAdapter, proxyOver builds a proxy on the adapter's pointer, and the test
// compares what the proxy returns with what the fake stored. Where the proxy would hide the form
// on the wire, tests call the adapter through rawCall and rawTail or use the IpcArg conversions
// directly. Many outputs start with a stale value, which shows whether a call replaced, emptied or
// kept it. ensureRegistries() comes before the first adapter is made.
ZTMemBlockPtr block(const std::string& text) {
  auto b = std::make_shared<ZTMemBlock>();
  b->assign(text.data(), static_cast<uint32_t>(text.size()));
  return b;
}

using ipctest::bytesOf;

// A chain for the session tests: proxy_ calls adapter_, which calls fake_. Tests set up and
// inspect fake_ directly and make their calls on proxy_.
class SessionBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ensureRegistries();
    fake_ = makeFakeSession(MParticipantInfo{});
    adapter_ = std::make_unique<HeldAdapter<MSessionIpc>>(fake_);
    ASSERT_FALSE(adapter_->result.isError());
    proxy_ = proxyOver<CMSessionIpcProxy, IMSession>(adapter_->p);
    ASSERT_TRUE(proxy_);
  }
  void TearDown() override {
    // The proxy goes before the adapter whose pointer it was built on.
    proxy_.reset();
    adapter_.reset();
  }

  std::shared_ptr<FakeSession> fake_;
  std::unique_ptr<HeldAdapter<MSessionIpc>> adapter_;
  std::shared_ptr<IMSession> proxy_;
};

TEST(ParticipantRecord, CrossesInItsBigEndianByteForm) {
  MParticipantInfo record;
  record.participantId = 0x01020304;
  record.joinValue = 0x102;  // one byte: the low one
  record.value2 = 0;
  record.value3 = 9;
  record.flag1 = true;
  record.flag2 = false;
  record.joinBlock.assign("ab", 2);
  IpcBstr bstr;
  ASSERT_FALSE(ipcRecordToBstr(record, bstr.out()).isError());
  // The 15 bytes in order: four for participantId with the highest first, one each for joinValue,
  // value2, value3, flag1 and flag2, four for the block's length, then the block. The joinValue
  // 0x102 keeps just its low byte, 2.
  EXPECT_EQ(bytesOf(bstr.get()),
            (std::vector<uint8_t>{1, 2, 3, 4, 2, 0, 9, 1, 0, 0, 0, 0, 2, 'a', 'b'}));

  MParticipantInfo read;
  read.participantId = 77;
  // Twelve bytes end inside the length field, which is bytes 10 to 13, so the reader meets the end
  // after it has already passed participantId. The 77 shows that nothing is stored until the whole
  // record has been read.
  IpcBstr cut;
  *cut.out() = pal::sysAllocStringByteLen(bytesOf(bstr.get()).data(), 12);
  EXPECT_TRUE(ipcRecordFromBstr(cut.get(), read).isError()) << "a record cut short is refused";
  EXPECT_EQ(read.participantId, 77) << "and leaves the caller's record alone";
  ASSERT_FALSE(ipcRecordFromBstr(bstr.get(), read).isError());
  EXPECT_EQ(read.participantId, 0x01020304);
  // Not the 0x102 that was sent: the upper part was lost when the value was written as one byte.
  EXPECT_EQ(read.joinValue, 2u);
  EXPECT_EQ(read.value3, 9u);
  EXPECT_TRUE(read.flag1);
  EXPECT_FALSE(read.flag2);
  EXPECT_EQ(read.joinBlock.size(), 2u);
}

TEST(SessionProvider, ARefusedIdLeavesTheCallersSessionAloneAndAGoodOneGivesASession) {
  ipctest::ensureRegistries();
  auto provider = std::make_shared<FakeSessionProvider>();
  HeldAdapter<MSessionProviderIpc> adapter(provider);
  auto proxy = proxyOver<CMSessionProviderIpcProxy, IMSessionProvider>(adapter.p);
  ASSERT_TRUE(proxy);
  MParticipantInfo participant;
  participant.participantId = 5;
  participant.joinBlock.assign("join", 4);
  ZTContainer params;
  params.setString(u"mcsList", u"127.0.0.1:5938");

  const std::shared_ptr<IMSession> before = makeFakeSession(MParticipantInfo{});
  // Zero and a negative number are the two kinds of id refused. Each round starts from `before`
  // again, so a pointer changed in the first could not hide in the second.
  for (const int64_t id : {int64_t{0}, int64_t{-3}}) {
    std::shared_ptr<IMSession> session = before;
    EXPECT_EQ(proxy->createSession(id, participant, params, session).getCode(), ZTError::ePreconditionFailed);
    EXPECT_EQ(session, before) << "the pointer is untouched for id " << id;
  }
  std::shared_ptr<IMSession> session;
  // An id that needs 33 bits is accepted. What the provider received is then read from the session
  // it made.
  ASSERT_FALSE(proxy->createSession(0x100000001LL, participant, params, session).isError());
  ASSERT_TRUE(session);
  const auto made = provider->lastSession();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->participant.participantId, 5);
  EXPECT_EQ(made->participant.joinBlock.size(), 4u);
  EXPECT_NE(std::u16string(made->commParams.c_str()).find(u"127.0.0.1:5938"), std::u16string::npos);
}

TEST_F(SessionBinding, AReceiveThatFailsKeepsTheCallersEventAndASuccessReplacesIt) {
  // Kept in a second pointer, so the checks below can tell the caller's own event from a new one.
  const auto mine = std::make_shared<MNewPacketEvent>(ChannelUUId{1, 1}, 5);
  std::shared_ptr<MReceiveEvent> event = mine;
  fake_->receiveAnswer = ZTError::eTimeout;
  const ChannelIdSet channels{ChannelUUId{42, 7}, ChannelUUId{-1, 3}};
  EXPECT_EQ(proxy_->receive(channels, 25.5f, event).getCode(), ZTError::eTimeout);
  EXPECT_EQ(event, mine) << "a time-out keeps the caller's event";
  EXPECT_EQ(fake_->receivedChannels.values(), channels.values());
  // 25.5 has an exact binary form, so comparing for equality is sound; the fraction would be lost
  // if the time crossed as a whole number.
  EXPECT_EQ(fake_->receivedTimeout, 25.5f);

  fake_->receiveAnswer = ZTError::eNoError;
  // receiveEvent has not been set yet, so the fake answers success with no event. The proxy side
  // turns that into eNullPointer, and the caller's event stays.
  EXPECT_EQ(proxy_->receiveInsec(channels, 0, event).getCode(), ZTError::eNullPointer)
      << "a success without an event is no success";
  EXPECT_EQ(event, mine);

  fake_->receiveEvent = std::make_shared<MNewPacketEvent>(ChannelUUId{42, 7}, 31);
  ASSERT_FALSE(proxy_->receive(channels, 25, event).isError());
  ASSERT_TRUE(event);
  EXPECT_NE(event, mine);
  EXPECT_EQ(event->kind(), ReceiveEventKind::eNewPacket);
  EXPECT_EQ(event->channel(), (ChannelUUId{42, 7}));
}

TEST_F(SessionBinding, AnEventOfAnUnknownKindIsRefusedAs2026) {
  // The adapter's answer, read as the proxy reads it.
  const uint8_t bytes[] = {9, 0, 0, 0, 1, 0, 0, 0, 2};
  IpcBstr bstr;
  *bstr.out() = pal::sysAllocStringByteLen(bytes, sizeof bytes);
  std::shared_ptr<MReceiveEvent> event;
  IpcCallContext context;
  IpcBstr& holder = bstr;
  // Calls the reading side alone with a hand-made answer, since the fake session hands out event
  // objects and not raw bytes.
  EXPECT_EQ((IpcArg<std::shared_ptr<MReceiveEvent>&>::receive(holder, event, context).getCode()),
            ZTError::eInvalidType);
  EXPECT_FALSE(event);
}

TEST_F(SessionBinding, PacketListsKeepTheirOrderAndAnEmptyListIsANullArray) {
  std::vector<int32_t> ids{7};
  // The fake numbers packets from 100 in list order: 100 is "c", 101 is "a", 102 is the missing
  // one and 103 is "b". The null entry keeps its place, so the ids after it do not shift.
  ASSERT_FALSE(proxy_->createPackets({block("c"), block("a"), nullptr, block("b")}, ids).isError());
  EXPECT_EQ(ids, (std::vector<int32_t>{100, 101, 102, 103})) << "the caller's list is replaced";
  EXPECT_EQ(fake_->packetsMade, (std::vector<std::string>{"c", "a", "null", "b"}));

  std::vector<ZTMemBlockPtr> got;
  // Out of order and with 103 twice: a binding that sorted the ids or dropped repeats would return
  // another list than b, c, a, b.
  ASSERT_FALSE(proxy_->getPackets(42, {103, 100, 101, 103}, got).isError());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(blockText(got[0]), "b") << "the caller's order and repeats survive";
  EXPECT_EQ(blockText(got[1]), "c");
  EXPECT_EQ(blockText(got[2]), "a");
  EXPECT_EQ(blockText(got[3]), "b");

  IpcSafeArrayHolder array;
  IpcCallContext context;
  ASSERT_FALSE(IpcArg<const std::vector<ZTMemBlockPtr>&>::send({}, array, context).isError());
  EXPECT_EQ(array.get(), nullptr) << "an empty list crosses as no array";
  // Both lists hold an entry before the call, so finding them empty shows that an empty answer
  // replaces the caller's list.
  ids = {1};
  ASSERT_FALSE(proxy_->createPackets({}, ids).isError());
  EXPECT_TRUE(ids.empty());
  got = {block("x")};
  ASSERT_FALSE(proxy_->getPackets(42, {}, got).isError());
  EXPECT_TRUE(got.empty());
}

TEST_F(SessionBinding, SinglePacketsAndTheirAbsence) {
  int32_t id = 0;
  ASSERT_FALSE(proxy_->createPacket(block("payload"), id).isError());
  ZTMemBlockPtr got;
  ASSERT_FALSE(proxy_->getPacketInsec(42, id, got).isError());
  EXPECT_EQ(blockText(got), "payload");
  // No packet 999 was made. `got` still holds "payload" from the call before, and the failure
  // empties it; a failed receive, by contrast, keeps the caller's event.
  EXPECT_EQ(proxy_->getPacket(42, 999, got).getCode(), ZTMulticastError::eNoSuchPacket);
  EXPECT_FALSE(got) << "no packet: the pointer is emptied";
  ASSERT_FALSE(proxy_->createPacketInsec(nullptr, id).isError());
  EXPECT_EQ(fake_->packetsMade.back(), "null") << "no packet crosses as no packet";
}

TEST_F(SessionBinding, EmptySetsCrossAsNullAndSetsArriveSorted) {
  IpcBstr bstr;
  IpcCallContext context;
  ASSERT_FALSE(IpcArg<const IdSet&>::send(IdSet{}, bstr, context).isError());
  EXPECT_TRUE(bstr.isNull());
  // One empty and one filled set in the same call, so the null that stands for the empty one must
  // not disturb the other.
  ASSERT_FALSE(proxy_->activateSharedChannel(3, IdSet{}, IdSet{9, -2, 4}).isError());
  EXPECT_TRUE(fake_->lastIdSet.empty());
  EXPECT_EQ(fake_->secondIdSet.values(), (std::vector<int32_t>{-2, 4, 9}));
  // What a peer writes unsorted and repeated arrives as a set.
  const int32_t raw[] = {5, 1, 5, 3};
  IpcBstr unsorted;
  *unsorted.out() = pal::sysAllocStringByteLen(raw, sizeof raw);
  // Goes to the adapter past the proxy, because an IdSet could not carry the unsorted input. The
  // four values 5, 1, 5, 3 arrive as the three of {1, 3, 5}. The outer parentheses keep the comma
  // between the template arguments from splitting the macro's arguments.
  EXPECT_EQ((rawCall<MSessionIpc, 24>(adapter_->p, unsorted.get())), ZTError::eNoError);
  EXPECT_EQ(fake_->lastIdSet.values(), (std::vector<int32_t>{1, 3, 5}));
}

TEST_F(SessionBinding, AChannelIdOfAnotherLengthIsRefusedBeforeTheSessionIsCalled) {
  const uint8_t twelve[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  IpcBstr bstr;
  *bstr.out() = pal::sysAllocStringByteLen(twelve, sizeof twelve);
  // Twelve bytes are not the length of a channel id, and the adapter reports this as a failed
  // parameter.
  EXPECT_EQ((rawCall<MSessionIpc, 12>(adapter_->p, bstr.get())), ZTCCLError::eParamUnserializationFailed);
  std::shared_ptr<IMCastChannelLeaf> leaf;
  ASSERT_FALSE(proxy_->createMCastChannelLeaf(ChannelUUId{1, 2}, 0, leaf).isError());
  EXPECT_EQ(proxy_->isMChannelCreated(ChannelUUId{1, 2}).getCode(), ZTStatus::eYes);
  // The same two numbers the other way round, which must name another channel: author and channel
  // number are not interchangeable.
  EXPECT_EQ(proxy_->isMChannelCreated(ChannelUUId{2, 1}).getCode(), ZTStatus::eNo);
}

TEST_F(SessionBinding, ARefusedGetLeavesTheCallersChannelAndObjectsComeHomeAsThemselves) {
  std::shared_ptr<IMCastChannelRoot> root;
  ASSERT_FALSE(proxy_->createMCastChannelRoot(7, 1, 2, true, IdSet{4}, root).isError());
  ASSERT_TRUE(root);
  EXPECT_EQ(fake_->lastIdSet.values(), (std::vector<int32_t>{4}));
  // A second reference to compare with, as `root` itself is passed as the output of the failing
  // call.
  const auto held = root;
  EXPECT_EQ(proxy_->getMCastChannelRoot(8, root).getCode(), ZTError::eNotFound);
  EXPECT_EQ(root, held) << "nothing handed out, nothing emptied";
  ASSERT_FALSE(proxy_->destroyMChannel(root).isError());
  // Compared by pointer with the fake's own channel, author 42 and number 7, so a proxy wrapped
  // around that channel would fail here.
  EXPECT_EQ(fake_->destroyedChannel, fake_->channel<IMChannel>(ChannelUUId{42, 7}))
      << "the session got its own channel back";

  std::shared_ptr<IMGroup> group;
  ASSERT_FALSE(proxy_->getGroup(3, group).isError());
  ASSERT_FALSE(proxy_->destroyGroup(group).isError());
  // Here the caller's own pointer is compared: the object getGroup handed out is the one the fake
  // gets back.
  EXPECT_EQ(fake_->destroyedGroup, group);
  // destroyedChannel was set by the earlier destroy, so finding it null proves that this call
  // arrived too.
  ASSERT_FALSE(proxy_->destroyMChannel(nullptr).isError());
  EXPECT_FALSE(fake_->destroyedChannel) << "no object crosses as none";
}

TEST_F(SessionBinding, ValuesAndSecurityAssociationsCrossUnchanged) {
  int64_t time = 0, id = 0;
  ASSERT_FALSE(proxy_->getTime(time).isError());
  // This value and the id below need more than 32 bits. Cut to 32, the id would arrive as 1.
  EXPECT_EQ(time, 0x123456789ALL);
  ASSERT_FALSE(proxy_->getId(id).isError());
  EXPECT_EQ(id, 0x7000000000000001LL);
  int32_t participantId = 0;
  ASSERT_FALSE(proxy_->join(participantId).isError());
  EXPECT_EQ(participantId, 42);
  EXPECT_EQ(proxy_->inSession().getCode(), ZTStatus::eYes);
  MParticipantInfo record;
  ASSERT_FALSE(proxy_->getParticipant(record).isError());
  EXPECT_EQ(record.participantId, 42);
  // The answer's text holds a thread name with a changing number, then the argument after a bar;
  // hence a pattern and not a plain comparison.
  const std::string answer = narrow(proxy_->notifyValidInteraction(u"typed a key"));
  EXPECT_TRUE(tvqtest::matchesWhole(answer, R"(RPCThread:IMSession\.notifyValidInteraction_[0-9]+\|typed a key)"))
      << answer;

  ASSERT_FALSE(proxy_->createSA(0x1FF, 1, block("enc-key"), 12288, nullptr).isError());
  EXPECT_EQ(blockText(fake_->encryptionKey), "enc-key");
  EXPECT_FALSE(fake_->integrityKey);
  uint32_t encryption = 0, integrity = 0;
  // Starts with a block in it, so the null found below must have come from the call.
  ZTMemBlockPtr encKey, intKey = block("stale");
  ASSERT_FALSE(proxy_->getSA(1, encryption, encKey, integrity, intKey).isError());
  EXPECT_EQ(blockText(encKey), "enc-key");
  EXPECT_FALSE(intKey) << "no integrity key: the block is left out";
  EXPECT_EQ(integrity, 12288u);
  std::vector<uint8_t> spis{9};
  ASSERT_FALSE(proxy_->getSPIs(spis).isError());
  // Order and repeats survive, so the list is not treated as a set; the 9 it held before is gone.
  EXPECT_EQ(spis, (std::vector<uint8_t>{3, 1, 3}));
}

TEST(ListenerBinding, EmptyVectorsCrossAsNullAndAResultArrivesAtLevel0) {
  ipctest::ensureRegistries();
  IpcBstr bstr;
  IpcCallContext context;
  ASSERT_FALSE(IpcArg<const std::vector<int64_t>&>::send({}, bstr, context).isError());
  EXPECT_TRUE(bstr.isNull());

  auto listener = std::make_shared<FakeSessionListener>();
  HeldAdapter<MSessionListenerIpc> adapter(listener);
  auto proxy = proxyOver<CMSessionListenerIpcProxy, IMSessionListener>(adapter.p);
  ASSERT_TRUE(proxy);
  // A leftover entry that the event must replace: three empty lists are expected, not the old one.
  listener->participants = {{1}};
  ASSERT_FALSE(proxy->participantStatusEvent({}, {}, {}, {}).isError());
  EXPECT_EQ(listener->participants, (std::vector<std::vector<int32_t>>{{}, {}, {}}));
  EXPECT_TRUE(listener->times.empty());

  // The text is complete, "lost 100%", before it crosses. Its percent sign would be misread if the
  // receiving side used the text as a format again. The 4 given here does not arrive: the listener
  // sees level 0.
  ASSERT_FALSE(proxy->fatalErrorEvent(ZTResult(4, ZTError::eBadStatus, u"lost %s", u"100%")).isError());
  EXPECT_EQ(listener->fatal.getCode(), ZTError::eBadStatus);
  EXPECT_EQ(narrow(listener->fatal), "lost 100%") << "the message is taken literally";
  EXPECT_EQ(listener->fatal.getLevel(), 0);

  ZTContainer data;
  data.setInt32(u"value", 3);
  ASSERT_FALSE(proxy->genericMessageEvent(u"Ping", data).isError());
  EXPECT_EQ(std::u16string(listener->genericName.c_str()), u"Ping");
  // Kind 2 and value 30 are noted as 2 * 1000 + 30. The last number has just bit 32 set, so a cut
  // to 32 bits would turn it into 0.
  ASSERT_FALSE(proxy->sessionEvent(2, 30, 0x100000000LL).isError());
  EXPECT_EQ(listener->notes.back(), (std::pair<int64_t, int64_t>{2030, 0x100000000LL}));
}

TEST(ListenerBinding, ABstrIsReadAsWholeValuesOnly) {
  ipctest::ensureRegistries();
  auto listener = std::make_shared<FakeSessionListener>();
  HeldAdapter<MSessionListenerIpc> adapter(listener);
  const uint8_t bytes[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  IpcBstr ten, twelve;
  *ten.out() = pal::sysAllocStringByteLen(bytes, 10);
  *twelve.out() = pal::sysAllocStringByteLen(bytes, 12);
  // The same bytes read at two widths. Ten bytes hold two 4-byte values and the last two bytes are
  // dropped; twelve hold one 8-byte value and the last four are dropped. With the low byte first,
  // 1 and 2 join to 0x0000000200000001.
  EXPECT_EQ((rawCall<MSessionListenerIpc, 0>(adapter.p, ten.get(), nullptr, nullptr, twelve.get())),
            ZTError::eNoError);
  EXPECT_EQ(listener->participants[0], (std::vector<int32_t>{1, 2})) << "10 bytes: two 32-bit values";
  EXPECT_EQ(listener->times, (std::vector<int64_t>{0x0000000200000001LL})) << "12 bytes: one 64-bit value";
}

TEST(ListenerBinding, TheProxysTeardownDisposesOnlyThroughTheListenerInterface) {
  ipctest::ensureRegistries();
  auto listener = std::make_shared<FakeSessionListener>();
  HeldAdapter<MSessionListenerIpc> adapter(listener);
  // The third reference is the test's own pointer. The counts below are exact, so another copy of
  // `listener` in this test would break them.
  ASSERT_EQ(listener.use_count(), 3) << "the adapter and its embedded listener adapter";
  EXPECT_EQ(answers(adapter.p, IMListenerIpcAdapter::kIid), true);
  auto proxy = proxyOver<CMSessionListenerIpcProxy, IMSessionListener>(adapter.p);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->isAlive().getCode(), ZTStatus::eYes);
  // Lowers the count from 3 to 2: the embedded listener adapter lets go, and the outer adapter
  // keeps its reference and still answers the raw call below.
  proxy.reset();
  EXPECT_EQ(listener.use_count(), 2) << "one dispose";
  EXPECT_EQ((rawTail<MSessionListenerIpc, eIpcGetIds>(adapter.p, static_cast<int32_t*>(nullptr),
                                                       static_cast<int32_t*>(nullptr))),
            ZTError::eNoError)
      << "the session listener adapter itself was not disposed";
  adapter.release();
  EXPECT_EQ(listener.use_count(), 1);
}

TEST(GroupBinding, AnEmptyGroupCrossesAsNullAndIsMemberAnswersNoWithoutError) {
  ipctest::ensureRegistries();
  auto group = std::make_shared<FakeGroup>();
  HeldAdapter<MGroupIpc> adapter(group);
  auto proxy = proxyOver<CMGroupIpcProxy, IMGroup>(adapter.p);
  ASSERT_TRUE(proxy);
  IpcBstr members;
  int32_t version = 0;
  // Read past the proxy, since getMembers below returns an IdSet, in which a null BSTR and an
  // empty one would look the same.
  EXPECT_EQ((rawCall<MGroupIpc, 6>(adapter.p, members.out(), &version)), ZTError::eNoError);
  EXPECT_TRUE(members.isNull()) << "an empty group is a null BSTR";
  IdSet got{1};
  ASSERT_FALSE(proxy->getMembers(got, version).isError());
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(version, 6);

  // eNo is a status and not an error, so a caller has to compare the code; isError() alone would
  // take "not a member" for a yes.
  const ZTResult no = proxy->isMember(5);
  EXPECT_EQ(no.getCode(), ZTStatus::eNo);
  EXPECT_FALSE(no.isError());
  int32_t before = 0;
  ASSERT_FALSE(proxy->setMembers(IdSet{5, 2}, 0, before).isError());
  // The version from before the change, the same 6 that getMembers reported.
  EXPECT_EQ(before, 6);
  EXPECT_EQ(proxy->isMember(5).getCode(), ZTStatus::eYes);
  EXPECT_EQ(proxy->isMonotonic().getCode(), ZTStatus::eNo);

  auto listener = std::make_shared<FakeGroupListener>();
  ASSERT_FALSE(proxy->registerListener(listener).isError());
  EXPECT_EQ(proxy->registerListener(listener).getCode(), ZTError::eBadParameter) << "one listener, twice";
  ASSERT_FALSE(proxy->unregisterListener(listener).isError());
  EXPECT_EQ(group->listenerCount(), 0u);
  // The test's pointer and the adapter's; the proxy adds none of its own.
  ASSERT_EQ(group.use_count(), 2);
  proxy.reset();
  EXPECT_EQ(group.use_count(), 1) << "the proxy's last reference disposed its adapter's hold";
  // The adapter object outlives its hold on the group and still answers, as `adapter` keeps it
  // until the end of the test.
  EXPECT_EQ((rawTail<MGroupIpc, eIpcIsAlive>(adapter.p)), ZTStatus::eYes);
}

TEST(ListenerBinding, AListenerComingBackToItsOwnProcessIsTheListenerItself) {
  ipctest::ensureRegistries();
  auto session = makeFakeSession(MParticipantInfo{});
  HeldAdapter<MSessionIpc> adapter(session);
  auto proxy = proxyOver<CMSessionIpcProxy, IMSession>(adapter.p);
  ASSERT_TRUE(proxy);
  auto listener = std::make_shared<FakeSessionListener>();
  ASSERT_FALSE(proxy->registerListener(listener).isError());
  ASSERT_EQ(session->listeners().size(), 1u);
  // Compared by pointer. Unregistering and spotting a listener registered twice both work here
  // because the session sees the same object on each call.
  EXPECT_EQ(session->listeners()[0], listener) << "no proxy of a local listener";
  EXPECT_EQ(proxy->registerListener(listener).getCode(), ZTError::eBadParameter);
  ASSERT_FALSE(proxy->unregisterListener(listener).isError());
  EXPECT_TRUE(session->listeners().empty());
  EXPECT_EQ(proxy->registerListener(nullptr).getCode(), ZTError::eNullPointer) << "no listener crosses as none";
}

}  // namespace
