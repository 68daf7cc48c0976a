#include "runtime/processes/ZTProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/wait/PalWait.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/processes/ZTProcessTestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using zttest::narrow;

class ZTProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pal::effectiveUserId() != 0) GTEST_SKIP() << "the hooks live in the machine registry, which only root writes";
    child_ = zttest::installProcessChild(root_.path(), &childName_);
  }
  // A started child's exit code.
  static uint32_t exitCode(const ZTProcessInformation& pi) {
    EXPECT_EQ(pal::waitOne(pi.process, 20000), pal::win32::WAIT_OBJECT_0_);
    uint32_t code = 0;
    EXPECT_TRUE(pal::processExitCode(pi.process, code));
    pal::closeHandle(pi.process);
    return code;
  }
  tvqtest::SysRoot root_;
  zttest::FakeSessionsScope sessions_;
  ZTString child_;
  std::string childName_;
};

TEST_F(ZTProcessTest, DebuggerHookFirstForm) {
  ZTClearEntry hooks(u"Software/Orvane/ZtRT/Debugger/C:|A", 0, 0);
  ASSERT_FALSE(hooks.writeString(u"b.exe", u"C:|dbg|d.exe").isError());
  ZTString debugger;
  EXPECT_TRUE(ZTProcess::getDebugger(u"\"C:\\A\\b.exe\" -x", debugger));
  EXPECT_EQ(narrow(debugger.c_str()), "C:\\dbg\\d.exe");
  // Without quotes the hook is never looked up.
  EXPECT_FALSE(ZTProcess::getDebugger(u"C:\\A\\b.exe -x", debugger));

  // A hook folder that knows nothing of this program gets its empty value.
  EXPECT_FALSE(ZTProcess::getDebugger(u"\"C:\\A\\c.exe\"", debugger));
  EXPECT_EQ(hooks.valueExists(u"c.exe").getCode(), ZTStatus::eYes);
  ZTString value(u"unread");
  hooks.readString(u"c.exe", value, u"default");
  EXPECT_TRUE(value.empty());
}

TEST_F(ZTProcessTest, HookedStartPutsTheDebuggerInFront) {
  // The test child stands in for the debugger and prints what it was handed.
  ZTString dbg = child_;
  dbg.replaceAll(u"\\", u"|");
  ZTString value(dbg);
  value += u" args";
  ZTClearEntry hooks(u"Software/Orvane/ZtRT/Debugger/C:|A B", 0, 0);
  ASSERT_FALSE(hooks.writeString(u"b.exe", value).isError());

  tvqtest::OutputPipe out;
  ZTStartupInfo si;
  si.standardFds[1] = out.writeEnd();
  ZTProcessInformation pi;
  ASSERT_TRUE(ZTProcess::createProcess(u"\"C:\\A B\\b.exe\" -x", &pi, &si));
  EXPECT_EQ(out.read(), "C:\\A B\\b.exe\n-x\n");
  EXPECT_EQ(exitCode(pi), 0u);
}

TEST_F(ZTProcessTest, StartWaitKillAndFind) {
  ZTString line(u"\"");
  line += child_;
  line += u"\" sleep";
  ZTProcessInformation pi;
  ASSERT_TRUE(ZTProcess::createProcess(line, &pi, nullptr));
  bool stillRunning = false;
  EXPECT_FALSE(ZTProcess::waitForProcess(pi.processId, 0, stillRunning));
  EXPECT_TRUE(stillRunning);

  uint32_t found = 0;
  ZTString name(childName_.c_str());
  name += u".EXE";
  ASSERT_TRUE(tvqtest::eventually([&] {
    return !ZTProcess::findProcessByName(name, false, found).isError() && found == pi.processId;
  }));
  bool same = false;
  ASSERT_FALSE(ZTProcess::isInCurrentSession(pi.processId, same).isError());
  EXPECT_TRUE(same);

  EXPECT_TRUE(ZTProcess::killProcess(pi.processId, 2019));
  EXPECT_EQ(exitCode(pi), 2019u);
  EXPECT_FALSE(ZTProcess::killProcess(0x3FFFFFFF, 1));
  EXPECT_FALSE(ZTProcess::waitForProcess(0x3FFFFFFF, 0, stillRunning));
  EXPECT_EQ(ZTProcess::findProcessByName(u"tvq-no-such-image.exe", false, found).getCode(), ZTError::eNotFound);
  EXPECT_EQ(ZTProcessFinder::find(nullptr, false).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(ZTProcessTest, LocalSystemAndAdministrator) {
  EXPECT_EQ(ZTProcess::isLocalSystem().getCode(), ZTStatus::eYes);
  EXPECT_EQ(ZTProcess::isAdministrator().getCode(), ZTStatus::eYes);
  sessions_.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 2;
  EXPECT_EQ(ZTProcess::isLocalSystem().getCode(), ZTStatus::eNo);
}

TEST_F(ZTProcessTest, LaunchesAsTheSessionUser) {
  const std::optional<uint32_t> nobody = zttest::nobodyUid();
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ZTString line(u"\"");
  line += child_;
  line += u"\" uid";

  // Another session, as its user.
  sessions_.sessions->users[5] = *nobody;
  ZTProcessInformation pi;
  ASSERT_TRUE(ZTProcess::launchProcessInSession(line.c_str(), 5, true, &pi));
  EXPECT_EQ(exitCode(pi), *nobody);

  // Our own session's logged-on user, from LocalSystem.
  sessions_.sessions->users[0] = *nobody;
  ASSERT_TRUE(ZTProcess::launchProcessAsUser(line, &pi, nullptr));
  EXPECT_EQ(exitCode(pi), *nobody);

  // Our own session, not as user: a plain start.
  ASSERT_TRUE(ZTProcess::launchProcessInSession(line.c_str(), 0, false, &pi));
  EXPECT_EQ(exitCode(pi), 0u);

  // Nobody logged on there.
  sessions_.sessions->users[6] = std::nullopt;
  zttest::LogCaptureScope log;
  EXPECT_FALSE(ZTProcess::launchProcessInSession(line.c_str(), 6, true, &pi));
  EXPECT_TRUE(log.capture->contains(u"WTS::getSessionUserToken() failed"));
}

}  // namespace

namespace {

// The executables here carry no ".exe": every name the system gives in its Windows form maps to
// the file beside the running one.
TEST(ZTProcessNames, SiblingsAreFoundByTheirNamesHere) {
  const struct {
    const char16_t* name;
    const char* expected;
  } kCases[] = {
      {u"tvq_system_customer.exe", "tvq_system_customer"},
      {u"TVQ_HOST.EXE", "TVQ_HOST"},
      {u"tvq_host", "tvq_host"},
      {u"tvq.exe.txt", "tvq.exe.txt"},
      {u".exe", ".exe"},
  };
  ZTString own;
  ASSERT_FALSE(ZTProcess::getExecutablePath(own).isError());
  const std::string folder = narrow(own.left(own.findLastOneOf(u"\\/") + 1).c_str());
  for (const auto& c : kCases) {
    EXPECT_EQ(narrow(ZTProcess::executableName(c.name).c_str()), c.expected) << narrow(c.name);
    ZTString path;
    ASSERT_TRUE(ZTProcess::siblingExecutable(c.name, path));
    EXPECT_EQ(narrow(path.c_str()), folder + c.expected) << narrow(c.name);
  }
}

}  // namespace
