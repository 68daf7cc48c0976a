// The plug-in application: its command line, reference count and exit rule, and its run.
#include "processes/plugins/CPluginApplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "processes/tests/plugins/PluginTestSupport.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using plugintest::FakeProvider;
using plugintest::narrow;

struct CommandLineCase {
  const char16_t* commandLine;
  int32_t index;
  bool service;
};

TEST(PluginApplicationCommandLine, TheExecutableIsSkippedAndIndexAndRunningAsServiceAreRead) {
  const CommandLineCase cases[] = {
      {u"\"C:\\Program Files\\Tessaly Customer\\tvq_user.exe\" Index=3&RunningAsService=yes", 3, true},
      {u"\"C:\\Program Files\\Index=9 x\\tvq.exe\" Index=4", 4, false},
      {u"C:\\tvq\\tvq_host.exe  \t\"Index=12abc&RunningAsService=YES\"", 12, true},
      {u"tvq_system.exe Index=&RunningAsService=no", 0, false},
      {u"tvq_system.exe RunningAsService=YESS&Index=x7", 0, false},
      {u"tvq_system.exe", 0, false},
      {u"tvq_system.exe Index=%32", 2, false},
  };
  for (const CommandLineCase& c : cases) {
    CPluginApplication app{c.commandLine};
    EXPECT_EQ(pluginProcessIndex(), c.index) << narrow(c.commandLine);
    EXPECT_EQ(app.isRunningAsService(), c.service) << narrow(c.commandLine);
    EXPECT_EQ(CPluginApplication::instance(), &app);
  }
  EXPECT_EQ(CPluginApplication::instance(), nullptr) << "the pointer goes with the application";
}

// Runs the child, copied into a system root where the file layer's drives reach it, with the
// arguments: its 32-bit exit code as the parent reads it.
uint32_t runChild(const std::vector<std::u16string>& args) {
  tvqtest::SysRoot root;
  std::filesystem::create_directories(root / "bin");
  std::filesystem::copy_file(TVQ_PROCESSES_CHILD, root / "bin/tvq_plugin_child");
  std::vector<std::u16string> line = {u"C:\\bin\\tvq_plugin_child"};
  line.insert(line.end(), args.begin(), args.end());
  pal::ProcessStart start;
  start.commandLine = pal::buildCommandLine(line);
  pal::Handle process;
  uint32_t pid = 0;
  EXPECT_TRUE(pal::createProcess(start, process, pid));
  EXPECT_EQ(pal::waitOne(process, tvqtest::kLongMs), pal::win32::WAIT_OBJECT_0_);
  uint32_t seen = 0xDEADBEEF;
  EXPECT_TRUE(pal::processExitCode(process, seen));
  pal::closeHandle(process);
  return seen;
}

TEST(PluginApplicationExitCode, AParentReadsTheMainsExitCodeThroughThe32BitChannel) {
  const struct {
    int64_t result;
    uint32_t exitCode;
  } cases[] = {{2000, 0},  {0, 1},          {259, 1},          {2008, 2008}, {2019, 2019},
               {12504, 12504}, {-2147024891, 0x80070005u}, {1001, 1001}, {256, 256}};
  for (const auto& c : cases) {
    EXPECT_EQ(pluginExitCode(ZTResult(static_cast<ZTResultCode>(c.result))), c.exitCode) << c.result;
    const uint32_t seen = runChild({u"exit", pal::utf8ToUtf16(std::to_string(c.result))});
    EXPECT_EQ(seen, c.exitCode) << "result " << c.result;
  }
}

TEST(PluginApplicationCommandLine, TheDefaultApplicationReadsTheProcesssOwnCommandLine) {
  EXPECT_EQ(runChild({u"Index=7&RunningAsService=Yes"}), 71u);
  EXPECT_EQ(runChild({u"Index=4&RunningAsService=yes x"}), 40u) << "quoted for its blank; \"yes x\" is not YES";
  EXPECT_EQ(runChild({u"RunningAsService=YES&Index=%31%32"}), 121u);
  EXPECT_EQ(runChild({}), 0u);
  // A start by hand: every argument holding "=" counts, a later key replacing an earlier one.
  EXPECT_EQ(runChild({u"-restore_boot", u"Index=3", u"RunningAsService=yes"}), 31u);
  EXPECT_EQ(runChild({u"Index=5&RunningAsService=yes", u"Index=8&x"}), 81u);
}

class PluginApplicationTest : public ::testing::Test {
 protected:
  CPluginApplication app_{u"tvq_user.exe Index=2"};
  FakeProvider provider_;
};

TEST_F(PluginApplicationTest, TheCountEndsTheRunOnlyOnTheReleaseFromOneToZero) {
  app_.release();
  EXPECT_FALSE(app_.isShuttingDown()) << "a release at 0 leaves the count negative and sets nothing";
  EXPECT_EQ(app_.referenceCount(), -1);
  ASSERT_FALSE(app_.addRef().isError());
  ASSERT_FALSE(app_.addRef().isError());
  ASSERT_FALSE(app_.addRef().isError());
  app_.release();
  EXPECT_FALSE(app_.isShuttingDown());
  app_.release();
  EXPECT_TRUE(app_.isShuttingDown());
  const ZTResult refused = app_.addRef();
  EXPECT_EQ(refused.getCode(), ZTError::eBadStatus);
  EXPECT_EQ(narrow(refused), "The process is already shutting down");
  EXPECT_EQ(app_.referenceCount(), 0);
}

TEST_F(PluginApplicationTest, RunStartsTheFactoriesAndTheProviderAndStopsWhenTheLastPluginGoes) {
  struct Stopped : IPluginApplicationStopCallback {
    void onStopped() override { ++calls; }
    int calls = 0;
  } stopped;
  auto chat = std::make_shared<CPluginFactory<plugintest::CountedPlugin<3>>>(u"Chat", 3);
  app_.registerPluginFactory(chat);
  app_.registerPluginFactory(std::make_shared<CPluginFactory<plugintest::CountedPlugin<4>>>(u"Chat", 3));
  app_.setProvider(&provider_);
  app_.setStopCallback(&stopped);

  std::thread plugin([&] {
    ASSERT_TRUE(tvqtest::eventually([&] { return provider_.postStarts == 1; }));
    std::shared_ptr<IPlugin> held;
    ASSERT_FALSE(app_.host().getPlugin(u"Chat", held).isError());
    EXPECT_EQ(plugintest::CountedPlugin<3>::alive, 1) << "the first factory of the name is in use";
  });
  const ZTResult r = app_.run();
  plugin.join();
  EXPECT_EQ(r.getCode(), ZTError::eNoError) << narrow(r);
  EXPECT_EQ(provider_.host, &app_.host());
  EXPECT_EQ(provider_.stops, 1);
  EXPECT_EQ(provider_.stoppedIndex, 2) << "the provider stops with the process index";
  EXPECT_EQ(stopped.calls, 1);
}

TEST_F(PluginApplicationTest, AProviderThatFailsToStartEndsTheRunWithItsFailure) {
  provider_.startAnswer = ZTError::eNoAccess;
  app_.setProvider(&provider_);
  EXPECT_EQ(app_.run().getCode(), ZTError::eNoAccess);
  EXPECT_EQ(provider_.postStarts, 0);
  EXPECT_EQ(provider_.stops, 0) << "nothing else is done";
}

TEST_F(PluginApplicationTest, CommandLineValuesComeFromTheProviderOnceAndItsFailureIsReturned) {
  ZTString value;
  EXPECT_EQ(app_.getCommandLineString(value).getCode(), ZTError::ePreconditionFailed);
  app_.setProvider(&provider_);
  provider_.commandLineAnswer = ZTError::eRPC;
  EXPECT_EQ(app_.getCommandLineValue(u"LogLevel", value).getCode(), ZTError::eRPC)
      << "a provider that could not answer is not taken for an empty command line";
  provider_.commandLineAnswer = ZTError::eNoError;
  provider_.commandLine = u"LogLevel=3&MeetingID=m%2012";
  ASSERT_FALSE(app_.getCommandLineValue(u"MeetingID", value).isError());
  EXPECT_EQ(narrow(value.c_str()), "m 12");
  EXPECT_EQ(app_.getCommandLineValue(u"Missing", value).getCode(), ZTError::eNotFound);
  ASSERT_FALSE(app_.getCommandLineValue(u"LogLevel", value).isError());
  EXPECT_EQ(provider_.commandLineCalls, 2) << "parsed once, then read from the parameters";
}

TEST_F(PluginApplicationTest, TheLogFilterGoesToTheProviderOrElseToTheLogForwarding) {
  struct Forwarding : IPluginLogForwarding {
    ZTResult install(const std::shared_ptr<IServicesManager>&) override { return ZTError::eNoError; }
    ZTResult uninstall() override { return ZTError::eNoError; }
    void setLogFilter(bool debug, bool stat, bool statDb) override {
      flags = std::to_string(debug) + std::to_string(stat) + std::to_string(statDb);
    }
    std::string flags;
  };
  auto forwarding = std::make_shared<Forwarding>();
  setPluginLogForwarding(forwarding);
  EXPECT_FALSE(app_.setLogFilter(true, false, true).isError());
  EXPECT_EQ(forwarding->flags, "101");
  app_.setProvider(&provider_);
  EXPECT_EQ(narrow(app_.setLogFilter(false, true, true)), "provider");
  EXPECT_EQ(provider_.filter, "011");
  setPluginLogForwarding(nullptr);
}

TEST_F(PluginApplicationTest, TheExecutorIsMadeOnceAndStoppedAtStop) {
  const auto pool = app_.getExecutor();
  EXPECT_EQ(pool, app_.getExecutor());
  EXPECT_EQ(narrow(pool->name().c_str()), "CPluginApplication");
  ASSERT_FALSE(app_.stop().isError());
  EXPECT_EQ(pool->addTask(std::make_shared<ZTEmptyTask>(1)).getCode(), ZTError::eSomeError) << "the old pool stopped";
  EXPECT_NE(app_.getExecutor(), pool);
}

}  // namespace
