// Two plug-in processes, each with its core session and its own comm process, in one session of
// the loopback multicast stand-in: this process is plug-in A, the child plug-in B. A setting
// written by one reaches the other, and its newer copy replaces it; a command of A is answered by
// B; B's leaving reaches A as a participant event.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"
#include "sessioncontrol/tests/core/CoreAcrossProcessesSupport.h"
#include "sessioncontrol/tests/core/CoreTestSupport.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using namespace crossproc;
using coretest::Recorder;

class CoreAcrossProcesses : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_MCAST_REAL_CHILD; }
  void SetUp() override {
    std::ofstream(control_).flush();
    ASSERT_TRUE(startServer());
    TwoProcessTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(startSecondCommProcess());
  }
  void TearDown() override {
    if (core_ && core_->isInitialised()) core_->leave();
    core_.reset();
    if (secondComm_.stdinWrite >= 0) std::fclose(fdopen(secondComm_.stdinWrite, "w"));
    if (secondComm_.pid > 0) tvqtest::reapChild(secondComm_.pid);
    TwoProcessTest::TearDown();
    if (server_ > 0) {
      tvqtest::shellRun("kill -KILL " + std::to_string(server_));
      tvqtest::reapChild(server_);
    }
  }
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
  // Plug-in B's comm process, served as its own class object.
  void startSecondCommProcess() {
    pal::GUID clsid{};
    ASSERT_EQ(pal::createGuid(clsid), 0u);
    secondClsid_ = ipctest::narrow(pal::stringFromClsid(clsid).c_str());
    secondComm_ = tvqtest::spawnProgram(TVQ_IPC_MCAST_REAL_CHILD, {"serve", secondClsid_}, {}, true);
    ASSERT_GT(secondComm_.pid, 0);
    ASSERT_TRUE(tvqtest::eventually([&] {
      void* object = nullptr;
      const pal::HRESULT h = pal::coGetClassObject(clsid, IServicesManagerIpcAdapter::kIid, &object);
      if (object) static_cast<pal::IUnknown*>(object)->Release();
      return h == pal::hr::S_OK_;
    }));
  }
  // Waits for what B does as long as B runs (its start and join alone can take longer than
  // kLongMs on a loaded machine), then a little more for what its last steps set off.
  bool whileBRuns(const std::function<bool()>& done) {
    while (!tvqtest::eventually([&] { return done() || bEnded_.load(); })) {
    }
    return done() || tvqtest::eventually(done);
  }
  // The first kind-9 update of `name` whose value is `n`, or none.
  bool heardSetting(int32_t n, int32_t* from = nullptr) {
    for (const CCoreEvent& event : heard_->events()) {
      if (event.getKind() != CoreEventKind::eSettingUpdate) continue;
      const CCoreSettingUpdate update = event.getUpdate();
      if (update.getName() != ZTString(kChat) || numberOf(update.getValue()) != n) continue;
      if (from) *from = update.getParticipant();
      return true;
    }
    return false;
  }
  bool heardKind(int32_t kind, int32_t participant) {
    for (const CCoreEvent& event : heard_->events()) {
      if (event.getKind() != kind) continue;
      if (kind == CoreEventKind::eSharedCommandStatus) {
        const CCorePublishedInfo info = event.getPublishedInfo();
        if (info.getPublisher() == participant && numberOf(info.getData()) == 8) return true;
      } else if (event.getParticipants().count(participant)) {
        return true;
      }
    }
    return false;
  }

  tvqtest::TempFolder folder_{"tvq-sc-core-across"};
  std::string control_ = folder_.file("control");
  int32_t port_ = 0;
  int32_t server_ = -1;
  tvqtest::Child secondComm_;
  std::string secondClsid_;
  std::shared_ptr<CCoreSession> core_;
  std::shared_ptr<Recorder> heard_ = std::make_shared<Recorder>();
  std::atomic<bool> bEnded_{false};
};

TEST_F(CoreAcrossProcesses, SettingsCommandsAndLeavingCrossBetweenTwoPlugInProcesses) {
  const auto provider = service<comm::mcapi::IMSessionProvider>(MSessionProviderIpc::kInterfaceId);
  ASSERT_TRUE(provider);
  core_ = std::make_shared<CCoreSession>(environmentOn(provider));
  ASSERT_FALSE(core_->init().isError());
  int32_t me = 0;
  const ZTResult joined = joinAndSecure(*core_, port_, me);
  ASSERT_FALSE(joined.isError()) << ipctest::narrow(joined.getMessage());
  int32_t id = 0;
  ASSERT_FALSE(core_->getSettingsManager()->registerListener(kChat, heard_, id).isError());
  ASSERT_FALSE(core_->getSharedCommandManager()->registerListener(heard_, id).isError());
  ASSERT_FALSE(core_->getParticipantManager()->registerListener(heard_, id).isError());
  ASSERT_FALSE(core_->getSharedCommandManager()->registerCommand(kCommand, 0).isError());

  tvqtest::ChildRun b;
  std::thread runner([&] {
    b = tvqtest::runCollectingErrors(TVQ_SC_CORE_PLUGIN_CHILD, {secondClsid_, std::to_string(port_)}, runSeconds());
    bEnded_ = true;
  });
  int32_t other = 0;
  // "Done" is written only once B has shown it listens: before that, B would never hear it.
  const bool wrote = whileBRuns([&] { return heardSetting(7, &other); });
  EXPECT_TRUE(wrote) << "B's setting reached A";
  EXPECT_NE(other, me);
  if (wrote) {
    ZTContainer global;
    EXPECT_FALSE(core_->getSettingsManager()->getGlobalValue(kChat, global).isError());
    EXPECT_EQ(numberOf(global), 7);
    // A's own value of the setting reaches B (and comes back to A).
    ASSERT_FALSE(core_->getSettingsManager()->setMyValue(kChat, number(9)).isError());
    EXPECT_TRUE(whileBRuns([&] { return heardSetting(9); }));
    // B answers the command, then writes the setting again: a copy with a newer timestamp than
    // the value A holds, which A takes.
    ASSERT_FALSE(core_->getSharedCommandManager()->publishCommandToParticipant(kCommand, 1, number(1), other).isError());
    EXPECT_TRUE(whileBRuns([&] { return heardKind(CoreEventKind::eSharedCommandStatus, other); }))
        << "B answered the command";
    int32_t from = 0;
    EXPECT_TRUE(whileBRuns([&] { return heardSetting(10, &from); }));
    EXPECT_EQ(from, other);
    EXPECT_FALSE(core_->getSettingsManager()->getGlobalValue(kChat, global).isError());
    EXPECT_EQ(numberOf(global), 10);
  }
  core_->getSettingsManager()->setGlobalValue(kDone, ZTContainer());
  EXPECT_TRUE(whileBRuns([&] { return heardKind(CoreEventKind::eParticipantsLeft, other); }))
      << "B's leaving reached A";
  runner.join();
  EXPECT_TRUE(b.exited && b.exitCode == 0) << b.errorOutput;
  EXPECT_NE(b.errorOutput.find("chat 9"), std::string::npos) << b.errorOutput;
  EXPECT_NE(b.errorOutput.find("answered " + std::to_string(me) + " 2000"), std::string::npos) << b.errorOutput;
}

}  // namespace
