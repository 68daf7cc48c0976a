// The system's one log across processes: this process is the comm process, serving its logging
// service; children (LoggingForwardChild) forward their lines to it through proxies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ipc/core/LoggingTargetAdapter.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/core/tests/IpcTestSupport.h"
#include "pal/base/PalGuid.h"
#include "pal/files/PalFiles.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "processes/logging/CLoggingForward.h"
#include "processes/logging/CLoggingService.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqSysRoot.h"

namespace {

// Plays the process that owns the log: it serves a logging service, starts children that reach it
// by class id, and reads the log file back to check what they did. SetUp makes the folder and the
// process query string before the service; child() gives each program a class object of its own,
// whose cookie stays in cookies_ until TearDown revokes it. file() is meant for after the senders
// have finished. Text is narrowed one code unit at a time, so only ASCII comes through unchanged.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class LoggingAcrossProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ensureRegistries();
    ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
    ASSERT_EQ(pal::startObjectCalls(), pal::hr::S_OK_);
    std::filesystem::create_directories(root_ / "logs");
    std::u16string folder;
    ASSERT_TRUE(pal::unmapPath(root_ / "logs", folder));
    folder_ = ZTString(folder.c_str()) + u"\\";
    setProcessQueryString(ZTString(u"LogName=") + folder_ + u"all.log&LogPath=" + folder_);
    service_ = std::make_shared<CLoggingService>(nullptr);
    manager_->addService(LoggingIpc::kInterfaceId, std::make_shared<CLoggingTargetService>(service_));
  }
  void TearDown() override {
    // Undoes SetUp from the outside in: the class objects go first, so that no new client can
    // connect while the service is flushed and dropped, and object calls stop only after that.
    for (const uint32_t cookie : cookies_) pal::coRevokeClassObject(cookie);
    service_->flush();
    service_.reset();
    setProcessQueryString(u"");
    pal::stopObjectCalls();
    pal::coUninitialize();
  }
  // A child with a class object of its own: a client's proxy disposes of the adapter it reached
  // when it goes.
  tvqtest::Child child(const std::vector<std::string>& args) {
    pal::GUID clsid{};
    pal::IUnknown* adapter = nullptr;
    uint32_t cookie = 0;
    EXPECT_EQ(pal::createGuid(clsid), 0u);
    EXPECT_FALSE(CServicesManagerIpcAdapter::createInstance(&adapter, manager_).isError());
    EXPECT_FALSE(pal::hrFailed(pal::coRegisterClassObject(clsid, adapter, &cookie)));
    // Gives up the reference from createInstance; the registration holds the adapter until its
    // cookie is revoked.
    adapter->Release();
    cookies_.push_back(cookie);
    // Puts the class id after the mode: {"forward", "120", "Index=1"} is started as forward CLSID
    // 120 Index=1. args must hold at least the mode.
    std::vector<std::string> all{args[0], narrow(pal::stringFromClsid(clsid))};
    all.insert(all.end(), args.begin() + 1, args.end());
    return tvqtest::spawnProgram(TVQ_LOGGING_FORWARD_CHILD, all);
  }
  std::string file() {
    EXPECT_EQ(service_->waitForFile(10000).getCode(), ZTError::eNoError);
    std::string posix;
    EXPECT_TRUE(pal::mapPath(service_->logFileName().c_str(), posix));
    // Read as binary so that the \r\n line ends, which the test matches on, stay as written.
    std::ifstream in(posix, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  tvqtest::SysRoot root_;
  ZTString folder_;
  std::shared_ptr<CLoggingService> service_;
  std::shared_ptr<ipctest::FakeServicesManager> manager_ = std::make_shared<ipctest::FakeServicesManager>();
  std::vector<uint32_t> cookies_;
};

TEST_F(LoggingAcrossProcessesTest, LinesOfThreeProcessesLandInTheCommProcesssFileInOrder) {
  constexpr int kLines = 120;
  // This process forwards straight to the service, without a proxy; the children reach the same
  // service through theirs.
  ASSERT_EQ(CLoggingForward::install(service_).getCode(), ZTError::eNoError);
  ztSetLogExecutableName(u"tvq_comm_customer");
  ztSetThreadLogContext(u"Main", false);
  const auto a = child({"forward", std::to_string(kLines), "ModuleName=tvq_plugin_user&Index=1"});
  const auto b = child({"forward", std::to_string(kLines), "ModuleName=tvq_plugin_system&Index=2"});
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  // Logged while the children may be running, so lines of the three processes can mix in the file.
  for (int i = 0; i < kLines; ++i) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"line %d of %d", i, kLines);
  // A child exits with 0 only after its forwarder was uninstalled without error, so both are
  // awaited, and this process's own forwarder is uninstalled too, before the file is read.
  EXPECT_EQ(tvqtest::reapChild(a.pid), 0);
  EXPECT_EQ(tvqtest::reapChild(b.pid), 0);
  ASSERT_EQ(CLoggingForward::uninstall().getCode(), ZTError::eNoError);
  ztClearThreadLogContext();

  const std::string text = file();
  for (const char* name : {"tvq_comm_customer", "tvq_plugin_user_01", "tvq_plugin_system_02"}) {
    // Starts again for each name: order is checked within one process's lines, not between
    // processes.
    size_t at = 0;
    for (int i = 0; i < kLines; ++i) {
      const std::string line =
          " i: [" + std::string(name) + "] <Main> line " + std::to_string(i) + " of " + std::to_string(kLines) + "\r\n";
      const size_t found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order:" << line << text;
      at = found + line.size();
    }
  }
}

TEST_F(LoggingAcrossProcessesTest, AnotherProcessRenamesTheFileOnlyInsideTheLogFolder) {
  const ZTString before = service_->logFileName();
  std::u16string outside;
  ASSERT_TRUE(pal::unmapPath(root_ / "etc", outside));
  std::filesystem::create_directories(root_ / "etc");
  auto refused = child({"rename", narrow(outside) + "\\cron.log"});
  // The child exits with the answer's code less eNoError, so the expected code is reduced by the
  // same base.
  EXPECT_EQ(tvqtest::reapChild(refused.pid), ZTError::eNoAccess - ZTError::eNoError);
  // This name begins with the log folder's own path and leaves it through the .. parts, so
  // comparing the beginning alone would not refuse it.
  auto climbing = child({"rename", narrow(folder_.c_str()) + "..\\..\\x.log"});
  EXPECT_EQ(tvqtest::reapChild(climbing.pid), ZTError::eNoAccess - ZTError::eNoError);
  // A refused rename must leave no trace: no file in the other folder, and the service still on
  // its old name.
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "etc"));
  EXPECT_EQ(narrow(service_->logFileName().c_str()), narrow(before.c_str()));
}

}  // namespace
