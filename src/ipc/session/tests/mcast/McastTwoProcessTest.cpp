// The multicast bindings between two processes: the child (McastChild) stands in for the comm
// process and serves a session provider; this process is the plug-in that uses its sessions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/session/tests/mcast/McastSessionFakes.h"
#include "ipc/session/tests/mcast/McastTestSupport.h"
#include "pal/objcall/PalObjectCall.h"
#include "testsupport/TvqEventually.h"

namespace {

using namespace mcasttest;

class McastTwoProcess : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_MCAST_CHILD; }
  void SetUp() override {
    TwoProcessTest::SetUp();
    if (HasFatalFailure()) return;
    provider_ = service<IMSessionProvider>(MSessionProviderIpc::kInterfaceId);
    ASSERT_TRUE(provider_);
    ZTContainer params;
    const ZTResult r = provider_->createSession(77, MParticipantInfo{}, params, session_);
    ASSERT_FALSE(r.isError()) << narrow(r);
    ASSERT_TRUE(session_);
  }
  void TearDown() override {
    session_.reset();
    provider_.reset();
    TwoProcessTest::TearDown();
  }
  // How many hold the child's session (each adapter of it among them).
  int32_t holders() {
    int32_t count = 0;
    EXPECT_FALSE(session_->getIdentityGroupId(-1, count).isError());
    return count;
  }

  std::shared_ptr<IMSessionProvider> provider_;
  std::shared_ptr<IMSession> session_;
};

TEST_F(McastTwoProcess, TheSessionIsAProxyOfTheChildsObject) {
  EXPECT_TRUE(session_->isProxy());
  EXPECT_EQ(session_->getProcessId(), child_.pid);
  EXPECT_EQ(session_->isAlive().getCode(), ZTStatus::eYes);
  int32_t participantId = 0;
  ASSERT_FALSE(session_->join(participantId).isError());
  EXPECT_EQ(participantId, 42);
}

TEST_F(McastTwoProcess, TheSameListenerTwiceReachesTheSessionAsOneObjectAndIsLetGoAfterUnregistration) {
  auto listener = std::make_shared<FakeSessionListener>();
  ASSERT_FALSE(session_->registerListener(listener).isError());
  EXPECT_EQ(session_->registerListener(listener).getCode(), ZTError::eBadParameter)
      << "the second registration found the first one's proxy";
  ASSERT_FALSE(session_->unregisterListener(listener).isError());
  EXPECT_TRUE(tvqtest::eventually([&] { return listener.use_count() == 1; }))
      << "the session's proxy went and with it our adapters";
  EXPECT_EQ(session_->unregisterListener(listener).getCode(), ZTError::eBadParameter);
}

TEST_F(McastTwoProcess, OneRemoteChannelIsOneProxyWhileItIsHeld) {
  std::shared_ptr<IMCastChannelLeaf> created, first, second;
  ASSERT_FALSE(session_->createMCastChannelLeaf(ChannelUUId{9, 4}, 0, created).isError());
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->isProxy());
  ASSERT_FALSE(session_->getMCastChannelLeaf(ChannelUUId{9, 4}, first).isError());
  ASSERT_FALSE(session_->getMCastChannelLeaf(ChannelUUId{9, 4}, second).isError());
  EXPECT_EQ(first, created);
  EXPECT_EQ(second, created);
  ChannelUUId id;
  ASSERT_FALSE(created->getUUID(id).isError());
  EXPECT_EQ(id, (ChannelUUId{9, 4}));
  EXPECT_EQ(created->isSubscribed().getCode(), ZTStatus::eYes);

  const std::weak_ptr<IMCastChannelLeaf> old = created;
  created.reset();
  first.reset();
  second.reset();
  EXPECT_TRUE(old.expired());
  ASSERT_FALSE(session_->getMCastChannelLeaf(ChannelUUId{9, 4}, first).isError());
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->getUUID(id).isError()) << "a new proxy once the old one had gone";
  ASSERT_FALSE(session_->destroyMChannel(first).isError());
}

TEST_F(McastTwoProcess, ASessionHandedOnTravelsAsACloneOfTheChildsAdapter) {
  const int32_t before = holders();
  pal::IUnknown* clone = session_->cloneIpcPointer();
  ASSERT_TRUE(clone);
  EXPECT_EQ(holders(), before + 1) << "a new adapter beside the session in the child";
  int32_t processId = 0, objectId = 0;
  EXPECT_EQ((rawTail<MSessionIpc, eIpcGetIds>(clone, &processId, &objectId)), ZTError::eNoError);
  EXPECT_EQ(processId, child_.pid);
  EXPECT_EQ(objectId, session_->getObjectId());
  clone->Release();
  EXPECT_TRUE(tvqtest::eventually([&] { return holders() == before; }));
}

TEST_F(McastTwoProcess, PacketsAndEpochsCrossBothWays) {
  std::shared_ptr<IMCastChannelRoot> root;
  ASSERT_FALSE(session_->createMCastChannelRoot(5, 0, 1, false, IdSet{}, root).isError());
  std::vector<int32_t> ids;
  auto packet = std::make_shared<ZTMemBlock>();
  packet->assign("frame", 5);
  ASSERT_FALSE(session_->createPackets({packet, packet}, ids).isError());
  ASSERT_EQ(ids, (std::vector<int32_t>{100, 101}));
  int32_t epoch = 0;
  ASSERT_FALSE(root->send(IdSet{}, IdSet{100, 101}, epoch).isError());
  EXPECT_EQ(epoch, 2);
  std::vector<ZTMemBlockPtr> back;
  ASSERT_FALSE(session_->getPackets(42, {100, 101}, back).isError());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(blockText(back[0]), "frame");
}

TEST_F(McastTwoProcess, AfterTheCommProcessEndsCallsNameTheirMethodAndReportTheProxyDead) {
  std::shared_ptr<IMCastChannelRoot> root;
  ASSERT_FALSE(session_->createMCastChannelRoot(5, 0, 1, false, IdSet{}, root).isError());
  const int32_t pid = child_.pid;
  EXPECT_EQ(endChild(), 0);

  ipctest::DeadCounter dead;
  int32_t participantId = 0;
  const ZTResult joined = session_->join(participantId);
  EXPECT_EQ(joined.getCode(), ZTCCLError::eServerException);
  EXPECT_EQ(narrow(joined).rfind("Method \"join\" returned HRESULT", 0), 0u) << narrow(joined);
  EXPECT_EQ(dead.count, 1);
  EXPECT_EQ(dead.last, static_cast<IRemotable*>(session_.get()));
  const ZTResult activated = root->activate();
  EXPECT_EQ(narrow(activated).rfind("Method \"activate\" returned HRESULT", 0), 0u) << narrow(activated);
  EXPECT_EQ(dead.count, 2);
  EXPECT_EQ(session_->getProcessId(), pid) << "the proxy stays an object";
  root.reset();
  session_.reset();  // destroyed normally, its dispose failing quietly
}

}  // namespace
