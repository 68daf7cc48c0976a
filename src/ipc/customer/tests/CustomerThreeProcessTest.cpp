// The customer-service bindings between three processes: this process plays the launcher with
// its listener and the comm process with its sessions; one child (CustomerIpcChild) is the
// session-control process, a second one of the same program the plug-in's process.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/core/tests/ServicesManagerClient.h"
#include "ipc/customer/tests/CustomerFakes.h"
#include "ipc/customer/tests/CustomerFeatureFakes.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"
#include "ipc/session/tests/mcast/McastSessionFakes.h"

namespace {

using ipctest::narrow;

// The first child is session control; the second serves the same services as the plug-in's
// process.
class CustomerThreeProcessTest : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_CUSTOMER_CHILD; }
  void SetUp() override {
    ipctest::TwoProcessTest::SetUp();
    if (HasFatalFailure()) return;
    control_ = service<ISessionControlCustomer>(SessionControlCustomerIpc::kInterfaceId);
    ASSERT_TRUE(control_);
    pal::GUID clsid{};
    ASSERT_EQ(pal::createGuid(clsid), 0u);
    pluginClsid_ = narrow(pal::stringFromClsid(clsid).c_str());
    plugin_ = tvqtest::spawnProgram(childProgram(), {"serve", pluginClsid_}, {}, true);
    ASSERT_GT(plugin_.pid, 0);
    ASSERT_TRUE(tvqtest::eventually([&] {
      pluginServices_ = ipctest::servicesManagerServedAs(pluginClsid_.c_str());
      return pluginServices_ != nullptr;
    }));
    std::shared_ptr<IRemotable> found;
    ASSERT_FALSE(pluginServices_->queryService(SessionControlCustomerIpc::kInterfaceId, found).isError());
    pluginControl_ = std::dynamic_pointer_cast<ISessionControlCustomer>(found);
    ASSERT_TRUE(pluginControl_ && pluginControl_->isProxy());
  }
  void TearDown() override {
    control_.reset();
    pluginControl_.reset();
    pluginServices_.reset();
    if (plugin_.stdinWrite >= 0) std::fclose(fdopen(plugin_.stdinWrite, "w"));
    if (plugin_.pid > 0) {
      EXPECT_EQ(tvqtest::reapChild(plugin_.pid), 0) << "the plug-in's process ended well";
    }
    ipctest::TwoProcessTest::TearDown();
  }
  // How many listeners the live manager of a session control's process keeps.
  static int32_t kept(ISessionControlCustomer& control) {
    int32_t n = -1;
    EXPECT_FALSE(control.dispatchQuery(41, n).isError());
    return n;
  }
  // Event `n` raised on the listener registered with a session control.
  static ZTResult raise(ISessionControlCustomer& control, int32_t n) {
    EXPECT_FALSE(control.dispatchCommand(30, n).isError());
    return control.dispatchCommand(40);
  }

  std::string pluginClsid_;
  tvqtest::Child plugin_;
  // Held for the whole test: the class object is the served adapter itself, and the first proxy
  // of it to go disposes of it.
  std::shared_ptr<IServicesManager> pluginServices_;
  std::shared_ptr<ISessionControlCustomer> control_;
  std::shared_ptr<ISessionControlCustomer> pluginControl_;
};

// Session control hands the launcher's listener on: the plug-in's process gets the launcher's own
// adapter (the ids it is handed are the launcher's and are checked against where the pointer
// leads), so its events come straight here, and letting go in the middle cuts nobody off.
TEST_F(CustomerThreeProcessTest, AListenerHandedOnReachesItsImplementationOnceAndOutlivesTheMiddleHop) {
  auto listener = std::make_shared<custtest::RecordingListener>();
  ASSERT_EQ(control_->registerListener(listener).getCode(), ZTError::eNoError);
  ZTContainer next;
  next.setString(u"Clsid", ZTString(std::u16string(pluginClsid_.begin(), pluginClsid_.end()).c_str()));
  const ZTResult handed = control_->dispatchCommand(50, next);
  ASSERT_EQ(handed.getCode(), ZTError::eNoError) << narrow(handed);
  EXPECT_EQ(kept(*pluginControl_), 1);

  EXPECT_EQ(narrow(raise(*pluginControl_, 1)), "chatRequestedEvent 7");
  {
    std::lock_guard<std::mutex> lock(listener->mutex);
    EXPECT_EQ(listener->heardCount, 1) << "called once, not once per hop";
  }

  ASSERT_EQ(control_->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(kept(*control_), 0) << "the middle process let its proxy go";
  EXPECT_EQ(narrow(raise(*pluginControl_, 8)), "rebootEvent true") << "and the last one still reaches us";
  {
    std::lock_guard<std::mutex> lock(listener->mutex);
    EXPECT_EQ(listener->heardCount, 2);
  }

  // Our own unregistration finds the proxy the plug-in's process made from the handed-on one.
  EXPECT_EQ(pluginControl_->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(kept(*pluginControl_), 0);
  EXPECT_EQ(raise(*pluginControl_, 1).getCode(), ZTError::eNotFound);
  EXPECT_EQ(listener.use_count(), 1) << "no process keeps the listener itself alive";
}

// The comm process's session as the file-transfer plug-in takes it: asked for by session control,
// handed on by it, and called by the plug-in's process directly.
class CallerRecordingSession final : public mcasttest::FakeSession {
 public:
  ZTResult join(int32_t& participantId) override {
    pal::CallerIdentity caller;
    if (pal::currentCaller(caller)) {
      std::lock_guard<std::mutex> lock(mutex);
      joinedBy = caller.pid;
    }
    return FakeSession::join(participantId);
  }
  int32_t joinedBy = 0;
};

class RecordingSessionProvider final : public CRemotableObject<comm::mcapi::IMSessionProvider> {
 public:
  ZTResult createSession(int64_t sessionId, const comm::mcapi::MParticipantInfo&, const ZTContainer&,
                         std::shared_ptr<comm::mcapi::IMSession>& session) override {
    auto made = std::make_shared<CallerRecordingSession>();
    made->self = made;
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(sessionId);
    last_ = made;
    session = made;
    return ZTError::eNoError;
  }
  std::shared_ptr<CallerRecordingSession> last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  std::vector<int64_t> ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::vector<int64_t> ids_;
  std::shared_ptr<CallerRecordingSession> last_;
};

TEST_F(CustomerThreeProcessTest, TheCommSessionPassedThroughSessionControlReachesThePlugInAsACommProxy) {
  auto provider = std::make_shared<RecordingSessionProvider>();
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(MSessionProviderIpc::kInterfaceId, provider);
  IpcUnknownHolder adapter;
  ASSERT_FALSE(CServicesManagerIpcAdapter::createInstance(adapter.out(), manager).isError());
  pal::GUID clsid{};
  ASSERT_EQ(pal::createGuid(clsid), 0u);
  uint32_t cookie = 0;
  ASSERT_FALSE(pal::hrFailed(pal::coRegisterClassObject(clsid, adapter.get(), &cookie)));
  const std::u16string comm = pal::stringFromClsid(clsid);

  ZTContainer args;
  args.setString(u"Comm", ZTString(comm.c_str()));
  args.setString(u"Plugin", ZTString(std::u16string(pluginClsid_.begin(), pluginClsid_.end()).c_str()));
  args.setInt64(u"Session", 0x123456789AB);
  const ZTResult r = control_->dispatchCommand(51, args);
  pal::coRevokeClassObject(cookie);
  EXPECT_EQ(r.getCode(), ZTError::eNoError) << narrow(r);
  EXPECT_EQ(narrow(r), "proxy 42") << "the plug-in joined through a proxy";
  EXPECT_EQ(provider->ids(), std::vector<int64_t>{0x123456789AB});
  const auto session = provider->last();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->inSession().getCode(), ZTStatus::eYes);
  std::lock_guard<std::mutex> lock(session->mutex);
  EXPECT_EQ(session->joinedBy, plugin_.pid) << "the plug-in's process called the comm process itself";
}

}  // namespace
