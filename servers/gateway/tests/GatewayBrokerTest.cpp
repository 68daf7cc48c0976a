// The broker on the gateway stand-in against the launcher's broker client: every method the
// launcher sends reaches the stand-in's handlers as an rpc request message, the members the
// stand-in read are the ones the broker's catalogue lists, and the reply the launcher parsed is
// the stand-in's table row; the login runs on the stand-in's SRP server.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "../GatewayBroker.h"
#include "GatewayWireLink.h"
#include "../GatewayHandlers.h"
#include "ipc/session/rpc/RpcApiObjects.h"
#include "ipc/session/rpc/RpcManagerIpc.h"
#include "launcher/action/CAction.h"
#include "launcher/auth/UserAuthenticator.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/broker/CConnectionManager.h"
#include "launcher/matchmaking/CMatchMakingManager.h"
#include "launcher/storage/Preferences.h"
#include "launcher/update/UpdateThread.h"
#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTNarrowString.h"
#include "session/rpc/RpcAgentServices.h"
#include "session/rpc/RpcConvert.h"
#include "session/rpc/RpcManager.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace sr = comm::session::rpc;

// The launcher's RPC manager client, delivering each call to the stand-in's handlers.
class HandlersRpcManager final : public IRpcManager {
 public:
  explicit HandlersRpcManager(standin::GatewayScript script) : handlers_(std::move(script)) {}
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult configure(const ZTString&, const ZTString&, const ZTString&, int32_t, int32_t, bool) override {
    return ZTError::eNoError;
  }
  ZTResult getRpcNeighbor(std::shared_ptr<comm::rpcapi::IRpcNeighbor>&) override { return ZTError::eNotFound; }
  ZTResult shutdown() override { return ZTError::eNoError; }
  ZTResult doRpc(int32_t, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 const ZTMemBlockPtr&, int32_t timeoutMs, int32_t, int32_t, ZTContainer& result,
                 ZTMemBlockPtr& binaryResult) override {
    return call(service, method, params, timeoutMs, result, binaryResult);
  }
  ZTResult doRpc(int32_t, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 int32_t timeoutMs, int32_t, int32_t, ZTContainer& result, ZTMemBlockPtr& binaryResult) override {
    return call(service, method, params, timeoutMs, result, binaryResult);
  }
  ZTResult getCurrentStatus(int32_t& status) override {
    status = 4;
    return ZTError::eNoError;
  }
  ZTResult getStableStatus(int32_t& status) override { return getCurrentStatus(status); }
  ZTResult newRdlContext(int32_t, bool, const ZTString&) override { return ZTError::eNoError; }
  ZTResult deleteRdlContext(int32_t) override { return ZTError::eNoError; }
  ZTResult setRdlContextSuffix(int32_t, const ZTString&) override { return ZTError::eNoError; }

 private:
  ZTResult call(const ZTString& service, const ZTString& method, const ZTContainer& params, int32_t timeoutMs,
                ZTContainer& result, ZTMemBlockPtr& binaryResult) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<sr::RpcRequestMessage> request;
    const sr::RpcCallRequest call(service, method, params, nullptr, timeoutMs / 1000, 0, 0);
    ZTResult r = sr::toRequestMessage(++id_, call, 1, request);
    if (r.isError()) return r;
    auto message = handlers_.answer("launcher", *request);
    if (!message) return ZTError::eTimeout;
    std::shared_ptr<sr::RpcCallResponse> response;
    r = sr::toCallResponse(*message, response);
    if (r.isError()) return r;
    if (response->errorStatus().getCode() != 8000) return response->errorStatus();
    binaryResult = response->binary();
    ZTContainer body;
    response->getResultParams(body);
    body.getContainer(u"params", result);
    return response->result();
  }

  std::mutex mutex_;
  standin::GatewayHandlers handlers_;
  int32_t id_ = 0;
};

class Listener : public IBrokerTaskListener {
 public:
  void brokerTaskResponseEvent(const ZTString& method, const ZTContainer& reply) override { done(reply, 2000); }
  void brokerTaskFailedEvent(const ZTString&, const ZTResult& result, const ZTContainer& reply) override {
    done(reply, result.getCode());
  }
  void updateCheckResponseEvent(const ZTString&, const ZTContainer& reply, const std::shared_ptr<void>&) override {
    done(reply, 2000);
  }
  void done(const ZTContainer& reply, int32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    last = reply;
    lastCode = code;
    ++heard;
  }
  std::mutex mutex;
  ZTContainer last;
  int32_t lastCode = 0;
  std::atomic<int> heard{0};
};

// The catalogue's members, with the version or machine group as this machine fills it, sorted.
std::string expected(const std::string& listed, bool versionGroup, bool machineGroup) {
  std::set<std::string> names;
  size_t at = 0;
  while (at < listed.size()) {
    const size_t comma = listed.find(',', at);
    names.insert(listed.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    at = comma == std::string::npos ? listed.size() : comma + 1;
  }
  ZTContainer group;
  if (versionGroup) BrokerInterface::addVersionParams(group);
  if (machineGroup) BrokerInterface::addMachineParams(group);
  std::vector<ZTString> more;
  group.getMemberNames(more);
  for (const ZTString& n : more) names.insert(ZTUTF8String(n).data());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

std::string xmlOf(const ZTContainer& c) {
  ZTString xml;
  c.toXML(xml);
  return ZTUTF8String(xml).data();
}

class GatewayBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::GatewayScript script;
    script.record = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back(line);
    };
    script.broker.status = status_;
    script.broker.batKey = batKey_;
    script.broker.lockoutMinutes = lockoutMinutes_;
    script.broker.mcastPort = mcastPort_;
    CConnectionManager::setRpcManager(std::make_shared<HandlersRpcManager>(script));
  }
  void TearDown() override { CConnectionManager::setRpcManager(nullptr); }
  // The request lines the stand-in recorded, in order.
  virtual std::vector<std::string> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  std::string lastRecord() {
    const std::vector<std::string> all = records();
    return all.empty() ? "" : all.back();
  }
  // Runs a task and answers the reply its listener heard.
  ZTContainer runTask(const BrokerMethods::Task& task, int32_t& code) {
    const int before = listener_.heard;
    broker_.addTask(task);
    EXPECT_TRUE(tvqtest::eventually([&] { return listener_.heard > before; }));
    std::lock_guard<std::mutex> lock(listener_.mutex);
    code = listener_.lastCode;
    return listener_.last;
  }
  void checkTaskRows();
  void checkUpdateDownload();
  void checkCompanies(const ZTContainer& reply, const std::vector<std::string>& counted);
  void checkBlockingRows();
  void checkGetFile();
  void checkLogin();

  std::map<std::string, int32_t> status_;
  bool batKey_ = true;
  int32_t lockoutMinutes_ = 10;
  int32_t mcastPort_ = 0;
  std::mutex mutex_;
  std::vector<std::string> records_;
  Listener listener_;
  BrokerInterface broker_;
};

void GatewayBrokerTest::checkTaskRows() {
  using namespace BrokerMethods;
  struct Row {
    const char* method;
    std::function<Task()> task;
    std::string members;  // as the catalogue lists them, sorted; the groups as this machine fills them
  };
  BrokerMethods::SetupRequest login;
  login.bat = u"bat";
  const Row rows[] = {
      {"getRDLAddr", [&] { return getRDLAddr(&listener_); }, ""},
      {"getLogOptions", [&] { return getLogOptions(&listener_); }, ""},
      {"getProbeSched", [&] { return getProbeSched(u"m", &listener_); }, "MachineId"},
      {"authenticateHost", [&] { return authenticateHost(1, u"s", &listener_); }, "MachineKey,MachineSecret"},
      {"getExpertInfo", [&] { return getExpertInfo(1, u"s", &listener_); }, "MachineKey,MachineSecret"},
      {"getUnattendedSessionRequest", [&] { return getUnattendedSessionRequest(u"h", 2, &listener_); },
       "ExpertKey,HAT"},
      {"acceptConnection", [&] { return acceptConnection(u"h", 0, 2, true, &listener_); },
       "Accepted,Build,ExpertKey,HAT,RejectReason"},
      {"pollForSessionJoin", [&] { return pollForSessionJoin(u"h", 2, &listener_); }, "ExpertKey,HAT"},
      {"getVersionInfo", [&] { return getVersionInfo(311, &listener_); }, "Build"},
      {"setup", [&] { return setup(login, &listener_); },
       "BAT,Blocked,InSession,Nickname,ReplaceNickname,SoftLockout,UUID"},
      {"updateCustomerKey", [&] { return updateCustomerKey(u"s", 1, u"AB", &listener_); },
       "CustomerKey,MachineKey,MachineSecret"},
      {"unentitleExpert", [&] { return unentitleExpert(UnentitleRequest{}, &listener_); },
       "ExpertKey,HAT,MachineKey,MachineSecret,UnentitleReason,Unregister"},
      {"getCompanies", [&] { return getCompanies(u"b", &listener_); }, "BAT"},
      {"bind", [&] { return bind(u"t", u"d", &listener_); }, "PresenceDomain,PresenceToken"},
      {"unbind", [&] { return unbind(u"d", &listener_); }, "PresenceDomain"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    const size_t before = records().size();
    int32_t code = 0;
    ZTContainer reply = runTask(row.task(), code);
    EXPECT_EQ(code, 2000);
    const std::vector<std::string> lines = records();
    ASSERT_GT(lines.size(), before);
    const std::string prefix = std::string("broker ") + row.method + " ";
    ASSERT_EQ(lines[before].rfind(prefix, 0), 0u) << lines[before];
    const std::string members = lines[before].substr(prefix.size());
    const std::string method = row.method;
    EXPECT_EQ(members, expected(row.members, method == "getLogOptions", method == "setup"));
    if (method == "getCompanies") {
      checkCompanies(reply, std::vector<std::string>(lines.begin() + static_cast<long>(before) + 1, lines.end()));
      continue;
    }
    EXPECT_EQ(lines.size(), before + 1);
    if (method != "getProbeSched") {
      EXPECT_EQ(xmlOf(reply), xmlOf(standin::GatewayBroker::tableReply(row.method)));
    }
  }
}

// The companies task asks for each company's machine count: the stand-in read one getMachineCount
// per company of its getCompanies row, and the launcher's reply is that row with each company's
// "Count" the getMachineCount row's for that company.
void GatewayBrokerTest::checkCompanies(const ZTContainer& reply, const std::vector<std::string>& counted) {
  std::vector<ZTContainer> companies;
  ASSERT_FALSE(standin::GatewayBroker::tableReply("getCompanies").getContainerArray(u"Companies", companies).isError());
  ASSERT_EQ(counted.size(), companies.size());
  for (const std::string& line : counted) EXPECT_EQ(line, "broker getMachineCount BAT,CompanyContext");
  for (ZTContainer& company : companies) {
    ZTString key;
    company.getString(u"CompanyKey", key);
    ZTContainer request;
    request.setString(u"CompanyContext", key);
    int32_t count = 0;
    standin::GatewayBroker::tableReply("getMachineCount", request).getInt32(u"Count", count);
    company.setInt32(u"Count", count);
  }
  ZTContainer want;
  want.setContainerArray(u"Companies", companies);
  EXPECT_EQ(xmlOf(reply), xmlOf(want));
}

void GatewayBrokerTest::checkBlockingRows() {
  struct Row {
    const char* method;
    std::function<ZTResult(ZTContainer&)> call;
    std::string members;
    bool version, machine;
  };
  const Row rows[] = {
      {"getOptions", [](ZTContainer& r) { return BrokerInterface::getOptions(u"b", r); }, "BAT", true, false},
      {"getFileInfo", [](ZTContainer& r) { return BrokerInterface::getFileInfo(u"f", r); }, "FileName,Product", false,
       false},
      {"test", [](ZTContainer&) { return BrokerInterface::test(); }, "", false, false},
      {"setStatus", [](ZTContainer&) { return BrokerInterface::setStatus(u"h", true, false, false); },
       "Blocked,HAT,InSession,SoftLockout", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    ZTContainer reply;
    EXPECT_FALSE(row.call(reply).isError());
    EXPECT_EQ(lastRecord(), std::string("broker ") + row.method + " " + expected(row.members, row.version, row.machine));
    if (std::string(row.method) == "getFileInfo") {
      EXPECT_EQ(xmlOf(reply), xmlOf(standin::GatewayBroker::tableReply(row.method)));
    }
  }
  int32_t code = 0;
  ZTContainer join = runTask(BrokerMethods::joinMeeting(123, u"m", u"", u"C", &listener_), code);
  EXPECT_EQ(code, 2000);
  EXPECT_EQ(lastRecord(), "broker joinMeeting " + expected("CustomerName,MachineId,MeetingID,Origin,commProtocolVersion",
                                                          true, true));
  EXPECT_EQ(xmlOf(join), xmlOf(standin::GatewayBroker::tableReply("joinMeeting")));
  ZTContainer update = runTask(BrokerMethods::checkForUpdate(false, -1, nullptr, &listener_), code);
  EXPECT_EQ(lastRecord(), "broker checkForUpdate " + expected("IsAssistant,MachineKey", true, false));
  EXPECT_EQ(xmlOf(update), xmlOf(standin::GatewayBroker::tableReply("checkForUpdate")));
}

// getFile is answered in its byte form: the requested slice of the stand-in's one file, whose
// whole is the table row's "Data".
void GatewayBrokerTest::checkGetFile() {
  ZTMemBlock whole;
  ZTString wholeData;
  standin::GatewayBroker::tableReply("getFile").getString(u"Data", wholeData);
  ASSERT_FALSE(ZTBase64::decode(whole, wholeData).isError());
  const std::string file(reinterpret_cast<const char*>(whole.data()), whole.size());
  struct Row {
    int32_t offset, length;
    std::string data;
  };
  const Row rows[] = {{0, 4096, file}, {1, 3, file.substr(1, 3)}, {3, 10, file.substr(3)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset);
    ZTMemBlock data;
    data.assign("stale", 5);
    const ZTResult r = BrokerInterface::getFile(u"update.bin", row.offset, row.length, data);
    ASSERT_FALSE(r.isError()) << r.getCode() << " " << ZTUTF8String(r.getMessage()).data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), row.data);
    EXPECT_EQ(lastRecord(), "broker getFile FileName,Length,Offset,Product");
  }
}

void GatewayBrokerTest::checkLogin() {
  ZTContainer out;
  ASSERT_FALSE(BrokerInterface::authenticateUser(u"expert@example.org", u"stand-in-password", out).isError());
  ZTString bat;
  out.getString(u"BAT", bat);
  EXPECT_EQ(std::string(ZTUTF8String(bat).data()), "bat-from-stand-in");
  EXPECT_TRUE(BrokerInterface::authenticateUser(u"expert@example.org", u"wrong", out).isError());
}

// The self-update's download engine fetching the stand-in's large file through the broker: three
// 16,384-byte chunks, each asked for at its offset, the file whole and its checksum matched.
class DownloadOnly final : public UpdateThread {
 public:
  explicit DownloadOnly(ZTContainer record) : UpdateThread(u"DownloadOnly", brokerUpdateSource()), record_(std::move(record)) {}
  ZTResult run() override {
    int32_t size = 0;
    record_.getInt32(u"FileSize", size);
    result = downloadAll({record_}, size, 310, folder);
    return result;
  }
  ZTResult getDownloadFolders(ZTContainer& folders) override {
    folders.setString(u"LocalAppData", u"C:\\local\\");
    return ZTError::eNoError;
  }
  void downloadProgress(int32_t percent) override { progress.push_back(percent); }
  std::vector<int32_t> progress;
  ZTResult result = ZTError::eNotInitialized;
  ZTString folder;

 private:
  ZTContainer record_;
};

void GatewayBrokerTest::checkUpdateDownload() {
  tvqtest::SysRoot root;
  const std::string& bytes = standin::GatewayBroker::largeFile();
  root.write("expected.bin", bytes);
  ZTString checksum;
  ASSERT_FALSE(UpdateThread::md5OfFile(u"C:\\expected.bin", checksum).isError());
  ZTContainer record;
  record.setString(u"FileName", standin::GatewayBroker::kLargeFileName);
  record.setInt32(u"FileSize", static_cast<int32_t>(bytes.size()));
  // The broker's checksums come in upper case too.
  checksum.toUpper();
  record.setString(u"FileChecksum", checksum);
  const size_t before = records().size();
  DownloadOnly thread(record);
  ASSERT_FALSE(thread.start().isError());
  ASSERT_FALSE(thread.join(60000, true, false).isError());
  const ZTResult& r = thread.result;
  ASSERT_FALSE(r.isError()) << r.getCode() << " " << ZTUTF8String(r.getMessage()).data();
  EXPECT_EQ(std::string(ZTUTF8String(thread.folder).data()), "C:\\local\\tvq_update\\");
  EXPECT_EQ(root.read("local/tvq_update/tvq_large_310.bin"), bytes);
  EXPECT_EQ(thread.progress, (std::vector<int32_t>{40, 81, 100}));
  const std::vector<std::string> all = records();
  ASSERT_EQ(all.size(), before + 3);
  for (size_t i = before; i < all.size(); ++i) EXPECT_EQ(all[i], "broker getFile FileName,Length,Offset,Product");
}

TEST_F(GatewayBrokerTest, EveryMethodArrivesWithTheCataloguesMembersAndGetsItsTableRow) { checkTaskRows(); }
TEST_F(GatewayBrokerTest, TheSelfUpdateDownloadsALargeFileInChunks) { checkUpdateDownload(); }
TEST_F(GatewayBrokerTest, TheBlockingCallsAndTheJoinArriveAsListed) { checkBlockingRows(); }
TEST_F(GatewayBrokerTest, GetFileAnswersTheRequestedSliceAsBytes) { checkGetFile(); }
TEST_F(GatewayBrokerTest, TheLoginRunsOnTheStandInsSrpServer) { checkLogin(); }

// The setup's answer is the computer's stored credentials: the expert it entitled, whom the
// presence requests of the demo name (77), and the presence domain the host's authentication
// answers with, which the launcher binds to right after the setup.
TEST(GatewayBrokerSetupTest, TheSetupAnswersTheEntitledExpertAndThePresenceDomain) {
  const ZTContainer setup = standin::GatewayBroker::tableReply("setup");
  const ZTContainer host = standin::GatewayBroker::tableReply("authenticateHost");
  int64_t expert = 0;
  ASSERT_FALSE(setup.getInt64(u"ExpertKey", expert).isError());
  EXPECT_EQ(expert, 77);
  ZTString domain, hostDomain;
  ASSERT_FALSE(setup.getString(u"PresenceDomain", domain).isError());
  ASSERT_FALSE(host.getString(u"PresenceDomain", hostDomain).isError());
  EXPECT_EQ(domain, hostDomain);
}

// The same rows over 127.0.0.1 to the stand-in process, through the comm process's RPC manager
// and gateway link behind the launcher's connection manager: the members checked are the ones
// the stand-in read off the wire, as it wrote them to its record file.
class GatewayBrokerWireTest : public GatewayBrokerTest {
 protected:
  void SetUp() override {
    // The statuses and the key the fixture scripts reach the stand-in process as its options.
    std::vector<std::string> options;
    for (const auto& [method, code] : status_)
      options.insert(options.end(), {"--broker-status", method + "=" + std::to_string(code)});
    if (!batKey_) options.insert(options.end(), {"--bat-key", "no"});
    options.insert(options.end(), {"--lockout-minutes", std::to_string(lockoutMinutes_)});
    if (mcastPort_ > 0) options.insert(options.end(), {"--mcast-port", std::to_string(mcastPort_), "--mcast-server-id", "1"});
    ASSERT_TRUE(wire_.start(folder_.file("ready"), folder_.file("records"), options));
  }
  void TearDown() override { wire_.stop(); }
  std::vector<std::string> records() override {
    std::ifstream in(folder_.file("records"));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(line);
    return out;
  }

  tvqtest::TempFolder folder_{"tvq-gateway-broker"};
  gatewaytest::GatewayWireLink wire_;
};

TEST_F(GatewayBrokerWireTest, EveryMethodArrivesWithTheCataloguesMembersAndGetsItsTableRow) { checkTaskRows(); }
TEST_F(GatewayBrokerWireTest, TheSelfUpdateDownloadsALargeFileInChunks) { checkUpdateDownload(); }
TEST_F(GatewayBrokerWireTest, TheBlockingCallsAndTheJoinArriveAsListed) { checkBlockingRows(); }
TEST_F(GatewayBrokerWireTest, GetFileAnswersTheRequestedSliceAsBytes) { checkGetFile(); }
TEST_F(GatewayBrokerWireTest, TheLoginRunsOnTheStandInsSrpServer) { checkLogin(); }

// The scripted cases run on both roads: straight into the stand-in's handlers, and over
// 127.0.0.1 to the stand-in process through the comm side's RPC manager.
template <class Road>
class Scripted : public Road {
 protected:
  void SetUp() override {
    this->status_ = {{"joinMeeting", 7207}, {"finishBAT", 7402}};
    Road::SetUp();
  }
  void check() {
    int32_t code = 0;
    ZTContainer join = this->runTask(BrokerMethods::joinMeeting(987, u"m", u"", u"C", &this->listener_), code);
    EXPECT_EQ(code, 7207);
    int64_t meetingId = 0;
    int32_t build = 0;
    EXPECT_FALSE(join.getInt64(u"MeetingID", meetingId).isError());
    EXPECT_EQ(meetingId, 987);
    EXPECT_FALSE(join.getInt32(u"Build", build).isError());
    ZTContainer out;
    EXPECT_EQ(BrokerInterface::authenticateUser(u"expert@example.org", u"stand-in-password", out).getCode(), 7402);
    int32_t minutes = 0;
    EXPECT_FALSE(out.getInt32(u"MinutesLockedOutFor", minutes).isError());
    EXPECT_EQ(minutes, 10);
  }
};
using ScriptedGatewayBrokerTest = Scripted<GatewayBrokerTest>;
using ScriptedGatewayBrokerWireTest = Scripted<GatewayBrokerWireTest>;

TEST_F(ScriptedGatewayBrokerTest, ScriptedStatusesReachTheLauncher) { check(); }
TEST_F(ScriptedGatewayBrokerWireTest, ScriptedStatusesReachTheLauncher) { check(); }

// The lockout's length is the broker's own, and 10 minutes when the broker leaves it out.
template <class Road, int32_t Minutes>
class Lockout : public Road {
 protected:
  void SetUp() override {
    this->status_ = {{"finishBAT", 7402}};
    this->lockoutMinutes_ = Minutes;
    Road::SetUp();
  }
  void check(int32_t expected) {
    ZTContainer out;
    EXPECT_EQ(BrokerInterface::authenticateUser(u"expert@example.org", u"stand-in-password", out).getCode(), 7402);
    int32_t minutes = 0;
    EXPECT_FALSE(out.getInt32(u"MinutesLockedOutFor", minutes).isError());
    EXPECT_EQ(minutes, expected);
  }
};
using LongLockoutGatewayBrokerTest = Lockout<GatewayBrokerTest, 25>;
using LongLockoutGatewayBrokerWireTest = Lockout<GatewayBrokerWireTest, 25>;
using UntoldLockoutGatewayBrokerTest = Lockout<GatewayBrokerTest, -1>;
using UntoldLockoutGatewayBrokerWireTest = Lockout<GatewayBrokerWireTest, -1>;

// With a multicast server to send the customer to, the join's answer is what session control
// joins with: the session's secret and role, and comm parameters naming that server.
template <class Road>
class McastJoin : public Road {
 protected:
  void SetUp() override {
    this->mcastPort_ = 5938;
    Road::SetUp();
  }
  void check() {
    int32_t code = 0;
    ZTContainer join = this->runTask(BrokerMethods::joinMeeting(123, u"m", u"", u"C", &this->listener_), code);
    EXPECT_EQ(code, 2000);
    ZTMemBlock secret, token;
    EXPECT_FALSE(join.getMemBlock(u"SessionSecret", secret).isError());
    EXPECT_NE(secret.size(), 0u);
    EXPECT_FALSE(join.getMemBlock(u"RoleToken", token).isError());
    ZTString role;
    EXPECT_FALSE(join.getString(u"RoleId", role).isError());
    EXPECT_TRUE(role == u"attendee");
    // Typed as session control reads the session parameters.
    int32_t sessionToken = 0;
    int64_t amid = 0;
    EXPECT_FALSE(join.getInt32(u"SessionToken", sessionToken).isError());
    EXPECT_EQ(sessionToken, 730145);
    EXPECT_FALSE(join.getInt64(u"AMID", amid).isError());
    EXPECT_EQ(amid, 4711000001);
    ZTContainer comm, session;
    std::vector<ZTContainer> servers, addresses;
    std::vector<int32_t> ports;
    ASSERT_FALSE(join.getContainer(u"commParams", comm).isError());
    EXPECT_FALSE(comm.getContainer(u"sessionParams", session).isError());
    ASSERT_FALSE(comm.getContainerArray(u"mcsList", servers).isError());
    ASSERT_EQ(servers.size(), 1u);
    int32_t id = 0;
    EXPECT_FALSE(servers[0].getInt32(u"participantID", id).isError());
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(servers[0].getInt32Array(u"ports", ports).isError());
    EXPECT_EQ(ports, std::vector<int32_t>{5938});
    ASSERT_FALSE(servers[0].getContainerArray(u"ipIspList", addresses).isError());
    ASSERT_EQ(addresses.size(), 1u);
    ZTString ip;
    addresses[0].getString(u"ip", ip);
    EXPECT_TRUE(ip == u"127.0.0.1");
  }
};
using McastJoinGatewayBrokerTest = McastJoin<GatewayBrokerTest>;
using McastJoinGatewayBrokerWireTest = McastJoin<GatewayBrokerWireTest>;

TEST_F(McastJoinGatewayBrokerTest, TheJoinNamesTheMulticastServer) { check(); }
TEST_F(McastJoinGatewayBrokerWireTest, TheJoinNamesTheMulticastServer) { check(); }

TEST_F(LongLockoutGatewayBrokerTest, TheBrokersLockoutLengthIsReported) { check(25); }
TEST_F(LongLockoutGatewayBrokerWireTest, TheBrokersLockoutLengthIsReported) { check(25); }
TEST_F(UntoldLockoutGatewayBrokerTest, AnUntoldLockoutLastsTenMinutes) { check(10); }
TEST_F(UntoldLockoutGatewayBrokerWireTest, AnUntoldLockoutLastsTenMinutes) { check(10); }

// Matchmaking against the stand-in's broker: a join that the broker answers "another build"
// fetches that build's version information, and a host the broker no longer serves has its
// unattended support removed, on both roads.
template <class Road>
class ScriptedFlows : public Road {
 protected:
  void SetUp() override {
    this->status_ = {{"joinMeeting", 7207}, {"authenticateHost", 7101}};
    Road::SetUp();
  }
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (const std::string& line : this->records())
      if (line.rfind("broker ", 0) == 0) out.push_back(line.substr(7, line.find(' ', 7) - 7));
    return out;
  }
  void checkWrongBuild() {
    auto action = std::make_shared<CAction>();
    action->setAction(CAction::eJoin);
    action->setMeetingID(987);
    launchertest::OutcomeRecorder outcomes;
    CMatchMakingManager manager(0);
    manager.setListener(&outcomes);
    ASSERT_FALSE(manager.setAction(action).isError());
    manager.performAction();
    EXPECT_EQ(methods(), (std::vector<std::string>{"joinMeeting", "getVersionInfo"}));
    ASSERT_EQ(outcomes.summary(), u"wrongBuild, actionEnded 2");
    int32_t build = 0;
    int64_t meetingId = 0;
    outcomes.outcomes()[0].payload.getInt32(u"Build", build);
    outcomes.outcomes()[0].payload.getInt64(u"MeetingID", meetingId);
    EXPECT_EQ(build, 311);
    EXPECT_EQ(meetingId, 987);
  }
  void checkRemoval() {
    Preferences::setMachineKey(77);
    Preferences::setMachineSecret(u"secret");
    Preferences::setExpertEmail(u"expert@example.org");
    Preferences::setExpertName(u"Expert");
    Preferences::setExpertKey(55);
    Preferences::setAccess(true);
    auto action = std::make_shared<CAction>();
    action->setAction(CAction::eAuthenticateHost);
    action->params().setString(u"HAT", u"hat-from-stand-in");
    launchertest::OutcomeRecorder outcomes;
    CMatchMakingManager manager(9);
    manager.setListener(&outcomes);
    ASSERT_FALSE(manager.setAction(action).isError());
    manager.performAction();
    EXPECT_EQ(methods(), (std::vector<std::string>{"authenticateHost", "unentitleExpert"}));
    EXPECT_EQ(outcomes.summary(), u"unattendedSetup, unattendedRemoved, actionEnded 11");
    EXPECT_FALSE(Preferences::hasUnattendedSetup());
  }
  tvqtest::SysRoot root_;
};
using ScriptedFlowsGatewayTest = ScriptedFlows<GatewayBrokerTest>;
using ScriptedFlowsGatewayWireTest = ScriptedFlows<GatewayBrokerWireTest>;

TEST_F(ScriptedFlowsGatewayTest, AWrongBuildFetchesTheVersionInformation) { checkWrongBuild(); }
TEST_F(ScriptedFlowsGatewayWireTest, AWrongBuildFetchesTheVersionInformation) { checkWrongBuild(); }
TEST_F(ScriptedFlowsGatewayTest, AHostNoLongerServedLosesUnattendedSupport) { checkRemoval(); }
TEST_F(ScriptedFlowsGatewayWireTest, AHostNoLongerServedLosesUnattendedSupport) { checkRemoval(); }

template <class Road>
class NoKey : public Road {
 protected:
  void SetUp() override {
    this->batKey_ = false;
    Road::SetUp();
  }
  void check() {
    ZTContainer out;
    const ZTResult r = BrokerInterface::authenticateUser(u"expert@example.org", u"stand-in-password", out);
    EXPECT_EQ(r.getCode(), ZTError::eUnexpected);
    // The login stops after createBAT: initBAT is never sent.
    EXPECT_EQ(this->lastRecord().rfind("broker createBAT ", 0), 0u) << this->lastRecord();
  }
};
using NoKeyGatewayBrokerTest = NoKey<GatewayBrokerTest>;
using NoKeyGatewayBrokerWireTest = NoKey<GatewayBrokerWireTest>;

TEST_F(NoKeyGatewayBrokerTest, ACreateReplyWithoutItsKeyEndsTheLogin) { check(); }
TEST_F(NoKeyGatewayBrokerWireTest, ACreateReplyWithoutItsKeyEndsTheLogin) { check(); }

// The stand-in refusing a stored login (7401) makes the launcher forget it and its ticket; the
// same refusal of a typed login keeps both.
template <class Road>
class RefusedLogin : public Road {
 protected:
  void SetUp() override {
    this->status_ = {{"initBAT", 7401}};
    Road::SetUp();
    UserAuthenticator::saveStoredLogin(u"expert@example.org", u"stand-in-password");
    UserAuthenticator::setBAT(u"older");
  }
  void TearDown() override {
    UserAuthenticator::setBAT(u"");
    Road::TearDown();
  }
  static bool stored() {
    ZTString email, password;
    return !UserAuthenticator::loadStoredLogin(email, password).isError();
  }
  void checkStored() {
    ASSERT_TRUE(stored());
    ZTContainer reply;
    const ZTResult r = auth_.authenticateWithStoredCredentials(reply);
    EXPECT_EQ(r.getCode(), 7401);
    const std::string message = ZTUTF8String(r.getMessage()).data();
    EXPECT_NE(message.find("BAT & Credentials cleared"), std::string::npos) << message;
    EXPECT_FALSE(UserAuthenticator::hasBAT());
    EXPECT_FALSE(stored());
  }
  void checkTyped() {
    ZTContainer reply;
    EXPECT_EQ(auth_.authenticateUser(u"expert@example.org", u"stand-in-password", true, 0, reply).getCode(), 7401);
    EXPECT_TRUE(UserAuthenticator::hasBAT());
    EXPECT_TRUE(stored());
  }
  tvqtest::SysRoot root_;
  UserAuthenticator auth_;
};
using RefusedLoginGatewayBrokerTest = RefusedLogin<GatewayBrokerTest>;
using RefusedLoginGatewayBrokerWireTest = RefusedLogin<GatewayBrokerWireTest>;

TEST_F(RefusedLoginGatewayBrokerTest, ARefusedStoredLoginIsForgotten) { checkStored(); }
TEST_F(RefusedLoginGatewayBrokerTest, ARefusedTypedLoginForgetsNothing) { checkTyped(); }
TEST_F(RefusedLoginGatewayBrokerWireTest, ARefusedStoredLoginIsForgotten) { checkStored(); }
TEST_F(RefusedLoginGatewayBrokerWireTest, ARefusedTypedLoginForgetsNothing) { checkTyped(); }

// The stand-in process refuses a broker script it cannot read rather than answer unscripted.
TEST(GatewayBrokerOptionsTest, AnUnreadableBrokerScriptIsRefused) {
  const std::vector<std::vector<std::string>> rejected = {
      {"--broker-status", "finishBAT"},        {"--broker-status", "=7402"},  {"--broker-status", "finishBAT="},
      {"--broker-status", "finishBAT=74x02"}, {"--bat-key", "maybe"},        {"--lockout-minutes", "ten"},
  };
  for (const auto& args : rejected) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const tvqtest::ChildRun run = tvqtest::runCollectingErrors(TVQ_E2E_GATEWAY, args, 30);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 2) << run.errorOutput;
  }
}

}  // namespace
