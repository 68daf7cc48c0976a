// The multicast bindings in front of the session API's own sessions: the child serves the real
// provider (as the comm process does), this process is the plug-in. Its session joins the
// loopback multicast stand-in on 127.0.0.1 through the child, and the session's listener
// delivery reaches the listener here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "comm/mcapi/ZTMulticastError.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "pal/base/PalGuid.h"
#include "ipc/session/tests/mcast/McastSessionFakes.h"
#include "ipc/session/tests/mcast/McastTestSupport.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using namespace comm::mcapi;
using mcasttest::narrow;

constexpr int64_t kSession = 4733;
constexpr int32_t kServerId = 62;

class McastRealSession : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_MCAST_REAL_CHILD; }
  void SetUp() override {
    // Creates the control file empty before the server is started with its path.
    std::ofstream(control_).flush();
    ASSERT_TRUE(startServer());
    TwoProcessTest::SetUp();
    // A fatal assertion leaves just the function it is in, so a failure in the base SetUp has to
    // be checked for here.
    if (HasFatalFailure()) return;
    provider_ = service<IMSessionProvider>(MSessionProviderIpc::kInterfaceId);
    ASSERT_TRUE(provider_);
  }
  // The proxies go first, while the process they call into is still there; the server is stopped
  // last.
  void TearDown() override {
    session_.reset();
    provider_.reset();
    TwoProcessTest::TearDown();
    // Needed because kill gives 0 and -1 a wider meaning: the caller's process group, and every
    // process it may signal. server_ is -1 until a server has been started.
    if (server_ > 0) {
      tvqtest::shellRun("kill -KILL " + std::to_string(server_));
      tvqtest::reapChild(server_);
    }
  }
  // Asks for port 0 and learns the real one from the ready file, whose appearance is also the sign
  // that the server is up. If no number can be read, port_ is 0 and the start counts as failed.
  bool startServer() {
    const std::string ready = folder_.file("ready");
    const std::vector<std::string> args{"--port",  "0", "--server-id", std::to_string(kServerId), "--session",
                                        std::to_string(kSession), "--secret", "ipc", "--ready-file", ready,
                                        "--control", control_};
    server_ = tvqtest::spawnProgram(TVQ_IPC_MCAST_STANDIN, args).pid;
    if (server_ <= 0 || !tvqtest::eventually([&] { return std::filesystem::exists(ready); })) return false;
    std::ifstream(ready) >> port_;
    return port_ != 0;
  }
  // The provider's session through the bindings, joined, with the listener registered.
  void joinSession() {
    // Called through ASSERT_NO_FATAL_FAILURE, because an ASSERT in here would not stop the test
    // that calls it.
    MParticipantInfo me;
    me.joinValue = 3;
    me.joinBlock.assign("hello", 5);
    ZTResult r = provider_->createSession(kSession, me, mcapitest::commParams({{kServerId, port_}}), session_);
    ASSERT_FALSE(r.isError()) << narrow(r);
    ASSERT_TRUE(session_ && session_->isProxy());
    r = session_->join(participant_);
    ASSERT_FALSE(r.isError()) << narrow(r);
    EXPECT_GE(participant_, 1000);
    ASSERT_FALSE(session_->registerListener(listener_).isError());
  }

  // The session events of kind 1 (the session has ended), whatever their value.
  int sessionEnds() {
    // The listener notes an event as kind * 1000 + value, so (2, 30) becomes 2030. Dividing by
    // 1000 gives the kind back: 1000 to 1999 count here. This helper and seen() take the mutex
    // themselves, so a caller must not already hold it.
    std::lock_guard<std::mutex> lock(listener_->mutex);
    return static_cast<int>(std::count_if(listener_->notes.begin(), listener_->notes.end(),
                                          [](const auto& n) { return n.first / 1000 == 1 && n.second >= 0; }));
  }
  bool seen(int32_t participant) {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    return listener_->seen.count(participant) == 1;
  }

  // Must stay above control_, whose initializer uses it; members are initialized in the order they
  // are declared.
  tvqtest::TempFolder folder_{"tvq-ipc-mcast-real"};
  std::string control_ = folder_.file("control");
  int32_t port_ = 0;
  int32_t server_ = -1;
  int32_t participant_ = 0;
  std::shared_ptr<mcasttest::FakeSessionListener> listener_ = std::make_shared<mcasttest::FakeSessionListener>();
  std::shared_ptr<IMSessionProvider> provider_;
  std::shared_ptr<IMSession> session_;
};

TEST_F(McastRealSession, APlugInJoinsThroughTheCommProcessAndHearsItsSession) {
  ASSERT_NO_FATAL_FAILURE(joinSession());
  EXPECT_EQ(session_->registerListener(listener_).getCode(), ZTError::eBadParameter)
      << "the same listener twice is one listener to the session";
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_->count(1, -1) == 1; }));
  EXPECT_TRUE(tvqtest::eventually([&] { return seen(participant_); }));
  EXPECT_EQ(session_->inSession().getCode(), ZTStatus::eYes);
  MParticipantInfo me;
  ASSERT_FALSE(session_->getParticipant(me).isError());
  EXPECT_EQ(me.participantId, participant_);
  EXPECT_EQ(me.joinValue, 3u);
  EXPECT_EQ(me.joinBlock.size(), 5u) << "the record came back whole";
  int64_t id = 0;
  ASSERT_FALSE(session_->getId(id).isError());
  EXPECT_EQ(id, kSession);

  ASSERT_FALSE(session_->unregisterListener(listener_).isError());
  // One reference is the fixture's own listener_. The release may come after unregisterListener
  // has returned, hence the polling; a further copy of the pointer in this test would keep the
  // count above 1.
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_.use_count() == 1; }))
      << "the session let go of our listener";
  EXPECT_FALSE(session_->leave().isError());
  EXPECT_EQ(session_->inSession().getCode(), ZTStatus::eNo);
}

TEST_F(McastRealSession, TheEndOfTheSessionReachesThePlugInWithOneFatalErrorAtLevel0) {
  ASSERT_NO_FATAL_FAILURE(joinSession());
  // The temporary stream is closed at the end of the statement, which flushes the line to the file
  // the server was given.
  std::ofstream(control_, std::ios::app) << "end\n";
  ASSERT_TRUE(tvqtest::eventually([&] { return sessionEnds() >= 1; }));
  // Waits for at least one fatal error, so that the check for exactly one below does not run
  // before the first has come.
  ASSERT_TRUE(tvqtest::eventually([&] {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    return listener_->fatals >= 1;
  }));
  // Held to the end of the test, so just the fields are read from here on; sessionEnds() or seen()
  // would lock the same mutex again.
  std::lock_guard<std::mutex> lock(listener_->mutex);
  EXPECT_EQ(listener_->fatals, 1) << "one fatal error";
  EXPECT_EQ(listener_->fatal.getCode(), ZTMulticastError::eSessionHasEnded);
  EXPECT_EQ(listener_->fatal.getLevel(), 0);
}

// The third process: a second plug-in process gets the provider from this one, as a plug-in
// gets it from the comm process, makes and joins its own session there, subscribes to the channel
// this process publishes on and receives its packet through the stand-in.
TEST_F(McastRealSession, AThirdProcessJoinsThroughTheProviderAPlugInHandsOnAndSubscribesToItsChannel) {
  ASSERT_NO_FATAL_FAILURE(joinSession());
  std::shared_ptr<IMCastChannelRoot> root;
  // Group 2: every participant with a role, the third process's included.
  ZTResult r = session_->createMCastChannelRoot(5, 1, 0, false, IdSet{2}, root);
  ASSERT_FALSE(r.isError()) << narrow(r);
  r = root->activate();
  ASSERT_FALSE(r.isError()) << narrow(r);
  auto frame = std::make_shared<ZTMemBlock>();
  frame->assign("frame", 5);
  int32_t id = 0, epoch = 0;
  ASSERT_FALSE(session_->createPacket(frame, id).isError());
  // Sent before the other process exists, so the test also relies on a later subscriber still
  // getting this epoch.
  r = root->sendInsec(IdSet{}, IdSet{id}, epoch);
  ASSERT_FALSE(r.isError()) << narrow(r);

  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(MSessionProviderIpc::kInterfaceId, provider_);
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(CServicesManagerIpcAdapter::createInstance(&adapter, manager).isError());
  pal::GUID clsid{};
  ASSERT_EQ(pal::createGuid(clsid), 0u);
  uint32_t cookie = 0;
  // The result is kept and checked after Release(), so a failing assertion cannot skip the release
  // of this reference.
  const pal::HRESULT registered = pal::coRegisterClassObject(clsid, adapter, &cookie);
  adapter->Release();
  ASSERT_FALSE(pal::hrFailed(registered));

  tvqtest::ChildRun other;
  std::thread reader([&] {
    // The "5" is the channel number given to createMCastChannelRoot above and participant_ is its
    // author; together they name the channel the child subscribes to.
    other = tvqtest::runCollectingErrors(
        TVQ_IPC_MCAST_PLUGIN_CHILD,
        {ipctest::narrow(pal::stringFromClsid(clsid).c_str()), std::to_string(participant_), "5", std::to_string(port_)},
        90);
  });
  // `other` is written on the reader thread, so it may be read only after this join. The class
  // stays registered until then because the child looks it up while it runs.
  reader.join();
  pal::coRevokeClassObject(cookie);
  // The exit code tells the step that failed, for example 111 for the subscription and 115 when no
  // epoch came; the child's own text is added to the message.
  EXPECT_TRUE(other.exited && other.exitCode == 0) << other.errorOutput;
  EXPECT_NE(other.errorOutput.find("subscribed"), std::string::npos) << other.errorOutput;
  EXPECT_NE(other.errorOutput.find("packet frame\nreceived"), std::string::npos) << other.errorOutput;
}

}  // namespace
