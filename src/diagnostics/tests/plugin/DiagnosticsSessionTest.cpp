// The expert's and the customer's plug-ins on one in-memory session, over the real channels
// manager: the request travels on channel 32, the consent is given, the report comes back on 30.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "diagnostics/plugin/CDiagnosticsPlugin.h"
#include "diagnostics/records/DiagnosticsNotification.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "diagnostics/tests/inventory/FakeInventorySource.h"
#include "runtime/core/ZTMemReader.h"
#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

class Heard : public IDiagnosticsPluginListener {
 public:
  std::mutex mutex;
  std::vector<std::pair<std::string, ZTContainer>> events;
  // Runs on the listener's thread before an event is kept: lets a test hold one back.
  std::function<void(const std::string&)> beforeAdding;

  ZTResult add(const char* name, const ZTContainer& c = ZTContainer()) {
    if (beforeAdding) beforeAdding(name);
    std::lock_guard<std::mutex> lock(mutex);
    events.emplace_back(name, c);
    return ZTError::eNoError;
  }
  std::optional<ZTContainer> first(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [n, c] : events) {
      if (n == name) return c;
    }
    return std::nullopt;
  }
  ZTResult diagnosticsStartedEvent() override { return add("started"); }
  ZTResult diagnosticsStoppedEvent() override { return add("stopped"); }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t) override { return add("commands"); }
  ZTResult diagnosticsRequestedEvent(ZTContainer c) override { return add("requested", c); }
  ZTResult diagnosticsShowEvent(ZTContainer c) override { return add("show", c); }
  ZTResult diagnosticsPostedEvent(ZTContainer c) override { return add("posted", c); }
  ZTResult diagnosticsRemovedEvent(ZTContainer c) override { return add("removed", c); }
  ZTResult diagnosticsAvailableEvent(ZTContainer c) override { return add("available", c); }
  ZTResult diagnosticsFailedEvent(int32_t) override { return add("failed"); }
  ZTResult diagnosticsTooBigEvent(ZTContainer c) override { return add("toobig", c); }
};

TEST(DiagnosticsSessionTest, ExpertsRequestComesBackAsTheCustomersReport) {
  tvqtest::SysRoot root;
  channeltest::FakeNet net;
  net.setTime(1000);
  auto customerSession = std::make_shared<channeltest::FakeSession>(net, 1);
  auto expertSession = std::make_shared<channeltest::FakeSession>(net, 2);
  auto executor = std::make_shared<ZTDynamicThreadPool>(u"DiagSession", 1, 4, 30);
  auto source = std::make_shared<FakeInventorySource>();
  source->summaryFacts.osName = u"Debian <12> & \"friends\"";
  auto customerHeard = std::make_shared<Heard>();
  auto expertHeard = std::make_shared<Heard>();
  // Each listener has its own queue on the executor: nothing orders the customer's "show" before
  // the expert's "available". "show" is held back until the test has seen "available", the order
  // a loaded machine may give.
  auto sawAvailable = std::make_shared<std::atomic<bool>>(false);
  customerHeard->beforeAdding = [sawAvailable](const std::string& name) {
    if (name == "show") tvqtest::eventually([&] { return sawAvailable->load(); });
  };
  CDiagnosticsPlugin customer(source, executor);
  CDiagnosticsPlugin expert(std::make_shared<FakeInventorySource>(), executor);
  ASSERT_FALSE(customer.initialize(customerSession).isError());
  ASSERT_FALSE(expert.initialize(expertSession).isError());
  ASSERT_FALSE(customer.registerListener(customerHeard).isError());
  ASSERT_FALSE(expert.registerListener(expertHeard).isError());
  ASSERT_FALSE(customer.connect(0, 55, CDiagnosticsPlugin::kServerRole).isError());
  ASSERT_FALSE(expert.connect(1, 55, CDiagnosticsPlugin::kClientRole).isError());

  ZTContainer request;
  request.setString(u"ExpertName", u"Eve");
  request.setInt32(u"ExpertID", 9);
  request.setStringArray(u"DiagnosticsCategories", {u"System Summary"});
  request.setContainerArray(u"CustomDiagnostics", std::vector<ZTContainer>{});
  net.setTime(2000);
  ASSERT_FALSE(expert.collectDiagnostics(request).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return customerHeard->first("requested").has_value(); }));
  ASSERT_FALSE(customer.processExpertRequest(0, u"ReqGatherAndSend").isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return expertHeard->first("available").has_value(); }));
  sawAvailable->store(true);
  ASSERT_TRUE(tvqtest::eventually([&] { return customerHeard->first("show").has_value(); }));

  const ZTContainer shown = *customerHeard->first("show");
  const ZTMemBlock raw = CRemoteDiagnosticsRawData::getData(shown);
  ZTMemReader reader(&raw);
  ZTString sent;
  ASSERT_FALSE(reader.readString(sent).isError());
  const ZTContainer available = *expertHeard->first("available");
  const std::u16string arrived = diagtest::units(CRemoteDiagnosticsData::getData(available));
  EXPECT_EQ(arrived, diagtest::u16(sent));
  EXPECT_NE(arrived.find(u"Debian &lt;12&gt; &amp; &quot;friends&quot;"), std::u16string::npos);
  ZTString name;
  available.getString(u"ExpertName", name);
  EXPECT_EQ(diagtest::u16(name), u"Eve");
  EXPECT_EQ(diagtest::xmllintComplaint(arrived), "");
}

}  // namespace
