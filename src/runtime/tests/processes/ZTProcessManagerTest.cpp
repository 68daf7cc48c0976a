#include "runtime/processes/ZTProcessManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/wait/PalWait.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/registry/ZTRegMultiString.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/sync/ZTSync.h"
#include "runtime/processes/ZTWinNtProcessManager.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/processes/ZTProcessTestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using zttest::narrow;

ZTStringList list(std::initializer_list<const char16_t*> items) {
  ZTStringList out;
  for (const char16_t* i : items) out.emplace_back(i);
  return out;
}

std::vector<std::string> narrowed(const ZTStringList& l) {
  std::vector<std::string> out;
  for (const auto& s : l) out.push_back(narrow(s.c_str()));
  return out;
}

TEST(ZTProcessManagerParse, SplitsAtBlanksKeepingQuotes) {
  const struct {
    const char16_t* text;
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {u"\"C:\\Program Files\\A\\a.exe\" -x \"y z\"", "C:\\Program Files\\A\\a.exe", {"-x", "\"y z\""}},
      {u"  a.exe\t\tb  ", "a.exe", {"b"}},
      {u"p a\"b c\"d", "p", {"a\"b c\"d"}},
  };
  for (const auto& c : cases) {
    ZTString program;
    ZTStringList args;
    ASSERT_FALSE(ZTProcessManager::parseCommandLine(c.text, program, args).isError()) << narrow(c.text);
    EXPECT_EQ(narrow(program.c_str()), c.program);
    EXPECT_EQ(narrowed(args), c.args);
  }
  for (const char16_t* empty : {u"", u"  \t "}) {
    ZTString program;
    ZTStringList args;
    EXPECT_EQ(ZTProcessManager::parseCommandLine(empty, program, args).getCode(), ZTError::eBadFormat);
  }
}

TEST(ZTProcessEnvironmentTest, LinesAndNames) {
  ZTProcessEnvironment env;
  const struct {
    const char16_t* line;
    ZTResultCode code;
  } lines[] = {
      {u"PATH=/bin", ZTError::eNoError},  {u"Path=x", ZTError::eNoError},    {u"A==b", ZTError::eNoError},
      {u"=C:=C:\\", ZTError::eBadFormat}, {u"noequals", ZTError::eBadFormat}, {u" B=1", ZTError::eBadFormat},
      {u"C\t=1", ZTError::eBadFormat},
  };
  for (const auto& l : lines) EXPECT_EQ(env.add(l.line).getCode(), l.code) << narrow(l.line);
  EXPECT_EQ(env.add(nullptr).getCode(), ZTError::eBadParameter);
  ZTStringList strings;
  env.toStrings(strings);
  EXPECT_EQ(narrowed(strings), (std::vector<std::string>{"A==b", "PATH=/bin", "Path=x"}));
  ZTString value;
  EXPECT_EQ(env.get(u"path", value).getCode(), ZTError::eNotFound);
  env.remove(u"PATH");
  EXPECT_EQ(env.get(u"PATH", value).getCode(), ZTError::eNotFound);
}

TEST(ZTProcessManagerInit, OnceAndReleasedByTheCleanUp) {
  auto& cleanups = ZTRuntimeInit::cleanupCallbacks();
  const size_t before = cleanups.size();
  ASSERT_FALSE(ZTProcessManager::init().isError());
  ASSERT_TRUE(ZTProcessManager::getInstance());
  {
    zttest::LogCaptureScope log;
    ztEnableDebugLines(true);
    EXPECT_FALSE(ZTProcessManager::init().isError());
    ztEnableDebugLines(false);
    EXPECT_TRUE(log.capture->contains(u"ZTProcessManager::init(): already initialized"));
  }
  if (cleanups.size() == before) return;  // made earlier in this process; its release is not ours to run
  ZTCleanupCallback release = cleanups.back();
  cleanups.pop_back();
  EXPECT_EQ(release().getCode(), ZTError::eNoError);
  EXPECT_FALSE(ZTProcessManager::getInstance());
  EXPECT_EQ(release().getCode(), ZTError::eNotInitialized);
}

class ZTProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { child_ = zttest::installProcessChild(root_.path(), &childName_); }

  ZTProcessPtr start(const char16_t* args, bool suspended = false, const ZTStartupRecord* record = nullptr) {
    ZTProcessPtr p;
    args_ = ZTStringList{ZTString(args)};
    ZTResult r = manager_->launch(p, child_, &args_, nullptr, record, suspended);
    EXPECT_FALSE(r.isError()) << narrow(r.getMessage());
    return p;
  }
  static uint32_t endCode(const ZTProcessPtr& p) {
    EXPECT_EQ(p->wait(20000).getCode(), ZTError::eNoError);
    uint32_t code = 0;
    EXPECT_FALSE(p->getExitCode(code).isError());
    return code;
  }

  tvqtest::SysRoot root_;
  zttest::FakeSessionsScope sessions_;
  std::shared_ptr<ZTWinNtProcessManager> manager_ = std::make_shared<ZTWinNtProcessManager>();
  ZTString child_;
  std::string childName_;
  ZTStringList args_;
};

TEST_F(ZTProcessManagerTest, ExitCodesTerminateAndKill) {
  for (const auto& [args, code] : {std::pair{u"exit 0", 0u}, {u"exit 2019", 2019u}, {u"exit 3006", 3006u}}) {
    ZTProcessPtr p = start(args);
    ASSERT_TRUE(p);
    EXPECT_EQ(endCode(p), code);
  }
  ZTProcessPtr p = start(u"sleep");
  uint32_t code = 0;
  EXPECT_EQ(p->getExitCode(code).getCode(), ZTProcessError::eStillRunning);
  EXPECT_EQ(p->wait(0).getCode(), ZTError::eTimeout);
  ASSERT_FALSE(p->terminate(3006).isError());
  EXPECT_EQ(endCode(p), 3006u);

  p = start(u"sleep");
  ASSERT_FALSE(p->kill().isError());
  EXPECT_EQ(endCode(p), 0xFFFFFFFFu);

  p = start(u"sleep");
  ASSERT_FALSE(manager_->terminateProcess(p->getId(), 2019).isError());
  EXPECT_EQ(endCode(p), 2019u);
  EXPECT_EQ(manager_->waitForProcess(0x3FFFFFFF, 0).getCode(), ZTError::eNotFound);
}

TEST_F(ZTProcessManagerTest, SuspendedRunsOnceResumed) {
  ZTProcessPtr plain = start(u"exit 0");
  EXPECT_EQ(plain->resume().getCode(), ZTError::eBadStatus);
  ZTProcessPtr p = start(u"exit 3006", true);
  uint32_t code = 0;
  EXPECT_EQ(p->getExitCode(code).getCode(), ZTProcessError::eStillRunning);
  EXPECT_EQ(p->resume().getCode(), ZTError::eNoError);
  EXPECT_EQ(p->resume().getCode(), ZTError::eBadStatus);
  EXPECT_EQ(endCode(p), 3006u);
}

TEST_F(ZTProcessManagerTest, WaitableJoinsOtherObjects) {
  ZTProcessPtr p = start(u"exit 0");
  std::shared_ptr<ZTSync> waitable;
  ASSERT_FALSE(p->getWaitable(waitable).isError());
  ZTEvent never;
  ZTSync* objects[] = {&never, waitable.get()};
  int32_t index = -1;
  ASSERT_FALSE(ZTSync::waitForObjects(objects, 2, 20000, false, &index).isError());
  EXPECT_EQ(index, 1);
}

TEST_F(ZTProcessManagerTest, FindsByNameAndCounts) {
  ZTString name(childName_.c_str());
  uint32_t id = 0;
  EXPECT_EQ(manager_->findProcess(name, false, id).getCode(), ZTError::eNotFound);
  ZTProcessPtr a = start(u"sleep");
  ASSERT_TRUE(tvqtest::eventually([&] { return !manager_->findProcess(name, true, id).isError(); }));
  EXPECT_EQ(id, a->getId());
  EXPECT_EQ(manager_->isInCurrentSession(id).getCode(), ZTStatus::eYes);
  ZTProcessPtr b = start(u"sleep");
  name += u".exe";
  ASSERT_TRUE(tvqtest::eventually([&] { return manager_->findProcess(name, false, id).getCode() == ZTError::eTooMany; }));
  uint32_t threads = 0;
  ASSERT_FALSE(a->countThreads(threads).isError());
  EXPECT_EQ(threads, 1u);

  ZTProcessPtr opened;
  ASSERT_FALSE(manager_->openProcess(b->getId(), opened).isError());
  ASSERT_FALSE(opened->kill().isError());
  EXPECT_EQ(endCode(b), 0xFFFFFFFFu);
  a->kill();

  ZTProcessPtr self, again;
  ASSERT_FALSE(manager_->getCurrentProcess(self).isError());
  ASSERT_FALSE(manager_->getCurrentProcess(again).isError());
  EXPECT_EQ(self, again);
  EXPECT_EQ(self->getId(), static_cast<uint32_t>(pal::currentProcessId()));
  EXPECT_EQ(self->resume().getCode(), ZTProcessError::eCurrentProcess);
  EXPECT_EQ(self->terminate(1).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(self->isInCurrentSession().getCode(), ZTStatus::eYes);
}

TEST_F(ZTProcessManagerTest, CommandLineOfALaunchKeepsArgumentQuotes) {
  std::filesystem::create_directories(root_.path() + "/Program Files/A");
  std::filesystem::copy_file(TVQ_PAL_PROCESS_CHILD, root_.path() + "/Program Files/A/a");
  tvqtest::OutputPipe out;
  ZTStartupRecord record;
  record.info.standardFds[1] = out.writeEnd();
  ZTString program;
  ZTStringList args;
  ASSERT_FALSE(ZTProcessManager::parseCommandLine(u"\"C:\\Program Files\\A\\a.exe\" args -x \"y z\"", program, args)
                   .isError());
  ZTProcessPtr p;
  ASSERT_FALSE(manager_->launch(p, program, &args, nullptr, &record, false).isError());
  EXPECT_EQ(out.read(), "-x\ny z\n");
  EXPECT_EQ(endCode(p), 0u);
}

TEST_F(ZTProcessManagerTest, DebuggerHookSecondForm) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "the hooks live in the machine registry, which only root writes";
  ZTString debugger;
  ZTStringList debuggerArgs;
  EXPECT_TRUE(manager_->getDebugger(u"C:\\A\\b.exe", debugger, debuggerArgs).isError());  // no Debugger key

  ZTClearEntry hooks(u"Software/Orvane/ZtRT/Debugger/C:|A", 0, 0);
  ZTRegMultiString oneEmpty;
  oneEmpty.append(u"");
  ASSERT_FALSE(hooks.writeMultiString(u"e.exe", oneEmpty).isError());
  EXPECT_EQ(manager_->getDebugger(u"C:\\A\\e.exe", debugger, debuggerArgs).getCode(), ZTError::eNotFound);
  // A program the hook folder does not know gets its empty value.
  EXPECT_EQ(manager_->getDebugger(u"C:\\A\\n.exe", debugger, debuggerArgs).getCode(), ZTError::eNotFound);
  EXPECT_EQ(hooks.valueExists(u"n.exe").getCode(), ZTStatus::eYes);

  // The child stands in for the debugger; its "args" command prints what the launch handed it.
  const struct {
    const char* folderKey;
    const char16_t* program;
    const char* expected;
  } cases[] = {
      {"C:|A", u"C:\\A\\b.exe", "C:\\A\\b.exe\nx\n"},
      {"C:|Program Files|B", u"\"C:\\Program Files\\B\\b.exe\"", "C:\\Program Files\\B\\b.exe\nx\n"},
  };
  for (const auto& c : cases) {
    ZTString key(u"Software/Orvane/ZtRT/Debugger/");
    key += ZTString(c.folderKey);
    ZTClearEntry entry(key, 0, 0);
    ZTRegMultiString value;
    value.append(child_);
    value.append(u"args");
    ASSERT_FALSE(entry.writeMultiString(u"b.exe", value).isError());
    tvqtest::OutputPipe out;
    ZTStartupRecord record;
    record.info.standardFds[1] = out.writeEnd();
    ZTStringList args = list({u"x"});
    ZTProcessPtr p;
    ZTResult r = manager_->launch(p, c.program, &args, nullptr, &record, false);
    ASSERT_FALSE(r.isError()) << narrow(r.getMessage());
    EXPECT_EQ(out.read(), c.expected);
    EXPECT_EQ(endCode(p), 0u);
  }
}

TEST_F(ZTProcessManagerTest, LaunchFailureNamesTheProgram) {
  ZTProcessPtr p;
  ZTResult r = manager_->launch(p, u"C:\\missing\\none.exe", nullptr, nullptr, nullptr, false);
  EXPECT_TRUE(r.isError());
  EXPECT_NE(std::u16string(r.getMessage()).find(u"program path: \"C:\\missing\\none.exe\""), std::u16string::npos)
      << narrow(r.getMessage());
}

TEST_F(ZTProcessManagerTest, EnvironmentAndExecutableSearch) {
  pal::setEnvironmentVariable("TVQ_TEST_ENV", "v 1");
  std::shared_ptr<ZTProcessEnvironment> env;
  ASSERT_FALSE(manager_->getEnvironment(env).isError());
  ZTString value;
  ASSERT_FALSE(env->get(u"TVQ_TEST_ENV", value).isError());
  EXPECT_EQ(narrow(value.c_str()), "v 1");
  pal::setEnvironmentVariable("TVQ_TEST_ENV", std::nullopt);

  // The child gets exactly the list it is given.
  tvqtest::OutputPipe out;
  ZTStartupRecord record;
  record.info.standardFds[1] = out.writeEnd();
  ZTStringList vars = list({u"ONLY=this"}), args = list({u"env", u"ONLY"});
  ZTProcessPtr p;
  ASSERT_FALSE(manager_->launch(p, child_, &args, &vars, &record, false).isError());
  EXPECT_EQ(out.read(), "this");
  EXPECT_EQ(endCode(p), 0u);

  const std::optional<std::string> oldPath = pal::environmentVariable("PATH");
  std::filesystem::create_directories(root_.path() + "/tools");
  std::ofstream(root_.path() + "/tools/tool") << "x";
  std::ofstream(root_.path() + "/here.txt") << "x";
  pal::setEnvironmentVariable("PATH", "/nowhere:" + root_.path() + "/tools");
  ZTString found;
  ASSERT_FALSE(manager_->findExecutable(u"tool", found, true, false).isError());
  EXPECT_EQ(narrow(found.c_str()), "C:\\tools\\tool");
  EXPECT_EQ(manager_->findExecutable(u"here.txt", found, true, false).getCode(), ZTError::eNotFound);
  pal::setEnvironmentVariable("PATH", oldPath);

  ZTString cwd;
  std::filesystem::current_path(root_.path());
  ASSERT_FALSE(manager_->findExecutable(u"here.txt", found, false, true).isError());
  EXPECT_EQ(narrow(found.c_str()), "C:\\here.txt");
  std::filesystem::current_path("/");
}

TEST_F(ZTProcessManagerTest, MakeCommandLine) {
  ZTString out;
  manager_->makeCommandLine(u"C:\\A B\\p.exe", list({u"-x", u"y"}), out);
  EXPECT_EQ(narrow(out.c_str()), "\"C:\\A B\\p.exe\" -x y");
  manager_->makeCommandLine(u"C:\\A\\p.exe", u"-x", out);
  EXPECT_EQ(narrow(out.c_str()), "C:\\A\\p.exe -x");
}

TEST_F(ZTProcessManagerTest, LaunchInAnotherSessionAsItsUser) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "needs root";
  const std::optional<uint32_t> nobody = zttest::nobodyUid();
  if (!nobody) GTEST_SKIP() << "no user nobody";
  sessions_.sessions->users[7] = *nobody;
  ZTStringList args = list({u"uid"});
  ZTProcessPtr p;
  ASSERT_FALSE(manager_->launchInSession(p, 7, true, child_, &args, nullptr, nullptr, false).isError());
  EXPECT_EQ(endCode(p), *nobody);
  sessions_.sessions->users[0] = *nobody;
  ASSERT_FALSE(manager_->launchAsLoggedOnUser(p, child_, &args, nullptr, nullptr, false, false).isError());
  EXPECT_EQ(endCode(p), *nobody);
  EXPECT_EQ(manager_->isLocalSystem().getCode(), ZTStatus::eYes);
}

}  // namespace
