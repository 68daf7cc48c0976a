// What the installer tests share: a system whose facts the test sets, dialogs that record what
// they were asked, and a fixture with a temporary system root holding the program files folder,
// an installer folder "C:\dist" and a resource library.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pal/text/PalText.h"
#include "processes/installer/IInstallerSystem.h"
#include "processes/installer/IInstallerUi.h"
#include "processes/installer/InstallerCustomer.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "testsupport/TvqSysRoot.h"

namespace installer_test {

inline std::string narrow(const ZTString& s) { return ZTUTF8String(s).data(); }

class FakeSystem : public IInstallerSystem {
 public:
  Admin admin = Admin::eFull;
  int64_t free = int64_t{1} << 40;
  ZTResultCode service = ZTStatus::eNo;
  ZTResultCode elevatedAnswer = ZTError::eNoError;
  uint32_t elevatedExit = 0;
  std::vector<std::string> elevated;  // the parameters each elevated start got
  std::vector<std::string> handedToHelper;
  std::vector<std::string> started;  // the services startService was asked for
  int32_t sleeps = 0;

  Admin adminState() override { return admin; }
  ZTResult freeSpace(const ZTString&, int64_t& bytes) override {
    bytes = free;
    return ZTError::eNoError;
  }
  // When set, answers in place of `service` (a service that stops once removed).
  std::function<ZTResultCode()> serviceState;
  ZTResult serviceRunning(const ZTString&) override { return serviceState ? serviceState() : service; }
  ZTResult startService(const ZTString& name) override {
    started.push_back(narrow(name));
    return ZTError::eNoError;
  }
  bool rebootRequiredToRunAsService() override { return false; }
  ZTResult runElevated(const ZTString&, const ZTString& parameters, uint32_t& exitCode) override {
    elevated.push_back(narrow(parameters));
    exitCode = elevatedExit;
    return elevatedAnswer;
  }
  void sleepMs(int32_t) override { ++sleeps; }
  void runInstallerElevated(const ZTString& arguments) override { handedToHelper.push_back(narrow(arguments)); }
};

class FakeProgress : public IProgressDialog {
 public:
  explicit FakeProgress(std::vector<int32_t>* positions) : positions_(positions) {}
  bool start() override { return true; }
  void close() override {}
  void setHeading(const ZTString&) override {}
  void setText(const ZTString&) override {}
  void setProgress(double fraction) override {
    const int32_t p = static_cast<int32_t>(fraction * 1000);
    if (p == position_) return;
    position_ = p;
    positions_->push_back(p);
  }
  int32_t position() const override { return position_; }
  void disableCancel() override {}

 private:
  std::vector<int32_t>* positions_;
  int32_t position_ = 0;
};

class FakeUi : public IInstallerUi {
 public:
  int32_t answer = kDialogYes;
  std::vector<int32_t> dialogs;
  std::vector<int32_t> positions;
  std::unique_ptr<IProgressDialog> makeProgress(int32_t, pal::Handle) override {
    return std::make_unique<FakeProgress>(&positions);
  }
  int32_t showMessage(int32_t dialogId, const ZTString&, const ZTString&) override {
    dialogs.push_back(dialogId);
    return answer;
  }
};

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "opt");
    std::filesystem::create_directories(root_ / "usr/lib");
    std::filesystem::create_directories(root_ / "dist");
    root_.write("dist/res.strings", "36599=Tessaly Ondrel Customer\n628=File %1 could not be installed in %2: %3\n");
  }

  std::unique_ptr<InstallerCustomer> make(const std::string& arguments,
                                          const char16_t* executable = u"C:\\dist\\tvq_installer_customer") {
    return std::make_unique<InstallerCustomer>(ZTString(ZTUTF8String(arguments.c_str())), ZTString(u"C:\\logs"),
                                               ZTString(executable), system_, ui_);
  }
  // Runs the chain from its first step.
  ZTResult runAll(InstallerCustomer& installer) { return installer.run(); }

  std::string read(const std::string& relative) const { return root_.exists(relative) ? root_.read(relative) : ""; }

  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
  std::shared_ptr<FakeSystem> system_ = std::make_shared<FakeSystem>();
  std::shared_ptr<FakeUi> ui_ = std::make_shared<FakeUi>();
};

}  // namespace installer_test
