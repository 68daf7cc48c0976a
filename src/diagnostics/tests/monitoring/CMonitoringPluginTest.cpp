#include "diagnostics/monitoring/CMonitoringPlugin.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "diagnostics/tests/inventory/FakeInventorySource.h"
#include "pal/files/PalFiles.h"
#include "runtime/core/ZTMemBlock.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using diagtest::u16;

class Events : public IMonitoringPluginListener {
 public:
  std::mutex mutex;
  int complete = 0;
  std::vector<int32_t> failures;
  ZTResult dataCollectionCompleteEvent(ZTContainer) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++complete;
    return ZTError::eNoError;
  }
  ZTResult dataCollectionFailedEvent(ZTContainer result) override {
    std::lock_guard<std::mutex> lock(mutex);
    int32_t code = 0;
    result.getInt32(u"Result", code);
    failures.push_back(code);
    return ZTError::eNoError;
  }
  int completed() {
    std::lock_guard<std::mutex> lock(mutex);
    return complete;
  }
  size_t failed() {
    std::lock_guard<std::mutex> lock(mutex);
    return failures.size();
  }
};

// Records what the upload got, answers a chosen code and can hold the worker until released.
class Upload : public RestInterface {
 public:
  std::mutex mutex;
  std::condition_variable released;
  bool hold = false;
  ZTResultCode answer = ZTError::eNoError;
  ZTString address;
  std::u16string report;
  std::vector<std::string> tempFilesDuringUpload;
  std::string tempFolder;

  ZTResult postBinary(const ZTString& to, const ZTMemBlock* data) override {
    std::unique_lock<std::mutex> lock(mutex);
    address = to;
    report = diagtest::units(*data);
    for (const auto& entry : std::filesystem::directory_iterator(tempFolder)) {
      tempFilesDuringUpload.push_back(entry.path().filename().string());
    }
    released.wait(lock, [&] { return !hold; });
    return answer;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    released.notify_all();
  }
};

CMonitoringControlParams params(bool token = true, bool url = true, const std::vector<ZTString>* categories = nullptr) {
  CMonitoringControlParams p;
  if (token) p.setApiToken(u"secret token");
  if (url) p.setPostUrl(u"https://upload.example/in");
  p.setUUID(u"u-1");
  static const std::vector<ZTString> kDefault{u"System Summary"};
  p.setCategories(categories ? *categories : kDefault);
  return p;
}

class CMonitoringPluginTest : public ::testing::Test {
 protected:
  tvqtest::SysRoot root;
  std::shared_ptr<ZTDynamicThreadPool> executor = std::make_shared<ZTDynamicThreadPool>(u"MonitorTest", 1, 4, 30);
  std::shared_ptr<FakeInventorySource> source = std::make_shared<FakeInventorySource>();
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::shared_ptr<Upload> upload = std::make_shared<Upload>();
  std::unique_ptr<CMonitoringPlugin> plugin = std::make_unique<CMonitoringPlugin>(source, executor);

  void SetUp() override {
    std::u16string folder;
    ASSERT_TRUE(pal::tempDirectory(folder));
    ASSERT_TRUE(pal::mapPath(folder, upload->tempFolder));
    plugin->setRestInterface(upload);
    ASSERT_FALSE(plugin->registerListener(events).isError());
  }
};

TEST_F(CMonitoringPluginTest, RefusesIncompleteRequests) {
  const std::vector<ZTString> none;
  ZTContainer withoutCategories = params();
  withoutCategories.removeMember(u"Categories");
  EXPECT_EQ(plugin->collectData(params(false)).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(plugin->collectData(params(true, false)).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(plugin->collectData(withoutCategories).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(plugin->collectData(params(true, true, &none)).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(plugin->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(plugin->registerListener(events).getCode(), ZTError::eExists);
}

TEST(CMonitoringAddressTest, JoinsItsParametersAndEncodesThem) {
  struct Case {
    const char16_t* url;
    bool compressed;
    const char16_t* address;
  };
  const Case cases[] = {
      {u"https://h/up", false, u"https://h/up?compressed=no&api_token=a%20b%26c&uuid=id%2f1"},
      {u"https://h/up?x=1", false, u"https://h/up?x=1&compressed=no&api_token=a%20b%26c&uuid=id%2f1"},
      {u"https://h/up", true, u"https://h/up?compressed=yes&api_token=a%20b%26c&uuid=id%2f1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u16(CMonitoringPlugin::uploadAddress(c.url, u"a b&c", u"id/1", c.compressed)), c.address);
  }
}

TEST_F(CMonitoringPluginTest, CollectsUploadsAndRemovesTheReportFile) {
  source->summaryFacts.osName = u"Linux";
  ASSERT_FALSE(plugin->collectData(params()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return events->completed() == 1; }));
  EXPECT_EQ(u16(upload->address), u"https://upload.example/in?compressed=no&api_token=secret%20token&uuid=u-1");
  EXPECT_NE(upload->report.find(u"ExpertName=\"Unknown\" ExpertID=\"Unknown\" SessionID=\"\""), std::u16string::npos);
  EXPECT_NE(upload->report.find(u"Linux"), std::u16string::npos);
  ASSERT_EQ(upload->tempFilesDuringUpload.size(), 1u);
  const std::string file = upload->tempFolder + "/" + upload->tempFilesDuringUpload[0];
  EXPECT_EQ(upload->tempFilesDuringUpload[0].rfind("Diagnostics_", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CMonitoringPluginTest, SecondRequestIsRefusedWhileOneRunsAndFailuresAreReported) {
  upload->hold = true;
  upload->answer = ZTError::eIOError;
  ASSERT_FALSE(plugin->collectData(params()).isError());
  EXPECT_EQ(plugin->collectData(params()).getCode(), ZTError::eTooMany);
  upload->release();
  ASSERT_TRUE(tvqtest::eventually([&] { return events->failed() == 1; }));
  EXPECT_EQ(events->failures[0], ZTError::eIOError);
  ASSERT_TRUE(tvqtest::eventually([&] { return !plugin->collectData(params()).isError(); }));
  ASSERT_TRUE(tvqtest::eventually([&] { return events->failed() == 2; }));
}

TEST(RestInterfaceTest, AcceptsAnyDataAndRefusesNone) {
  RestInterface rest;
  const ZTMemBlock data("x", 1);
  EXPECT_FALSE(rest.postBinary(u"https://h", &data).isError());
  EXPECT_EQ(rest.postBinary(u"https://h", nullptr).getCode(), ZTError::eBadParameter);
}

}  // namespace
