// The module tree and the process monitoring thread: what an unannounced exit ends, what an
// announced one leaves alone, and how many processes one wait watches.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "processes/manager/CPluginManager.h"
#include "processes/monitor/CDependencyWatcher.h"
#include "processes/tests/support/ProcessesTestSupport.h"
#include "processes/plugins/CPluginHost.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"

namespace {

using proctest::LogCapture;
using proctest::Sleeper;

// A manager that declares two single-instance modules, PARENT hosting PARENTPLUGIN and CHILD
// hosting CHILDPLUGIN, and a watcher over a running monitoring thread linking them.
struct Tree {
  CPluginManager manager{u"tvq_comm_customer", nullptr};
  std::shared_ptr<CProcessMonitoringThread> thread = std::make_shared<CProcessMonitoringThread>();
  std::shared_ptr<CDependencyWatcher> watcher = std::make_shared<CDependencyWatcher>(thread, thread);

  Tree() {
    declare(u"parent.exe", u"PARENTPLUGIN");
    declare(u"child.exe", u"CHILDPLUGIN");
    declare(u"grandchild.exe", u"GRANDCHILDPLUGIN");
    EXPECT_EQ(watcher->link(&manager, u"PARENTPLUGIN", u"CHILDPLUGIN").getCode(), ZTError::eNoError);
    EXPECT_EQ(watcher->link(&manager, u"CHILDPLUGIN", u"GRANDCHILDPLUGIN").getCode(), ZTError::eNoError);
  }
  ~Tree() { watcher->stop(); }
  void declare(const char16_t* module, const char16_t* plugin) {
    CPluginFile* file = nullptr;
    ASSERT_EQ(manager.declareProcess(module, true, 0, false, u"", &file).getCode(), ZTError::eNoError);
    ASSERT_EQ(manager.addPlugin(file, plugin).getCode(), ZTError::eNoError);
  }
  void watch(const char16_t* module, const Sleeper& process, IModuleProcessHost* host = nullptr) {
    ASSERT_EQ(watcher->processStarting(module, process.pid, host, 0).getCode(), ZTError::eNoError);
  }
};

// A process host that, told of its process's end, keeps the monitoring thread (and the map mutex
// it holds then) until the test lets go.
struct HoldingHost : IModuleProcessHost {
  void releaseProcess() override {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::milliseconds(tvqtest::kLongMs), [&] { return letGo; });
  }
  ZTResult childTerminated(const ZTString&, int32_t) override { return ZTError::eNoError; }
  bool waitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(tvqtest::kLongMs), [&] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    letGo = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool letGo = false;
};

TEST(ModuleTreeTest, UnannouncedExitWithCodeZeroKillsTheChildrenWithCodeFiveAfterASecond) {
  LogCapture log;
  Tree tree;
  Sleeper parent, child, grandchild;
  tree.watch(u"parent.exe", parent);
  tree.watch(u"child.exe", child);
  tree.watch(u"grandchild.exe", grandchild);
  ASSERT_TRUE(tvqtest::eventually([&] { return tree.thread->watchedCount() == 3; }));

  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(pal::terminateProcess(parent.process, 0));
  EXPECT_EQ(child.exitCodeWithin(tvqtest::kLongMs), 5) << "the child is killed with exit code 5";
  const auto waited = std::chrono::steady_clock::now() - ended;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 900)
      << "the child is given 1,000 ms to end on its own first";
  EXPECT_EQ(grandchild.exitCodeWithin(tvqtest::kLongMs), 5) << "a child that had to be killed takes its children along";
  EXPECT_TRUE(tvqtest::eventually([&] { return log.contains("Process parent.exe terminated unexpectedly, exit code = 0x0"); }));
}

TEST(ModuleTreeTest, AnnouncedExitReportsNothingAndLeavesTheChildrenRunning) {
  LogCapture log;
  Tree tree;
  Sleeper parent, child;
  tree.watch(u"parent.exe", parent);
  tree.watch(u"child.exe", child);
  ASSERT_EQ(tree.watcher->processExiting(u"parent.exe", 0).getCode(), ZTError::eNoError);
  ASSERT_TRUE(pal::terminateProcess(parent.process, 0));
  ASSERT_TRUE(tvqtest::eventually([&] { return tree.thread->watchedCount() == 1; })) << "the end was seen";
  EXPECT_EQ(child.exitCodeWithin(1500), -1) << "the child of an announced exit keeps running";
  EXPECT_FALSE(log.contains("terminated unexpectedly"));
}

TEST(ModuleTreeTest, AnExitAnnouncedWhileTheMapIsBusyStaysAnnounced) {
  HoldingHost parentHost;  // outlives the monitoring thread that calls it
  Tree tree;
  tree.declare(u"other.exe", u"OTHERPLUGIN");
  tree.declare(u"otherchild.exe", u"OTHERCHILDPLUGIN");
  ASSERT_EQ(tree.watcher->link(&tree.manager, u"OTHERPLUGIN", u"OTHERCHILDPLUGIN").getCode(), ZTError::eNoError);
  Sleeper parent, child, other, otherChild;
  tree.watch(u"parent.exe", parent, &parentHost);
  tree.watch(u"child.exe", child);
  tree.watch(u"other.exe", other);
  tree.watch(u"otherchild.exe", otherChild);
  ASSERT_TRUE(tvqtest::eventually([&] { return tree.thread->watchedCount() == 4; }));
  // The monitoring thread handles the parent's end under the map mutex; the parent's host keeps
  // it there.
  ASSERT_TRUE(pal::terminateProcess(parent.process, 0));
  ASSERT_TRUE(parentHost.waitEntered());
  const std::shared_ptr<CModuleNode> otherNode = tree.watcher->findNode(u"other.exe");
  const ZTResult announced = tree.thread->prepareProcessExit(otherNode, 0);
  parentHost.release();
  EXPECT_EQ(announced.getCode(), ZTError::eTimeout) << "the map mutex was busy";
  ASSERT_TRUE(pal::terminateProcess(other.process, 0));
  EXPECT_EQ(child.exitCodeWithin(tvqtest::kLongMs), 5);
  ASSERT_TRUE(tvqtest::eventually([&] { return tree.thread->watchedCount() == 1; }));
  EXPECT_EQ(otherChild.exitCodeWithin(1500), -1) << "an announced exit is not treated as unexpected";
}

TEST(ModuleTreeTest, OneWaitWatchesSixtyThreeProcessesAndTheRestLater) {
  CProcessMonitoringThread thread;
  ASSERT_EQ(thread.start().getCode(), ZTError::eNoError);
  auto node = std::make_shared<CModuleNode>(u"many.exe", nullptr);
  node->setMultiInstance(ZTStatus::eYes);
  std::vector<std::unique_ptr<Sleeper>> processes;
  for (int32_t i = 0; i < 64; ++i) {
    processes.push_back(std::make_unique<Sleeper>());
    ASSERT_EQ(thread.registerProcess(node, processes.back()->pid, nullptr, i).getCode(), ZTError::eNoError);
  }
  EXPECT_EQ(node->liveCount(), 64);
  ASSERT_TRUE(pal::terminateProcess(processes[62]->process, 0));
  EXPECT_TRUE(tvqtest::eventually([&] { return node->liveCount() == 63; })) << "the 63rd process is in the wait";
  ASSERT_TRUE(pal::terminateProcess(processes[63]->process, 0));
  pal::waitOne(processes[63]->process, 5000);
  ASSERT_TRUE(pal::terminateProcess(processes[0]->process, 0));
  EXPECT_TRUE(tvqtest::eventually([&] { return node->liveCount() == 61; }))
      << "the 64th is watched once an earlier one has ended";
  thread.stop();
}

TEST(ModuleTreeTest, SlotIndexRulesAndTheOneParentRule) {
  LogCapture log;
  CModuleNode node(u"node.exe", nullptr);
  EXPECT_EQ(node.setProcess(pal::Handle(7), nullptr, 1024).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(node.setProcess(pal::Handle(7), nullptr, -3).getCode(), ZTError::eNoError);
  EXPECT_EQ(node.liveCount(), 1);
  EXPECT_EQ(node.processExited(pal::Handle(8), 0).getCode(), ZTError::eNoError);
  EXPECT_EQ(node.liveCount(), 1) << "another handle does not end the instance in slot 0";
  CModuleNode first(u"first.exe", nullptr), second(u"second.exe", nullptr);
  node.setParent(&first);
  node.setParent(&first);
  EXPECT_FALSE(log.contains("only one parent module allowed"));
  node.setParent(&second);
  EXPECT_TRUE(log.contains("CModuleNode::setParent() - only one parent module allowed !"));
  EXPECT_EQ(node.parent(), &second);
}

TEST(DependencyWatcherTest, UnknownModulesBadIndexesAndRepeatedLinks) {
  LogCapture log;
  Tree tree;
  EXPECT_EQ(tree.watcher->processStarting(u"unlinked.exe", 1, nullptr, 0).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(log.contains("called with non-registered module name: unlinked.exe"));
  EXPECT_EQ(tree.watcher->processExiting(u"parent.exe", -1).getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(log.contains("DependencyWatcher, process quitting: parent.exe[-1]"));
  EXPECT_EQ(tree.watcher->link(&tree.manager, u"PARENTPLUGIN", u"CHILDPLUGIN").getCode(), ZTError::eNoError);
  const auto parent = tree.watcher->findNode(u"parent.exe");
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->children().size(), 1u);
  EXPECT_FALSE(log.contains("only one parent module allowed"));
  EXPECT_EQ(tree.watcher->setTerminationPolicy(nullptr).getCode(), ZTError::eBadParameter);
  std::shared_ptr<IRemotable> other;
  EXPECT_EQ(tree.watcher->queryInterface(kPluginInterfaceId, other).getCode(), ZTError::eInvalidType);
}

TEST(DependencyWatcherTest, TheRegistrantsWatcherIsOnePluginForItsHolders) {
  CPluginHost host;
  auto registrant = std::make_shared<CDependencyRegistrant>();
  ASSERT_EQ(host.addFactory(registrant).getCode(), ZTError::eNoError);
  std::shared_ptr<IPlugin> first, second;
  ASSERT_EQ(host.getPlugin(kDependencyWatcherPluginName, first).getCode(), ZTError::eNoError);
  ASSERT_EQ(host.getPlugin(kDependencyWatcherPluginName, second).getCode(), ZTError::eNoError);
  EXPECT_EQ(first.get(), second.get());
  std::shared_ptr<IDependencyWatcher> watcher;
  EXPECT_EQ(pluginQueryInterface(first, kDependencyWatcherInterfaceId, watcher).getCode(), ZTError::eNoError);
  EXPECT_TRUE(watcher);
}

TEST(DependencyWatcherTest, NodeTableHashIsFnv1OfTheUtf16CodeUnitsAsPythonComputesIt) {
  EXPECT_EQ(ztFnv1Hash(u"a"), 0x050C5D7Eu);
  const std::vector<std::u16string> names = {u"a", u"tvq_host.exe", u"Ünïcødé€", u""};
  for (const std::u16string& name : names) {
    std::string hexUnits;
    for (const char16_t unit : name) {
      char part[8];
      std::snprintf(part, sizeof part, "%02x%02x", unit & 0xFF, unit >> 8);
      hexUnits += part;
    }
    std::string out;
    ASSERT_TRUE(tvqtest::python(
        "import sys,struct\n"
        "b=bytes.fromhex(sys.argv[1])\n"
        "h=0x811C9DC5\n"
        "for (u,) in struct.iter_unpack(\"<H\", b): h=((h*16777619)&0xFFFFFFFF)^u\n"
        "print(h)\n",
        {hexUnits}, out));
    EXPECT_EQ(std::stoul(out), ztFnv1Hash(name)) << "for " << hexUnits;
  }
}

}  // namespace
