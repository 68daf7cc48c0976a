#include "diagnostics/plugin/CDiagnosticsPlugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "diagnostics/channels/Compressor.h"
#include "diagnostics/records/DiagnosticsNotification.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "diagnostics/tests/channels/FakeChannels.h"
#include "diagnostics/tests/inventory/FakeInventorySource.h"
#include "pal/files/PalFiles.h"
#include "processes/payload/ZttlHelpers.h"
#include "runtime/core/ZTMemWriter.h"
#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using diagtest::u16;

// The channels of the plug-in under test: one manager per test, handed out at initialize.
std::shared_ptr<FakeChannelsManager> gManager;

ZTResult fakeManager(const std::shared_ptr<comm::mcapi::IMSession>&, std::shared_ptr<IChannelsManager>& out) {
  out = gManager;
  return ZTError::eNoError;
}

class Recorder : public IDiagnosticsPluginListener {
 public:
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<ZTContainer> payloads;

  size_t count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<size_t>(std::count(events.begin(), events.end(), name));
  }
  ZTContainer last(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = events.size(); i-- > 0;) {
      if (events[i] == name) return payloads[i];
    }
    return ZTContainer();
  }
  ZTResult add(const std::string& name, const ZTContainer& payload = ZTContainer()) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(name);
    payloads.push_back(payload);
    return ZTError::eNoError;
  }
  ZTResult diagnosticsStartedEvent() override { return add("started"); }
  ZTResult diagnosticsStoppedEvent() override { return add("stopped"); }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t) override { return add("commands"); }
  ZTResult diagnosticsRequestedEvent(ZTContainer c) override { return add("requested", c); }
  ZTResult diagnosticsShowEvent(ZTContainer c) override { return add("show", c); }
  ZTResult diagnosticsPostedEvent(ZTContainer c) override { return add("posted", c); }
  ZTResult diagnosticsRemovedEvent(ZTContainer c) override { return add("removed", c); }
  ZTResult diagnosticsAvailableEvent(ZTContainer c) override { return add("available", c); }
  ZTResult diagnosticsFailedEvent(int32_t id) override {
    ZTContainer c;
    c.setInt32(u"id", id);
    return add("failed", c);
  }
  ZTResult diagnosticsTooBigEvent(ZTContainer c) override { return add("toobig", c); }
};

ZTContainer request(const char16_t* expert, bool complete = true) {
  ZTContainer r;
  r.setString(u"ExpertName", expert);
  r.setInt32(u"ExpertID", 12);
  r.setStringArray(u"DiagnosticsCategories", {u"Processes"});
  if (complete) r.setContainerArray(u"CustomDiagnostics", std::vector<ZTContainer>{});
  return r;
}

class CDiagnosticsPluginTest : public ::testing::Test {
 protected:
  tvqtest::SysRoot root;
  channeltest::FakeNet net;
  std::shared_ptr<channeltest::FakeSession> session = std::make_shared<channeltest::FakeSession>(net, 1);
  std::shared_ptr<ZTDynamicThreadPool> executor = std::make_shared<ZTDynamicThreadPool>(u"DiagTest", 1, 4, 30);
  std::shared_ptr<FakeInventorySource> source = std::make_shared<FakeInventorySource>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::unique_ptr<CDiagnosticsPlugin> plugin;

  void SetUp() override {
    gManager = std::make_shared<FakeChannelsManager>();
    source->processList = {{1, u"/sbin/init", 0}, {2, u"/opt/\U0001F600/app", 0}};
    plugin = std::make_unique<CDiagnosticsPlugin>(source, executor, &fakeManager);
  }
  void TearDown() override {
    plugin.reset();
    gManager.reset();
  }
  void serve() {
    ASSERT_FALSE(plugin->initialize(session).isError());
    ASSERT_FALSE(plugin->connect(0, 77, CDiagnosticsPlugin::kServerRole).isError());
  }
  void deliver(const ZTContainer& r) {
    PacketData packet;
    packet.setContainer(u"Content", r);
    gManager->readers.at(32)->listener->packetReceived(packet);
  }
};

TEST_F(CDiagnosticsPluginTest, OrderOfSetUp) {
  EXPECT_EQ(plugin->connect(0, 1, 1).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(plugin->collectDiagnostics(request(u"E")).getCode(), ZTError::eVerifyFailed);
  ASSERT_FALSE(plugin->initialize(session).isError());
  EXPECT_EQ(plugin->initialize(session).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(plugin->connect(0, 1, CDiagnosticsPlugin::kServerRole).isError());
  EXPECT_EQ(plugin->refreshCustomerId(3).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(plugin->collectDiagnostics(request(u"E")).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(plugin->processExpertRequest(0, u"ReqGatherAndSend").getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(plugin->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(plugin->registerListener(recorder).isError());
  EXPECT_EQ(plugin->registerListener(recorder).getCode(), ZTError::eExists);
}

// A session that cannot tell this participant's id.
class NoIdSession : public channeltest::FakeSession {
 public:
  using FakeSession::FakeSession;
  ZTResult getParticipantId(int32_t&) override { return ztErrorAt(ZTError::eNotInitialized, ZT_HERE); }
};

TEST_F(CDiagnosticsPluginTest, InitializeReadsTheLocalParticipantIdOrKeepsNothing) {
  EXPECT_EQ(plugin->initialize(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(plugin->initialize(std::make_shared<NoIdSession>(net, 5)).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(plugin->localParticipantId(), -1);
  EXPECT_EQ(plugin->connect(0, 1, CDiagnosticsPlugin::kServerRole).getCode(), ZTError::eVerifyFailed)
      << "the failed initialize kept the session";
  ASSERT_FALSE(plugin->initialize(session).isError()) << "the failed initialize made the channels manager";
  EXPECT_EQ(plugin->localParticipantId(), 1);
}

TEST_F(CDiagnosticsPluginTest, RequestWaitsForTheFirstListenerAndASecondIsDropped) {
  serve();
  net.time = 4242;
  deliver(request(u"First"));
  deliver(request(u"Second"));
  ASSERT_FALSE(plugin->registerListener(recorder).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("requested") == 1; }));
  const ZTContainer raised = recorder->last("requested");
  ZTString name;
  raised.getString(u"ExpertName", name);
  EXPECT_EQ(u16(name), u"First");
  EXPECT_EQ(CRemoteDiagnosticsCommands::getRequestTimeStamp(raised), 4242);
  auto second = std::make_shared<Recorder>();
  ASSERT_FALSE(plugin->registerListener(second).isError());
  EXPECT_EQ(second->count("requested"), 0u);
}

// An incomplete request is refused before the user is asked, so the next one is heard.
TEST_F(CDiagnosticsPluginTest, RefusalNeverLeavesThePluginPending) {
  serve();
  ASSERT_FALSE(plugin->registerListener(recorder).isError());
  EXPECT_EQ(plugin->requestReceived(request(u"Half", false)).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(plugin->processExpertRequest(0, u"ReqGatherAndSend").getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(plugin->requestReceived(request(u"Whole")).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("requested") == 1; }));
}

TEST_F(CDiagnosticsPluginTest, DeclineCollectsNothingAndConsentPublishes) {
  serve();
  ASSERT_FALSE(plugin->registerListener(recorder).isError());
  deliver(request(u"Ann"));
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("requested") == 1; }));
  EXPECT_FALSE(plugin->processExpertRequest(0, u"ReqRefuse").isError());
  EXPECT_EQ(plugin->processExpertRequest(0, u"ReqGatherAndSend").getCode(), ZTError::ePreconditionFailed);
  deliver(request(u"Ann"));
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("requested") == 2; }));
  ASSERT_FALSE(plugin->processExpertRequest(0, u"ReqGatherAndSend").isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("posted") == 1; }));
  EXPECT_EQ(recorder->count("show"), 1u);
  const auto& sent = gManager->writers.at(30)->sent;
  ASSERT_EQ(sent.size(), 1u);
  auto block = std::make_shared<ZTMemBlock>();
  sent[0].getMemBlock(kZttlValueMember, *block);
  ASSERT_FALSE(Compressor::uncompress(block).isError());
  EXPECT_EQ(*block, CRemoteDiagnosticsRawData::getData(recorder->last("show")));
  int32_t id = 0;
  recorder->last("posted").getInt32(u"ExpertID", id);
  EXPECT_EQ(id, 12);
}

TEST_F(CDiagnosticsPluginTest, TooBigReportGoesToASanitisedFile) {
  serve();
  ASSERT_FALSE(plugin->registerListener(recorder).isError());
  gManager->writers.at(30)->failWith = ZTError::eDiskFull;
  deliver(request(u"../../etc/x"));
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("requested") == 1; }));
  ASSERT_FALSE(plugin->processExpertRequest(0, u"ReqGatherAndSend").isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("toobig") == 1; }));
  ZTString path;
  recorder->last("toobig").getString(u"RDFilePath", path);
  EXPECT_NE(u16(path).find(u"Diagnostics_______etc_x.xml"), std::u16string::npos) << diagtest::utf8(path);
  std::string posix;
  ASSERT_TRUE(pal::mapPath(u16(path), posix));
  EXPECT_TRUE(std::filesystem::is_regular_file(posix));
  // The file is the report in standard UTF-8, a pair of surrogates as one character.
  EXPECT_TRUE(tvqtest::shellRun("xmllint --noout " + posix + " 2>/dev/null")) << posix;
  gManager->writers.at(30)->failWith = ZTError::eIOError;
  deliver(request(u"Bob"));
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("requested") == 2; }));
  ASSERT_FALSE(plugin->processExpertRequest(0, u"ReqGatherAndSend").isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("failed") == 1; }));
}

// A read channel that tells when its owner lets it go, and a manager that keeps none of them,
// so that the release is the plug-in's own.
class ReleasedReadChannel : public FakeReadChannel {
 public:
  ReleasedReadChannel(int32_t number, IReadChannelListener* listener, std::promise<void>& released)
      : FakeReadChannel(number, listener), released_(released) {}
  ~ReleasedReadChannel() override { released_.set_value(); }

 private:
  std::promise<void>& released_;
};

class ReleasingManager : public FakeChannelsManager {
 public:
  ZTResult createReadChannel(int32_t number, const std::set<int32_t>&, IReadChannelListener* listener,
                             std::shared_ptr<IReadChannel>& channel) override {
    listeners[number] = listener;
    channel = std::make_shared<ReleasedReadChannel>(number, listener, released);
    return ZTError::eNoError;
  }
  std::map<int32_t, IReadChannelListener*> listeners;
  std::promise<void> released;
};

// A session whose clock holds the request being received until the read channel was let go.
class HeldClockSession : public channeltest::FakeSession {
 public:
  using FakeSession::FakeSession;
  ZTResult getTime(int64_t& time) override {
    entered.set_value();
    resume.wait();
    return FakeSession::getTime(time);
  }
  std::promise<void> entered;
  std::shared_future<void> resume;
};

// A request still being handled when the plug-in goes is finished before any member goes: its
// event comes before the stopped event, and nothing crashes.
TEST_F(CDiagnosticsPluginTest, RequestInFlightFinishesBeforeThePluginGoes) {
  auto releasing = std::make_shared<ReleasingManager>();
  gManager = releasing;
  auto held = std::make_shared<HeldClockSession>(net, 1);
  held->resume = releasing->released.get_future().share();
  ASSERT_FALSE(plugin->initialize(held).isError());
  ASSERT_FALSE(plugin->connect(0, 77, CDiagnosticsPlugin::kServerRole).isError());
  ASSERT_FALSE(plugin->registerListener(recorder).isError());
  std::thread dispatcher([&] {
    PacketData packet;
    packet.setContainer(u"Content", request(u"Late"));
    releasing->listeners.at(32)->packetReceived(packet);
  });
  held->entered.get_future().wait();
  plugin.reset();
  dispatcher.join();
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("stopped") == 1; }));
  std::lock_guard<std::mutex> lock(recorder->mutex);
  ASSERT_FALSE(recorder->events.empty());
  EXPECT_EQ(recorder->events.back(), "stopped");
  EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "requested"), 1);
}

// The shared space of the session cannot be opened: initialize says so and keeps nothing.
TEST_F(CDiagnosticsPluginTest, InitializeReportsAChannelsManagerThatCannotBeMade) {
  const auto refused = [](const std::shared_ptr<comm::mcapi::IMSession>&, std::shared_ptr<IChannelsManager>&) -> ZTResult {
    return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  };
  plugin = std::make_unique<CDiagnosticsPlugin>(source, executor, +refused);
  EXPECT_EQ(plugin->initialize(session).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(plugin->localParticipantId(), -1);
  EXPECT_EQ(plugin->connect(0, 1, CDiagnosticsPlugin::kServerRole).getCode(), ZTError::eVerifyFailed);
}

TEST(CDiagnosticsPluginNameTest, TooBigFileNameKeepsToItsFolder) {
  struct Case {
    const char16_t* expert;
    const char16_t* file;
  };
  const Case cases[] = {
      {u"Ann Lee", u"T\\Diagnostics_Ann Lee.xml"},
      {u"..\\..\\x", u"T\\Diagnostics_" u"______x.xml"},
      {u"a/b:c*?", u"T\\Diagnostics_a_b_c__.xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(u16(CDiagnosticsPlugin::tooBigFileName(u"T", c.expert)), c.file);
  const std::u16string longName(300, u'n');
  EXPECT_EQ(CDiagnosticsPlugin::tooBigFileName(u"T\\", longName.c_str()).length(), 2 + 12 + 64 + 4);
}

TEST_F(CDiagnosticsPluginTest, ClientRaisesEachReportOnce) {
  ASSERT_FALSE(plugin->initialize(session).isError());
  ASSERT_FALSE(plugin->registerListener(recorder).isError());
  ASSERT_FALSE(plugin->connect(5, 77, CDiagnosticsPlugin::kClientRole).isError());
  ASSERT_FALSE(plugin->refreshCustomerId(6).isError());
  EXPECT_EQ(plugin->collectDiagnostics(request(u"E", false)).getCode(), ZTError::eUnexpected);
  ASSERT_FALSE(plugin->collectDiagnostics(request(u"E")).isError());
  EXPECT_EQ(gManager->writers.at(32)->sent.size(), 1u);
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  writer.writeString(u"<Diagnostics UniqueID=\"U-1\" ExpertName=\"Eve\" ExpertID=\"31x\" TimeGeneric=\"g\">");
  block->resize(writer.position());
  ASSERT_FALSE(plugin->reportReceived(block).isError());
  ASSERT_FALSE(plugin->reportReceived(block).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("available") == 1; }));
  const ZTContainer data = recorder->last("available");
  int32_t id = 0;
  data.getInt32(u"ExpertID", id);
  EXPECT_EQ(id, 31);
  EXPECT_EQ(CRemoteDiagnosticsData::getData(data).size() % 2, 0u);
  plugin.reset();
  ASSERT_TRUE(tvqtest::eventually([&] { return recorder->count("stopped") == 1; }));
  EXPECT_EQ(recorder->count("started"), 1u);
  EXPECT_EQ(recorder->count("available"), 1u);
}

}  // namespace
