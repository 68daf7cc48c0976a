// The plug-in bindings between two processes: a plug-in served by the child (PluginIpcChild) and
// used here, and a control served here whose listener lives in a child that is then killed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "ipc/core/tests/IpcTestSupport.h"
#include "ipc/core/tests/PluginFakes.h"
#include "pal/base/PalGuid.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/process/PalArgvChild.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using zttest::narrow;

// The lines a child writes to its stderr.
class ChildLines {
 public:
  int writeEnd() const { return pipe_.writeEnd(); }
  // To be called once the child is spawned. While this process keeps its own copy of the write end
  // open, the pipe never reports its end, and next() would sit through its full wait after the
  // child has gone.
  void started() { pipe_.closeWriteEnd(); }
  // The next whole line, or empty when none came in time.
  std::string next() {
    // Limits the wait to 200 rounds. A round that reads part of a line counts as well.
    for (int waited = 0; waited < 200; ++waited) {
      // Looks in the buffer before reading, because one read may bring several lines: from "event
      // 1\nevent 2\n" the first call returns "event 1" and the second finds "event 2" without
      // touching the pipe.
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (!pal::waitReadable(pipe_.readEnd(), 100)) continue;
      char chunk[256];
      const long n = pal::readSome(pipe_.readEnd(), chunk, sizeof chunk);
      // End of the pipe or a read error. An unfinished line stays in the buffer and is not
      // returned.
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    return {};
  }

 private:
  pal::Pipe pipe_;
  std::string buffer_;
};

// Starts the object calls of this process, spawns the child in one of its two modes and reaps it
// at the end. Both sides find each other through clsid_, which the child gets as text on its
// command line.
class PluginTwoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ensureRegistries();
    ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
    ASSERT_EQ(pal::startObjectCalls(), pal::hr::S_OK_);
    ASSERT_EQ(pal::createGuid(clsid_), 0u);
  }
  void TearDown() override {
    // The child ends while object calls still run here, because in listen mode it unregisters its
    // listener from our control after its stdin closes. It also reaps the child of a test that
    // stopped early.
    endChild();
    pal::stopObjectCalls();
    pal::coUninitialize();
    pool_->stop();
  }

  void spawn(const char* mode) {
    const std::u16string id = pal::stringFromClsid(clsid_);
    // The class id is plain ASCII text, so copying it character by character loses nothing; the
    // child widens it the same way.
    child_ = pal::spawnArgv(TVQ_IPC_PLUGIN_CHILD, {mode, std::string(id.begin(), id.end())}, {}, true, lines_.writeEnd());
    lines_.started();
    ASSERT_GT(child_.pid, 0);
  }
  // Closes the child's stdin and reaps it: its exit code.
  int endChild() {
    // The child loops on its stdin until the end, so closing our side is what tells it to finish;
    // waiting first would hang.
    if (child_.stdinWrite >= 0) pal::closeDescriptor(child_.stdinWrite);
    child_.stdinWrite = -1;
    // Nothing to reap: no child was spawned, or an earlier call already did it. This lets a test
    // call endChild itself before TearDown does.
    if (child_.pid <= 0) return 0;
    const pal::ChildEnd end = pal::waitChildEnd(child_.pid, true);
    child_.pid = -1;
    // A child ended by a signal gives 128 plus its number, so signal 9 gives 137.
    return end.exited ? end.exitCode : 128 + end.signal;
  }
  // Fetches the class object the child serves and wraps it in a proxy for I. Failures are recorded
  // and give null, so callers assert the result.
  template <class I>
  std::shared_ptr<I> classObject(const pal::GUID& comIid, const pal::GUID& interfaceId) {
    void* object = nullptr;
    pal::HRESULT h = pal::hr::S_OK_;
    EXPECT_TRUE(tvqtest::eventually([&] {
      h = pal::coGetClassObject(clsid_, comIid, &object);
      // Only "not registered" is worth another try, as the child may still be starting; any other
      // answer ends the wait at once and is judged below.
      return h != pal::hr::REGDB_E_CLASSNOTREG_;
    }));
    EXPECT_EQ(h, pal::hr::S_OK_);
    if (pal::hrFailed(h)) return nullptr;
    std::shared_ptr<IRemotable> made;
    const ZTResult r = RpcFactory::createClientObject(interfaceId, made, static_cast<pal::IUnknown*>(object));
    // Gives back the reference coGetClassObject returned, whether or not a proxy was made.
    static_cast<pal::IUnknown*>(object)->Release();
    EXPECT_FALSE(r.isError()) << narrow(r.getMessage());
    return std::dynamic_pointer_cast<I>(made);
  }

  // Declared first, so it is in place before the other members and before SetUp, and is destroyed
  // after them.
  tvqtest::SysRoot root_;
  pal::GUID clsid_{};
  pal::ArgvChild child_;
  ChildLines lines_;
  std::shared_ptr<ZTDynamicThreadPool> pool_ = std::make_shared<ZTDynamicThreadPool>(u"PluginTwoProcess", 3, 10, 30);
};

TEST_F(PluginTwoProcessTest, APluginsAnswersCrossAsProxiesAndAnUnwrappableOneAs12504) {
  spawn("plugin");
  auto plugin = classObject<IPlugin>(IPluginIpcAdapter::kIid, kPluginInterfaceId);
  ASSERT_TRUE(plugin);
  // The proxy reports the process of the plug-in, not the one it lives in.
  EXPECT_EQ(plugin->getProcessId(), child_.pid);

  std::shared_ptr<IRemotable> out;
  ASSERT_FALSE(plugin->queryInterface(kPluginControlInterfaceId, out).isError());
  auto control = std::dynamic_pointer_cast<IPluginControl>(out);
  ASSERT_TRUE(control) << "the child's adapter and our proxy, both from the control's factories";
  EXPECT_TRUE(control->isProxy());
  ZTContainer parameters;
  ASSERT_FALSE(control->start(parameters).isError());
  int32_t status = -1;
  ASSERT_FALSE(control->getStatus(status).isError());
  EXPECT_EQ(status, PluginStatus::ePS_Started) << "start ran in the child";

  out = std::make_shared<ipctest::Opaque>();
  const ZTResult unwrappable = plugin->queryInterface(ipctest::kNoFactoryId, out);
  EXPECT_EQ(unwrappable.getCode(), ZTCCLError::eParamSerializationFailed) << narrow(unwrappable.getMessage());
  EXPECT_FALSE(out) << "no pointer came";

  ASSERT_FALSE(plugin->queryInterface(kPluginParentInterfaceId, out).isError());
  auto parent = std::dynamic_pointer_cast<IPluginParent>(out);
  ASSERT_TRUE(parent);
  EXPECT_EQ(narrow(parent->childTerminated(u"", 4).getMessage()), "/4");
}

TEST_F(PluginTwoProcessTest, OneRemoteListenerRegistersOnceHearsEveryChangeInOrderAndUnregistersOnce) {
  spawn("plugin");
  auto plugin = classObject<IPlugin>(IPluginIpcAdapter::kIid, kPluginInterfaceId);
  ASSERT_TRUE(plugin);
  std::shared_ptr<IRemotable> out;
  ASSERT_FALSE(plugin->queryInterface(kPluginControlInterfaceId, out).isError());
  auto control = std::dynamic_pointer_cast<IPluginControl>(out);
  ASSERT_TRUE(control);

  auto listener = std::make_shared<ipctest::FakeStatusListener>();
  ASSERT_FALSE(control->registerStatusChangeListener(listener).isError());
  EXPECT_EQ(control->registerStatusChangeListener(listener).getCode(), ZTError::eExists)
      << "the child recognised the listener by its ids";
  // No two neighbours are equal, since setting the stored status again notifies nobody. Ten calls
  // must therefore give ten events, and a lost or swapped one shows in the comparison.
  const std::vector<int32_t> changes = {1, 2, 0, 1, 7, 2, 0, 1, 2, 1};
  for (const int32_t s : changes) ASSERT_FALSE(control->setStatus(s).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener->seen().size() == changes.size(); }));
  EXPECT_EQ(listener->seen(), changes) << "one call per change, in order, from the other process";

  ASSERT_FALSE(control->unregisterStatusChangeListener(listener).isError());
  EXPECT_EQ(control->unregisterStatusChangeListener(listener).getCode(), ZTCCLError::eNotRetained);
  // A count of 1 leaves just this test's pointer, so whatever held the listener for the child has
  // released it.
  EXPECT_TRUE(tvqtest::eventually([&] { return listener.use_count() == 1; }))
      << "the child's proxy went and let go of our adapter";
}

TEST_F(PluginTwoProcessTest, AKilledListenersProcessIsLoggedOnceAndItsListenerIsNeverCalledAgain) {
  // The roles are turned round here: the control lives in this process and the child is its
  // client.
  auto control = std::make_shared<ipctest::FakeControl>(pool_);
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(CPluginControlIpcAdapter::createInstance(&adapter, control).isError());
  uint32_t cookie = 0;
  ASSERT_FALSE(pal::hrFailed(pal::coRegisterClassObject(clsid_, adapter, &cookie)));
  adapter->Release();
  // A listener in this process beside the remote one. It shows that the control keeps notifying
  // the others after the child's listener has died.
  auto local = std::make_shared<ipctest::FakeStatusListener>();
  ASSERT_FALSE(control->registerStatusChangeListener(local).isError());

  spawn("listen");
  // The child writes this line after its registration succeeded, so the control knows the remote
  // listener from here on. The ids in it are those of the listener in the child.
  std::istringstream registered(lines_.next());
  std::string word;
  int32_t pid = 0, objectId = 0;
  registered >> word >> pid >> objectId;
  ASSERT_EQ(word, "registered");
  EXPECT_EQ(pid, child_.pid);
  const uint64_t key = rpcIdentityKey(pid, objectId);
  EXPECT_TRUE(CRpcProxyWeakLiveManager::instance().find(key)) << "the listener's proxy lives here";

  ASSERT_FALSE(control->setStatus(PluginStatus::ePS_Started).isError());
  // Read before the kill, which proves that the remote listener was being reached while its
  // process lived.
  EXPECT_EQ(lines_.next(), "event 1");

  // Capturing starts after the successful event, so the lines counted below belong to the time
  // around and after the kill.
  zttest::LogCaptureScope log;
  pal::killProcessNow(child_.pid);
  EXPECT_EQ(endChild(), 128 + 9);
  // Each value differs from the one before, starting from the 1 set above, so the local listener
  // hears 1 + 3 = 4 events.
  for (const int32_t s : {2, 1, 2}) ASSERT_FALSE(control->setStatus(s).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return local->seen().size() == 4; }));
  EXPECT_TRUE(tvqtest::eventually([&] { return !CRpcProxyWeakLiveManager::instance().find(key); }))
      << "the dead listener's proxy was let go, so nothing can call it again";
  int failures = 0;
  for (const auto& line : log.capture->lines())
    if (line.find(u"statusChangeEvent") != std::u16string::npos) {
      ++failures;
      EXPECT_NE(line.find(u" W: "), std::u16string::npos) << "a warning: " << narrow(line);
    }
  EXPECT_EQ(failures, 1) << "only the first change after the kill reached the dead listener";
  pal::coRevokeClassObject(cookie);
}

}  // namespace
