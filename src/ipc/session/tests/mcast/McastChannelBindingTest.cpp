// The channel bindings within one process: the aggregates that serve each channel kind, and the
// proxies that reach them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc/session/tests/mcast/McastSessionFakes.h"
#include "ipc/session/tests/mcast/McastTestSupport.h"
#include "pal/objcall/PalComApartment.h"
#include "runtime/threads/ZTGlobalThreadPool.h"
#include "testsupport/TvqCaseNames.h"

namespace {

using namespace mcasttest;

// One row per kind: its adapter around a new channel object, whether it answers the receivable
// interface, and how many levels hold the channel.
struct KindCase {
  const char* name;
  // Makes a new channel on each call, so no use count carries over from one case to the next.
  std::function<std::shared_ptr<IIdentifiedRemotable>()> make;
  std::function<ZTResult(pal::IUnknown**, const std::shared_ptr<IIdentifiedRemotable>&)> adapt;
  bool receivable;
  // Each level holds its own reference to the channel, so the expected use count is one for the
  // test plus this number.
  long levels;
};

// Hides the descriptor and fake types behind std::function, so that kinds with unrelated
// interfaces fit in one parameter table.
template <class Desc, class Fake>
KindCase kindCase(const char* name, bool receivable, long levels) {
  return KindCase{
      name, [] { return std::make_shared<Fake>(ChannelUUId{42, 7}); },
      [](pal::IUnknown** out, const std::shared_ptr<IIdentifiedRemotable>& impl) {
        // The cast gives a null pointer if the fake does not implement the descriptor's interface.
        // Its temporary reference is gone when the call returns, so it does not disturb the use
        // counts checked later.
        return CIpcAdapter<Desc>::createInstance(out, std::dynamic_pointer_cast<typename Desc::Interface>(impl));
      },
      receivable, levels};
}

// GoogleTest finds this by argument-dependent lookup and prints the kind's name in place of the
// struct's raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class ChannelAggregate : public ::testing::TestWithParam<KindCase> {
 protected:
  // Runs before each case, so no case depends on another having set up the registries first.
  void SetUp() override { ipctest::ensureRegistries(); }
};

// Follows the COM identity and lifetime rules over the nested levels. The test holds three counted
// pointers, adapter, base and outer, and the channel must stay held until the last of them is
// released.
TEST_P(ChannelAggregate, AnswersItsBaseInterfacesAsOneObjectAndGoesWithItsLastRelease) {
  const KindCase& kind = GetParam();
  auto channel = kind.make();
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(kind.adapt(&adapter, channel).isError());
  EXPECT_EQ(channel.use_count(), 1 + kind.levels) << "each level holds the channel";

  // Checked for both outcomes: a kind without the receivable level must refuse the interface, not
  // merely leave it unused.
  EXPECT_EQ(answers(adapter, IMChannelReceivableIpcAdapter::kIid), kind.receivable);
  pal::IUnknown* base = nullptr;
  ASSERT_TRUE(answers(adapter, IMChannelIpcAdapter::kIid, &base));
  pal::IUnknown* outer = nullptr;
  ASSERT_TRUE(answers(base, pal::IID_IUnknown_, &outer));
  EXPECT_EQ(outer, adapter) << "IUnknown through the embedded level is the outermost adapter";
  EXPECT_EQ((rawTail<MChannelIpc, eIpcIsAlive>(base)), ZTStatus::eYes);

  int32_t processId = 0, objectId = 0;
  // Asked through the channel level, the ids must be those of the channel object itself, since
  // they are what identifies it to another process.
  EXPECT_EQ((rawTail<MChannelIpc, eIpcGetIds>(base, &processId, &objectId)), ZTError::eNoError);
  EXPECT_EQ(objectId, channel->getObjectId());
  EXPECT_EQ(processId, channel->getProcessId());

  // outer and adapter are the same pointer, so this only takes back the count that the IUnknown
  // query added. The channel's use count stays at 3 for a two-level kind.
  outer->Release();
  base->Release();
  EXPECT_EQ(channel.use_count(), 1 + kind.levels) << "the references counted on the one object";
  adapter->Release();
  EXPECT_EQ(channel.use_count(), 1) << "the last release destroyed every level, each once";
}

// The levels follow from the interfaces: the channel level and the kind's own make two, and a
// receivable level makes three. MCastRoot therefore expects a use count of 3 and MCastLeaf one of
// 4.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ChannelAggregate,
    ::testing::Values(kindCase<MCastChannelRootIpc, FakeRoot>("MCastRoot", false, 2),
                      kindCase<MCastChannelLeafIpc, FakeLeaf>("MCastLeaf", true, 3),
                      kindCase<MFanInChannelRootIpc, FakeFanInRoot>("FanInRoot", true, 3),
                      kindCase<MFanInChannelLeafIpc, FakeFanInLeaf>("FanInLeaf", false, 2),
                      kindCase<MSharedChannelLeafIpc, FakeSharedLeaf>("SharedLeaf", true, 3)),
    tvqtest::CaseNames());

// Disposing through the outermost level drops the channel from all three levels at once, taking
// the use count from 4 to 1, while the adapter object itself lives on.
TEST(ChannelAggregateLife, DisposeEmptiesEveryLevelAndIsAliveStillAnswers) {
  ipctest::ensureRegistries();
  auto leaf = std::make_shared<FakeLeaf>(ChannelUUId{1, 2});
  HeldAdapter<MCastChannelLeafIpc> adapter(leaf);
  ASSERT_FALSE(adapter.result.isError());
  EXPECT_EQ((rawTail<MCastChannelLeafIpc, eIpcDispose>(adapter.p)), ZTError::eNoError);
  EXPECT_EQ(leaf.use_count(), 1);
  EXPECT_EQ((rawTail<MCastChannelLeafIpc, eIpcIsAlive>(adapter.p)), ZTStatus::eYes);
  // The call must fail in the adapter; the empty call list below shows that the fake was not
  // reached.
  EXPECT_EQ((rawCall<MCastChannelLeafIpc, 0>(adapter.p)), ZTCCLError::eDeadObject) << "nothing left to call";
  EXPECT_TRUE(leaf->takeCalls().empty());
}

// The use count shows whose references exist: one for the test and two for the root's levels make
// 3, and the clone's own two levels make 5. Releasing the clone takes back just its two.
TEST(ChannelAggregateLife, ACloneIsANewAggregateOverTheSameChannel) {
  ipctest::ensureRegistries();
  auto root = std::make_shared<FakeRoot>(ChannelUUId{1, 2});
  HeldAdapter<MCastChannelRootIpc> adapter(root);
  pal::IUnknown* clone = nullptr;
  ASSERT_EQ((rawTail<MCastChannelRootIpc, eIpcClone>(adapter.p, &clone)), ZTError::eNoError);
  ASSERT_TRUE(clone);
  EXPECT_NE(clone, adapter.p);
  EXPECT_EQ(root.use_count(), 5);
  EXPECT_TRUE(answers(clone, IMChannelIpcAdapter::kIid));
  clone->Release();
  EXPECT_EQ(root.use_count(), 3);
}

class ChannelProxy : public ::testing::Test {
 protected:
  void SetUp() override { ipctest::ensureRegistries(); }
};

// send and sendInsec each have a form with one id set and one with two, and the recorded text
// tells the four apart. The epoch rises by one with each send, so a value left over from the call
// before would show.
TEST_F(ChannelProxy, TheFourSendsReachTheirOwnOverloads) {
  auto root = std::make_shared<FakeRoot>(ChannelUUId{42, 7});
  HeldAdapter<MCastChannelRootIpc> adapter(root);
  auto proxy = proxyOver<CMCastChannelRootIpcProxy, IMCastChannelRoot>(adapter.p);
  ASSERT_TRUE(proxy);
  int32_t epoch = 0;
  EXPECT_FALSE(proxy->send(IdSet{3, 1}, epoch).isError());
  EXPECT_EQ(epoch, 1);
  // An empty second set still selects the two-set form, recorded as "send{5}{}" and not as
  // "send{5}".
  EXPECT_FALSE(proxy->send(IdSet{5}, IdSet{}, epoch).isError());
  EXPECT_EQ(epoch, 2);
  EXPECT_FALSE(proxy->sendInsec(IdSet{}, epoch).isError());
  EXPECT_EQ(epoch, 3);
  EXPECT_FALSE(proxy->sendInsec(IdSet{}, IdSet{9, 8}, epoch).isError());
  EXPECT_EQ(epoch, 4);
  EXPECT_EQ(root->takeCalls(),
            (std::vector<std::string>{"send{1,3}", "send{5}{}", "sendInsec{}", "sendInsec{}{8,9}"}));
}

// Three kinds of answer must cross intact: an error code, a yes/no status that is not an error,
// and an output value.
TEST_F(ChannelProxy, RootOperationsCarryTheirValuesAndYesNoAnswersAreNoErrors) {
  auto root = std::make_shared<FakeRoot>(ChannelUUId{42, 7});
  HeldAdapter<MCastChannelRootIpc> adapter(root);
  auto proxy = proxyOver<CMCastChannelRootIpcProxy, IMCastChannelRoot>(adapter.p);
  ASSERT_TRUE(proxy);
  EXPECT_FALSE(proxy->setPreserve(true).isError());
  bool preserve = false;
  // With an error set as the fake's answer, preserve can only turn true if outputs are copied back
  // on failure as well.
  root->answer = ZTError::eBadStatus;
  EXPECT_EQ(proxy->getPreserve(preserve).getCode(), ZTError::eBadStatus);
  EXPECT_TRUE(preserve) << "the flag is written whatever the code";
  root->answer = ZTError::eNoError;
  const ZTResult activated = proxy->isActivated();
  EXPECT_EQ(activated.getCode(), ZTStatus::eNo);
  // isError() is false for a plain no, so a caller has to compare the code with eYes or eNo.
  EXPECT_FALSE(activated.isError());
  int32_t weight = 0;
  EXPECT_FALSE(proxy->setWeight(-3).isError());
  EXPECT_FALSE(proxy->getWeight(weight).isError());
  // The fake answers 5 although -3 was set, so this checks that the value came from the serving
  // side.
  EXPECT_EQ(weight, 5);
  EXPECT_EQ(root->takeCalls(),
            (std::vector<std::string>{"setPreserve(1)", "getPreserve", "isActivated", "setWeight(-3)", "getWeight"}));
  // Any nonzero value is true on the serving side.
  EXPECT_EQ((rawCall<MCastChannelRootIpc, 0>(adapter.p, uint8_t{7})), ZTError::eNoError);
  EXPECT_EQ(root->takeCalls(), (std::vector<std::string>{"setPreserve(1)"}));
}

// The leaf proxy also offers the operations of its base channel interface, and these must reach
// the same channel object. The id -5, 2000000001 shows that negative and large 32-bit values
// survive the crossing.
TEST_F(ChannelProxy, ChannelOperationsGoThroughTheBaseInterfaceOfTheSameObject) {
  auto leaf = std::make_shared<FakeLeaf>(ChannelUUId{-5, 2000000001});
  leaf->activeSet = IdSet{4, 2};
  HeldAdapter<MCastChannelLeafIpc> adapter(leaf);
  auto proxy = proxyOver<CMCastChannelLeafIpcProxy, IMCastChannelLeaf>(adapter.p);
  ASSERT_TRUE(proxy);
  int32_t type = -1, author = 0, number = 0, epoch = 0;
  ChannelUUId id;
  // Starts with an id that the channel does not have, so a set that was merged and not replaced
  // would still contain 99.
  IdSet active{99};
  EXPECT_FALSE(proxy->getType(type).isError());
  EXPECT_EQ(type, ChannelKind::eMCastLeaf);
  EXPECT_FALSE(proxy->getUUID(id).isError());
  EXPECT_EQ(id, (ChannelUUId{-5, 2000000001}));
  EXPECT_FALSE(proxy->getAuthor(author).isError());
  EXPECT_FALSE(proxy->getChNum(number).isError());
  EXPECT_EQ(author, -5);
  EXPECT_EQ(number, 2000000001);
  EXPECT_FALSE(proxy->getActiveSet(active).isError());
  EXPECT_EQ(active.values(), (std::vector<int32_t>{2, 4})) << "the caller's set is replaced";
  EXPECT_FALSE(proxy->getEpoch(epoch).isError());
  EXPECT_EQ(epoch, 11);
  EXPECT_EQ(proxy->getObjectId(), leaf->getObjectId());
  EXPECT_EQ(proxy->getProcessId(), leaf->getProcessId());
  const ZTResult subscribed = proxy->isSubscribed();
  EXPECT_EQ(subscribed.getCode(), ZTStatus::eYes);
  EXPECT_FALSE(proxy->pull(17).isError());
  EXPECT_FALSE(proxy->releaseEpoch(12).isError());
  EXPECT_EQ(leaf->takeCalls(), (std::vector<std::string>{"isSubscribed", "pull(17)", "releaseEpoch(12)"}))
      << "the pull value crosses unchanged";
}

// In contrast to a dispose on the outermost level, which empties all three, the end of a leaf
// proxy empties the channel level alone. The use count falls from 4 to 3, and the adapter's other
// two levels keep serving.
TEST_F(ChannelProxy, DestroyingALeafProxyDisposesOnlyTheChannelLevel) {
  auto leaf = std::make_shared<FakeLeaf>(ChannelUUId{1, 2});
  HeldAdapter<MCastChannelLeafIpc> adapter(leaf);
  auto proxy = proxyOver<CMCastChannelLeafIpcProxy, IMCastChannelLeaf>(adapter.p);
  ASSERT_TRUE(proxy);
  ASSERT_EQ(leaf.use_count(), 4);
  proxy.reset();
  EXPECT_EQ(leaf.use_count(), 3) << "exactly one level was disposed";
  int32_t processId = 0, objectId = 0;
  EXPECT_EQ((rawTail<MChannelIpc, eIpcGetIds>(adapter.p, &processId, &objectId)), ZTCCLError::eDeadObject)
      << "the channel level is the one disposed";
  EXPECT_EQ((rawTail<MChannelReceivableIpc, eIpcGetIds>(adapter.p, &processId, &objectId)), ZTError::eNoError);
  // Operation 2 needs a channel to answer eYes, whereas the eIpcIsAlive check after it would pass
  // even on an emptied level.
  EXPECT_EQ((rawCall<MCastChannelLeafIpc, 2>(adapter.p)), ZTStatus::eYes) << "the leaf level still serves";
  EXPECT_EQ((rawTail<MCastChannelLeafIpc, eIpcIsAlive>(adapter.p)), ZTStatus::eYes);
}

// A channel id crosses as two 32-bit numbers, 8 bytes in all, and the reader accepts no other
// length. The loop tries lengths on both sides of 8, including the near misses 7 and 9.
TEST_F(ChannelProxy, AChannelIdOfAnotherLengthIsRefused) {
  auto root = std::make_shared<FakeRoot>(ChannelUUId{1, 2});
  HeldAdapter<MCastChannelRootIpc> adapter(root);
  auto channel = proxyOver<CMChannelIpcProxy, IMChannel>(adapter.p);
  ASSERT_TRUE(channel);
  ChannelUUId id{8, 9};
  // The base proxy reads what the adapter wrote: exactly 8 bytes.
  ASSERT_FALSE(channel->getUUID(id).isError());
  EXPECT_EQ(id, (ChannelUUId{1, 2}));
  for (const uint32_t length : {0u, 4u, 7u, 9u, 12u}) {
    const std::vector<uint8_t> bytes(length, 0x11);
    BstrHolder bstr;
    *bstr.out() = pal::sysAllocStringByteLen(bytes.data(), length);
    ChannelUUId read{8, 9};
    // Length 0 is passed as a null BSTR, so the missing value is covered along with the wrong
    // sizes.
    EXPECT_EQ(IpcChannelIdForm::read(length ? bstr.get() : nullptr, read).getCode(),
              ZTCCLError::eParamUnserializationFailed)
        << length;
    EXPECT_EQ(read, (ChannelUUId{8, 9})) << "nothing written on a refusal";
  }
}

// The shared leaf's send takes one argument more than the fan-in leaf's, and the recorded calls
// show that each proxy reached its own method with its own arguments.
TEST_F(ChannelProxy, FanInAndSharedLeavesSendPacketsOnTheirSlots) {
  auto fanIn = std::make_shared<FakeFanInLeaf>(ChannelUUId{1, 2});
  auto shared = std::make_shared<FakeSharedLeaf>(ChannelUUId{2000000000, 3});
  HeldAdapter<MFanInChannelLeafIpc> fanInAdapter(fanIn);
  HeldAdapter<MSharedChannelLeafIpc> sharedAdapter(shared);
  auto fanInProxy = proxyOver<CMFanInChannelLeafIpcProxy, IMFanInChannelLeaf>(fanInAdapter.p);
  auto sharedProxy = proxyOver<CMSharedChannelLeafIpcProxy, IMSharedChannelLeaf>(sharedAdapter.p);
  ASSERT_TRUE(fanInProxy && sharedProxy);
  auto packet = std::make_shared<ZTMemBlock>();
  packet->assign("pkt", 3);
  int32_t epoch = 0;
  EXPECT_FALSE(fanInProxy->send(packet, epoch).isError());
  // A null packet is passed on as null: the fake records "null", not an empty packet.
  EXPECT_FALSE(fanInProxy->sendInsec(nullptr, epoch).isError());
  EXPECT_FALSE(sharedProxy->send(packet, 4, epoch).isError());
  // The refusal comes from the serving side, as the recorded "send(pkt,0)" shows; the proxy does
  // not check the number itself.
  EXPECT_EQ(sharedProxy->send(packet, 0, epoch).getCode(), ZTError::eSomeError) << "the session's refusal";
  EXPECT_EQ(fanIn->takeCalls(), (std::vector<std::string>{"send(pkt)", "sendInsec(null)"}));
  EXPECT_EQ(shared->takeCalls(), (std::vector<std::string>{"send(pkt,4)", "send(pkt,0)"}));
}

// The proxy is bound on a thread whose single-threaded apartment has ended before the first call.
// It can then only work if its links do not depend on that apartment, which is checked for both
// the root's own link and the channel's.
TEST_F(ChannelProxy, AProxyBoundOnASingleThreadedApartmentWorksFromAWorker) {
  // The test starts and stops the global pool itself, so it must not find one already running.
  ASSERT_FALSE(ZTGlobalThreadPool::getInstance()) << "another test left the pool running";
  auto root = std::make_shared<FakeRoot>(ChannelUUId{1, 2});
  HeldAdapter<MCastChannelRootIpc> adapter(root);
  // The pool has to be up before the proxy is bound and stay up until the proxy is gone.
  ZTGlobalThreadPool::init();
  std::shared_ptr<IMCastChannelRoot> proxy;
  ZTResult bound;
  std::thread sta([&] {
    pal::coInitializeEx(false);
    bound = ipcCreateProxy<CMCastChannelRootIpcProxy>(proxy, adapter.p);
    pal::coUninitialize();
  });
  // Joining first makes the bind result readable here and ensures that the binding apartment is
  // gone before the worker starts.
  sta.join();
  ASSERT_FALSE(bound.isError()) << narrow(bound);
  ZTResult fromWorker;
  int32_t type = -1;
  std::thread([&] {
    pal::coInitializeEx(true);
    fromWorker = proxy->activate();
    // The result is not kept; type starts at -1, so the check below fails if the call did not get
    // through.
    proxy->getType(type);
    pal::coUninitialize();
  }).join();
  EXPECT_FALSE(fromWorker.isError()) << narrow(fromWorker);
  EXPECT_EQ(type, ChannelKind::eMCastRoot) << "the channel link moved too";
  // The proxy is dropped before the pool stops, so that its release still runs with the pool
  // available.
  proxy.reset();
  ZTGlobalThreadPool::shutdown();
}

}  // namespace
