// Session control in the system process reaches the screen-sharing plug-ins by name through the
// plug-in provider: the Host's calls arrive with their arguments and its events come back to the
// registered listener, the viewer's calls reach the viewer, and the Host answers as an activity
// subject. Here the plug-ins live in this process's own host (a recording Host, the real viewer).
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "combined/app/FeaturePlugins.h"
#include "combined/app/SessionControlCustomerHost.h"
#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/screenshare/tests/ScreenshareFakes.h"
#include "processes/plugins/CPluginApplication.h"
#include "screenshare/viewer/IView.h"

namespace {

// A "Host" plug-in answering a recording IHost and an activity subject idle for 42 seconds; the
// references it hands out keep it alive.
class RecordingHostPlugin : public CRemotableObject<IPlugin>, public std::enable_shared_from_this<RecordingHostPlugin> {
 public:
  // Each answer points at a member but shares the plug-in's own reference count, so host_ and
  // subject_ need no owner of their own. shared_from_this requires that a shared_ptr already holds
  // the plug-in. An unknown id leaves out null, which selects eInvalidType.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override {
    out.reset();
    if (interfaceId == kHostInterfaceId) out = std::shared_ptr<IHost>(shared_from_this(), &host_);
    if (interfaceId == kActivitySubjectExInterfaceId) out = std::shared_ptr<IActivitySubjectEx>(shared_from_this(), &subject_);
    return out ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  }

 private:
  sstest::RecordingHost host_;
  sstest::IdleSubject subject_;
};

// Notes status events in the order they arrive. lock_ covers both the append and the read, so an
// event may come in on another thread than the test's.
class StatusListener : public IHostPortListener {
 public:
  ZTResult credentialProviderStatusEvent(int32_t status) override {
    std::lock_guard<std::mutex> hold(lock_);
    heard_.push_back(status);
    return ZTError::eNoError;
  }
  // Hands back a copy made under the lock, so the caller compares a list that no later event
  // changes.
  std::vector<int32_t> heard() {
    std::lock_guard<std::mutex> hold(lock_);
    return heard_;
  }

 private:
  std::mutex lock_;
  std::vector<int32_t> heard_;
};

class SessionControlPortsTest : public ::testing::Test {
 protected:
  // Builds the chain the tests use: the application, the port, then the recorder behind the port.
  // A fatal assertion here keeps gtest from running the test body, so the tests use host_ and
  // recorder_ without checking them again.
  void SetUp() override {
    app_.registerPluginFactory(std::make_shared<CPluginFactory<RecordingHostPlugin>>(
        u"Host", PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference));
    app_.registerPluginFactory(makeViewPluginFactory());
    ASSERT_FALSE(app_.start().isError());
    // Keeps the count above 0, so that releasing a plug-in does not quit the application.
    ASSERT_FALSE(app_.addRef().isError());
    ASSERT_FALSE(ports_->getHost(0, host_).isError());
    ASSERT_TRUE(host_);
    std::shared_ptr<IPlugin> plugin;
    std::shared_ptr<IHost> served;
    ASSERT_FALSE(app_.host().getPlugin(u"Host", plugin).isError());
    ASSERT_FALSE(pluginQueryInterface(plugin, kHostInterfaceId, served).isError());
    // The cast gives null unless served is the recording object itself, so the check below also
    // shows that the Host was reached directly.
    recorder_ = std::dynamic_pointer_cast<sstest::RecordingHost>(served);
    // 2 is the addRef above plus the reference of the one Host, whose factory is flagged
    // eHoldsApplicationReference. Asking for the plug-in by name after the port did must not make
    // another.
    ASSERT_EQ(app_.referenceCount(), 2) << "one Host, kept by the port";
    ASSERT_TRUE(recorder_);
  }

  // Declared first and so destroyed last: recorder_, host_ and ports_ let go of their references
  // while the application still exists.
  CPluginApplication app_{u"tvq_system_customer Index=0"};
  std::shared_ptr<IFeaturePlugins> ports_ = makeFeaturePluginPorts();
  std::shared_ptr<IHostPort> host_;
  std::shared_ptr<sstest::RecordingHost> recorder_;
};

TEST_F(SessionControlPortsTest, HostCallsArriveWithTheirArguments) {
  // Each text is the method's name and its arguments as the recorder writes them: a null session
  // as "null", 0xFF00 in decimal as 65280. The "false" that ends the logonUser text is a value the
  // call here does not pass.
  const std::vector<std::pair<std::function<ZTResult(IHostPort&)>, std::string>> cases = {
      {[](IHostPort& h) { return h.setChannelOffset(4, 9); }, "setChannelOffset 4 9"},
      {[](IHostPort& h) { return h.setLocalAnnotationTool(2); }, "setLocalAnnotationTool 2"},
      {[](IHostPort& h) { return h.eraseAnnotations(-1); }, "eraseAnnotations -1"},
      {[](IHostPort& h) { return h.setSession(nullptr, 3); }, "setSession null 3"},
      {[](IHostPort& h) { return h.startScreenCapture(); }, "startScreenCapture"},
      {[](IHostPort& h) { return h.stopScreenCapture(); }, "stopScreenCapture"},
      {[](IHostPort& h) { return h.pauseScreenCapture(); }, "pauseScreenCapture"},
      {[](IHostPort& h) { return h.resumeScreenCapture(); }, "resumeScreenCapture"},
      {[](IHostPort& h) { return h.setCompressionMode(1); }, "setCompressionMode 1"},
      {[](IHostPort& h) { return h.setCaptureLocalCursor(true); }, "setCaptureLocalCursor true"},
      {[](IHostPort& h) { return h.setCaptureTransparency(false); }, "setCaptureTransparency false"},
      {[](IHostPort& h) { return h.addInputter(7); }, "addInputter 7"},
      {[](IHostPort& h) { return h.removeInputter(7); }, "removeInputter 7"},
      {[](IHostPort& h) { return h.addAnnotator(8, 0xFF00, u"pen"); }, "addAnnotator 8 65280 pen"},
      {[](IHostPort& h) { return h.removeAnnotator(8); }, "removeAnnotator 8"},
      {[](IHostPort& h) { return h.setMouseDistanceThreshold(300); }, "setMouseDistanceThreshold 300"},
      {[](IHostPort& h) { return h.sendCtrlAltDel(); }, "sendCtrlAltDel"},
      {[](IHostPort& h) { return h.logonUser(u"ann", u"work", u"pw"); }, "logonUser ann work pw false"},
  };
  for (const auto& [call, recorded] : cases) {
    const ZTResult r = call(*host_);
    EXPECT_FALSE(r.isError()) << recorded;
    EXPECT_EQ(ipctest::narrow(recorder_->last().c_str()), recorded);
  }
  // last() alone would miss a call that arrived twice; the 18 cases must give a count of exactly
  // 18.
  EXPECT_EQ(recorder_->count(), static_cast<int>(cases.size()));
}

TEST_F(SessionControlPortsTest, TheHostsEventsReachTheListenerUntilItIsUnregistered) {
  auto listener = std::make_shared<StatusListener>();
  EXPECT_EQ(host_->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(host_->registerListener(listener).isError());
  EXPECT_EQ(host_->registerListener(listener).getCode(), ZTError::eExists);
  // Still one after the refused second registration, so the duplicate did not reach the Host.
  ASSERT_EQ(recorder_->listeners().size(), 1u);
  // The test plays the Host by firing events on the object the Host was given.
  const std::shared_ptr<IHostListener> bridge = recorder_->listeners()[0];
  EXPECT_FALSE(bridge->credentialProviderStatusEvent(3).isError());
  EXPECT_FALSE(bridge->selectControllerEvent(5).isError()) << "events session control does not hear pass";
  // Only the 3 is expected: the 5 was answered without an error but not handed on.
  EXPECT_EQ(listener->heard(), (std::vector<int32_t>{3}));

  ASSERT_FALSE(host_->unregisterListener(listener).isError());
  EXPECT_TRUE(recorder_->listeners().empty()) << "the Host was told of the bridge it held";
  EXPECT_EQ(host_->unregisterListener(listener).getCode(), ZTError::eNotFound);
  ASSERT_FALSE(host_->registerListener(listener).isError()) << "free again once removed";
}

TEST_F(SessionControlPortsTest, AHostEventAfterTheListenerWentIsDropped) {
  auto listener = std::make_shared<StatusListener>();
  ASSERT_FALSE(host_->registerListener(listener).isError());
  // at() throws on an empty list and so fails the test, where a plain index would be undefined
  // behaviour.
  const std::shared_ptr<IHostListener> bridge = recorder_->listeners().at(0);
  // The registration still stands when the test gives up its own reference; the bridge must answer
  // the next event without an error all the same.
  listener.reset();
  EXPECT_FALSE(bridge->credentialProviderStatusEvent(1).isError());
}

TEST_F(SessionControlPortsTest, ViewerCallsReachTheViewer) {
  std::shared_ptr<IViewPort> view;
  ASSERT_FALSE(ports_->getView(0, view).isError());
  ASSERT_TRUE(view);
  // No session yet: what needs the display stack or the receiver is refused by the viewer itself.
  EXPECT_EQ(view->stopScreenPlayback().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(view->pauseScreenPlayback().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(view->resumeScreenPlayback().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(view->setUseFocusRect(true, false).getCode(), ZTError::ePreconditionFailed);
  // The order matters: the first 3 is a change and is taken, the second equals the offset now set
  // and is refused.
  EXPECT_FALSE(view->setChannelOffset(3).isError());
  EXPECT_EQ(view->setChannelOffset(3).getCode(), ZTError::ePreconditionFailed) << "the same offset again";
  EXPECT_FALSE(view->pauseSendingInput().isError());
  EXPECT_FALSE(view->resumeSendingInput().isError());
  EXPECT_EQ(view->setLocalAnnotationMode(7).getCode(), ZTError::ePreconditionFailed) << "no annotation link yet";
}

TEST_F(SessionControlPortsTest, TheHostIsAnActivitySubjectAndAMissingPluginIsAnError) {
  const std::shared_ptr<ICustomerPlugins> customer = makeCustomerPluginPorts();
  std::shared_ptr<IActivitySubjectEx> subject;
  ASSERT_FALSE(customer->getActivitySubject(u"Host", subject).isError());
  ASSERT_TRUE(subject);
  // Starts at 0 so that the 42 can only come from the subject's answer.
  int32_t seconds = 0;
  ASSERT_FALSE(subject->getTimeSinceActivity(seconds).isError());
  EXPECT_EQ(seconds, 42);
  // The viewer is no activity subject; no plug-in of that name, and no provider to ask elsewhere.
  EXPECT_EQ(customer->getActivitySubject(u"View", subject).getCode(), ZTError::eInvalidType);
  // The pointer still held the Host's subject from the first query, so this shows that a failed
  // query clears it.
  EXPECT_FALSE(subject);
  EXPECT_TRUE(customer->getActivitySubject(u"Nobody", subject).isError());
  std::shared_ptr<IHostPort> other;
  EXPECT_TRUE(ports_->getHost(2, other).isError()) << "another session's Host is not in this process";
  EXPECT_FALSE(other);
}

}  // namespace
