// The clipboard and monitoring bindings between two processes: this process plays session control
// and the launcher with their listeners, the child (CustomerIpcChild) serves the plug-ins' fakes.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/customer/tests/CustomerFeatureFakes.h"
#include "testsupport/TvqEventually.h"

namespace {

using ipctest::narrow;

class FeatureTwoProcessTest : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_CUSTOMER_CHILD; }
};

class ClipboardListener final : public CRemotableObject<IClipboardListener> {
 public:
  ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) override {
    ZTString text;
    data.getString(u"Text", text);
    return ZTResult(ZTError::eNoError, u"heard %s", text.c_str());
  }
};

class MonitoringListener final : public CRemotableObject<IMonitoringListener> {
 public:
  ZTResult dataCollectionCompleteEvent(const ZTContainer& result) override { return heard(u"complete", result); }
  ZTResult dataCollectionFailedEvent(const ZTContainer& result) override { return heard(u"failed", result); }
  std::string last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  ZTResult heard(const char16_t* what, const ZTContainer& result) {
    int32_t id = 0;
    result.getInt32(u"Id", id);
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = narrow(what) + " " + std::to_string(id);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::string last_;
};

TEST_F(FeatureTwoProcessTest, TheClipboardTakesSharedTextAndItsListenerHearsNewLocalData) {
  auto clipboard = service<IClipboard>(ClipboardIpc::kInterfaceId);
  ASSERT_TRUE(clipboard && clipboard->isProxy());
  EXPECT_EQ(narrow(clipboard->initialize(true)), "on");
  EXPECT_EQ(narrow(clipboard->initialize(false)), "off");
  auto listener = std::make_shared<ClipboardListener>();
  ASSERT_EQ(clipboard->registerListener(listener).getCode(), ZTError::eNoError);
  ZTContainer data;
  data.setString(u"Text", u"caf\u00e9 \U0001F600");
  ASSERT_EQ(clipboard->setClipboardData(data).getCode(), ZTError::eNoError);
  const ZTResult heard = clipboard->clearClipboard();
  EXPECT_EQ(heard.getCode(), ZTError::eNoError);
  EXPECT_EQ(std::u16string(heard.getMessage()), u"heard caf\u00e9 \U0001F600");
  EXPECT_EQ(clipboard->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(clipboard->unregisterListener(listener).getCode(), ZTCCLError::eNotRetained);
}

TEST_F(FeatureTwoProcessTest, CollectDataAnswersAtOnceAndTheOutcomeEventFollows) {
  auto monitoring = service<IMonitoring>(MonitoringIpc::kInterfaceId);
  ASSERT_TRUE(monitoring && monitoring->isProxy());
  auto listener = std::make_shared<MonitoringListener>();
  ASSERT_EQ(monitoring->registerListener(listener).getCode(), ZTError::eNoError);
  ZTContainer params;
  params.setInt32(u"Id", 17);
  ASSERT_EQ(monitoring->collectData(params).getCode(), ZTError::eNoError);
  EXPECT_TRUE(tvqtest::eventually([&] { return listener->last() == "complete 17"; })) << listener->last();
  params.setBool(u"fail", true);
  params.setInt32(u"Id", 18);
  ASSERT_EQ(monitoring->collectData(params).getCode(), ZTError::eNoError);
  EXPECT_TRUE(tvqtest::eventually([&] { return listener->last() == "failed 18"; })) << listener->last();
  ASSERT_EQ(monitoring->unregisterListener(listener).getCode(), ZTError::eNoError);
}

}  // namespace
