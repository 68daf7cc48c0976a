// The broker machinery against a scripted broker: tasks in order on the one worker and their
// listeners, the blocking calls and their failures, the login exchange over the SRP server, and
// the redaction of secrets from logged containers.
#include "launcher/broker/BrokerInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "launcher/broker/BrokerLog.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/tests/LauncherTestSupport.h"
#include "launcher/tests/broker/BrokerSrpServer.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/threads/ZTThread.h"
#include "testsupport/TvqEventually.h"

namespace {

using launchertest::FakeBrokerScope;
using launchertest::same;

// Puts a scripted broker behind BrokerInterface and the tasks of BrokerMethods, then reads what
// was sent and what the listeners heard. Queued tasks are answered on the worker thread of a live
// BrokerInterface, so the tests wait for a count before they look, while the static calls block
// and return their result directly. RecordingListener therefore locks its list, and it turns each
// outcome into one string. The BrokerLogin fixture adds an SRP server that knows one password; the
// login tests and the last log test share it.
class RecordingListener : public IBrokerTaskListener {
 public:
  void brokerTaskResponseEvent(const ZTString& method, const ZTContainer& reply) override {
    std::lock_guard<std::mutex> lock(mutex_);
    heard.push_back(std::u16string(method.c_str()) + u":ok");
    last = reply;
  }
  void brokerTaskFailedEvent(const ZTString& method, const ZTResult& result, const ZTContainer& reply) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A bind that fails with 7101 is kept as "bind:7101", so one comparison of the list checks
    // order and outcome together.
    heard.push_back(std::u16string(method.c_str()) + u":" + std::u16string(ZTString(result.getCode(), 10).c_str()));
    // The reply of a failed call matters too: the wrong-build test reads the meeting key from it.
    last = reply;
  }
  // Polled from the test thread while the worker appends, hence the lock. The tests read the list
  // itself without it, but only after the expected number of answers has arrived.
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard.size();
  }
  std::mutex mutex_;
  std::vector<std::u16string> heard;
  ZTContainer last;
};

ZTMemBlock bytesOf(const std::string& text) {
  return ZTMemBlock(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

TEST(BrokerInterfaceTest, TasksRunInOrderAndAClearedListenerHearsNothing) {
  FakeBrokerScope scope;
  // Holds the worker inside the first call until all four tasks are queued and one listener is
  // cleared, which makes the outcome independent of thread timing.
  std::atomic<bool> release{false};
  scope.broker->on(u"getRDLAddr", [&](const ZTContainer&, ZTContainer& reply, ZTMemBlock&) {
    while (!release) std::this_thread::yield();
    reply.setString(u"RDLIpList", u"127.0.0.1");
    return ZTResult(ZTError::eNoError);
  });
  scope.broker->on(u"bind", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(7101); });
  RecordingListener listener, dropped;
  {
    BrokerInterface broker;
    ASSERT_EQ(BrokerInterface::instance(), &broker);
    auto first = BrokerMethods::getRDLAddr(&listener);
    auto cleared = BrokerMethods::unbind(u"domain", &dropped);
    auto failing = BrokerMethods::bind(u"token", u"domain", &listener);
    auto last = BrokerMethods::getLogOptions(&listener);
    for (const auto& task : {first, cleared, failing, last}) ASSERT_FALSE(broker.addTask(task).isError());
    // The worker is still held in getRDLAddr, so unbind cannot have run yet. Clearing the listener
    // after the release would race with its answer.
    cleared->clearListener();
    release = true;
    // Three answers for four tasks, as unbind reports to nobody. getLogOptions is queued last, so
    // once it has been heard all four requests are on record.
    ASSERT_TRUE(tvqtest::eventually([&] { return listener.count() == 3; }));
    const auto methods = scope.broker->requests();
    ASSERT_EQ(methods.size(), 4u);
    EXPECT_EQ(methods[0].method, u"getRDLAddr");
    EXPECT_EQ(methods[1].method, u"unbind");  // still sent
    EXPECT_EQ(methods[2].method, u"bind");
    EXPECT_EQ(methods[3].method, u"getLogOptions");
    // A queued call goes out with these settings; getFile further down differs, being binary with
    // option2 at 0.
    EXPECT_EQ(methods[0].timeoutMs, 45000);
    EXPECT_EQ(methods[0].option1, 1);
    EXPECT_EQ(methods[0].option2, 2);
  }
  // The block has destroyed the broker object, and the instance pointer that named it inside the
  // block is null again.
  EXPECT_EQ(BrokerInterface::instance(), nullptr);
  EXPECT_EQ(listener.heard, (std::vector<std::u16string>{u"getRDLAddr:ok", u"bind:7101", u"getLogOptions:ok"}));
  EXPECT_TRUE(dropped.heard.empty());
}

TEST(BrokerInterfaceTest, JoinMeetingNamesTheSessionOnAWrongBuildAndNeedsAWorker) {
  FakeBrokerScope scope;
  scope.broker->on(u"joinMeeting", [](const ZTContainer&, ZTContainer& reply, ZTMemBlock&) {
    // The scripted reply holds a build but no meeting key, so the MeetingID read at the end must
    // have been added on the calling side.
    reply.setInt32(u"Build", 311);
    return ZTResult(7207);
  });
  RecordingListener listener;
  // This task is never queued. Run with a null worker it reports 2021 to its listener before
  // anything is sent, which the empty request list confirms.
  auto outside = BrokerMethods::joinMeeting(123456789, u"m", u"", u"Carol", &listener);
  outside->run(nullptr);
  EXPECT_EQ(listener.heard, (std::vector<std::u16string>{u"joinMeeting:2021"}));
  EXPECT_TRUE(scope.broker->requests().empty());

  BrokerInterface broker;
  broker.addTask(BrokerMethods::joinMeeting(123456789, u"m", u"", u"Carol", &listener));
  // The listener is the same one as above, so a count of 2 means one new answer.
  ASSERT_TRUE(tvqtest::eventually([&] { return listener.count() == 2; }));
  EXPECT_EQ(listener.heard.back(), u"joinMeeting:7207");
  int64_t meetingId = 0;
  EXPECT_FALSE(listener.last.getInt64(u"MeetingID", meetingId).isError());
  EXPECT_EQ(meetingId, 123456789);
}

TEST(BrokerInterfaceTest, GetFileReadsTheBase64DataAndFailsCleanlyOnBadWrappers) {
  FakeBrokerScope scope;
  std::string body;
  scope.broker->on(u"getFile", [&](const ZTContainer&, ZTContainer&, ZTMemBlock& bytes) {
    // The body is captured by reference, so the loop scripts the next raw answer just by assigning
    // it.
    bytes = bytesOf(body);
    return ZTResult(ZTError::eNoError);
  });
  struct Case {
    std::string body;
    // For a failing case, the text that must occur somewhere in the error message.
    const char16_t* failure;  // null: success
  } cases[] = {
      {"<struct><member><name>Data</name><value><base64>aGVsbG8=</base64></value></member></struct>", nullptr},
      {"<struct><member><name>Other</name><value><base64>aGVsbG8=</base64></value></member></struct>",
       u"could not find start tag"},
      {"<struct><member><name>Data</name><value><base64>aGVsbG8=", u"could not find end tag"},
      {"", u"could not find start tag"},
      {"<struct><member><name>Data</name><value><base64>aGVsb</base64></value></member></struct>",
       u"failed to decode file data"},
  };
  // The failures cover the stages of the unwrapping: no start tag for a member named Data (a
  // member named Other or an empty body gives the same error), no end tag, and base64 of five
  // characters, which is not made of whole groups of four.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    body = c.body;
    // Filled beforehand to show that a failing call leaves the caller's buffer as it was, while a
    // good one replaces its content.
    ZTMemBlock data = bytesOf("kept");
    ZTResult r = BrokerInterface::getFile(u"update.bin", 0, 4096, data);
    if (!c.failure) {
      ASSERT_FALSE(r.isError());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), "hello");
      continue;
    }
    EXPECT_TRUE(r.isError());
    EXPECT_NE(std::u16string(r.getMessage()).find(c.failure), std::u16string::npos);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), "kept");
  }
  const auto requests = scope.broker->requests();
  EXPECT_TRUE(requests.back().binary);
  EXPECT_EQ(requests.back().option2, 0);

  scope.broker->on(u"getFile", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(7001); });
  ZTMemBlock data;
  // Here the call itself fails and not the unwrapping, so the broker's own code comes back and the
  // message names the service, the method and that code.
  ZTResult r = BrokerInterface::getFile(u"update.bin", 0, 1, data);
  EXPECT_EQ(r.getCode(), 7001);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"Download.1.getFile() failed with 7001"), std::u16string::npos);
}

TEST(BrokerInterfaceTest, ExtractLogOptionsDefaultsTheLevelAndNeedsEachFlag) {
  ZTContainer reply;
  reply.setString(u"Debug", u"On");
  reply.setString(u"Stat", u"on");
  ZTString level;
  // Each flag starts at the opposite of what the reply will give, so one that is never written
  // shows up: Debug goes from false to true, Stat from true to false, StatDb from false to true.
  bool debug = false, stat = true, statDb = false;
  // StatDb is still missing, which fails the whole extraction although Debug and Stat are there.
  // The missing level is no error.
  ZTResult r = BrokerInterface::extractLogOptions(reply, level, debug, stat, statDb);
  EXPECT_EQ(r.getCode(), ZTError::eNotFound);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"StatDb value not found in broker response"), std::u16string::npos);
  reply.setString(u"StatDb", u"On");
  EXPECT_FALSE(BrokerInterface::extractLogOptions(reply, level, debug, stat, statDb).isError());
  EXPECT_TRUE(same(level, u"Default"));
  EXPECT_TRUE(debug);
  EXPECT_FALSE(stat);  // "On" is case-sensitive
  EXPECT_TRUE(statDb);
}

TEST(BrokerInterfaceTest, NoRpcManagerFailsTheCall) {
  CConnectionManager::setRpcManager(nullptr);
  // A blocking call without worker or listener, so the missing manager has to show in the returned
  // result.
  ZTResult r = BrokerInterface::test();
  EXPECT_EQ(r.getCode(), ZTError::eNullPointer);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"Error returned at"), std::u16string::npos);
}

// The broker's end of the login over the scripted broker.
class BrokerLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    scope_.broker->on(u"createBAT", [this](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      // The true marks the first step of an SRP exchange; initBAT and finishBAT pass false to go
      // on with it on the same server object.
      ZTResult r = server_.step(true, in, out);
      // Left out on request while the SRP answer stays good, so the missing key is the only thing
      // wrong with the reply.
      if (createBatKey_) out.setInt64(u"BATKey", 77);
      return r;
    });
    scope_.broker->on(u"initBAT", [this](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      return server_.step(false, in, out);
    });
    scope_.broker->on(u"finishBAT", [this](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      ZTResult r = server_.step(false, in, out);
      // The order matters: a wrong password keeps the SRP server's error, and finishCode_ replaces
      // only the answer to a proof that was accepted.
      if (r.isError()) return r;
      if (finishCode_ != 2000) return ZTResult(finishCode_);
      out.setString(u"BAT", u"ticket-1");
      out.setInt64(u"EntityKey", 4242);
      return ZTResult(ZTError::eNoError);
    });
    scope_.broker->on(u"getOptions", [](const ZTContainer&, ZTContainer& out, ZTMemBlock&) {
      out.setBool(u"CorporateAccount", true);
      return ZTResult(ZTError::eNoError);
    });
  }
  std::vector<std::u16string> methods() {
    std::vector<std::u16string> out;
    for (const auto& r : scope_.broker->requests()) out.push_back(r.method);
    return out;
  }

  FakeBrokerScope scope_;
  launchertest::BrokerSrpServer server_{"s3cret"};
  bool createBatKey_ = true;
  int32_t finishCode_ = 2000;
};

TEST_F(BrokerLogin, AGoodPasswordGetsTheTicketAndTheOptions) {
  ZTContainer out;
  ASSERT_FALSE(BrokerInterface::authenticateUser(u"carol@example.org", u"s3cret", out).isError());
  ZTString bat;
  int64_t entity = 0;
  bool corporate = false;
  EXPECT_FALSE(out.getString(u"BAT", bat).isError());
  EXPECT_TRUE(same(bat, u"ticket-1"));
  EXPECT_FALSE(out.getInt64(u"EntityKey", entity).isError());
  EXPECT_EQ(entity, 4242);
  // This member comes from the getOptions reply, so finding it here shows that the options are
  // merged into the login's output.
  EXPECT_FALSE(out.getBool(u"CorporateAccount", corporate).isError());
  // getOptions sends the ticket, which first exists in finishBAT's reply, so it cannot move
  // forward in this order.
  EXPECT_EQ(methods(), (std::vector<std::u16string>{u"createBAT", u"initBAT", u"finishBAT", u"getOptions"}));
  const auto requests = scope_.broker->requests();
  ZTString product;
  EXPECT_FALSE(requests[0].params.getString(u"Product", product).isError());
  EXPECT_TRUE(same(product, u"VerizuRivuriv"));
  int64_t batKey = 0;
  EXPECT_FALSE(requests[1].params.getInt64(u"BATKey", batKey).isError());
  EXPECT_EQ(batKey, 77);
  // The key is handed out in createBAT's reply: the request for it cannot carry it yet, and the
  // next one must.
  EXPECT_EQ(requests[0].params.isMember(u"BATKey"), ZTStatus::eNo);
}

TEST_F(BrokerLogin, ABrokerFailureEndsTheExchange) {
  createBatKey_ = false;
  ZTContainer out;
  ZTResult r = BrokerInterface::authenticateUser(u"carol@example.org", u"s3cret", out);
  // The script reported no failure of its own, so this error is raised on the calling side, and
  // initBAT is not sent without a key.
  EXPECT_EQ(r.getCode(), ZTError::eUnexpected);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"createBat response does not contain BAT_KEY"), std::u16string::npos);
  EXPECT_EQ(methods(), (std::vector<std::u16string>{u"createBAT"}));

  createBatKey_ = true;
  finishCode_ = 7402;
  // Emptied so that what is read below cannot be left over from the first attempt.
  out.clear();
  EXPECT_EQ(BrokerInterface::authenticateUser(u"carol@example.org", u"s3cret", out).getCode(), 7402);
  // The finishBAT script sets no such member, so the 10 is filled in on the calling side when the
  // broker answers 7402.
  int32_t minutes = 0;
  EXPECT_FALSE(out.getInt32(u"MinutesLockedOutFor", minutes).isError());
  EXPECT_EQ(minutes, 10);
}

TEST_F(BrokerLogin, AWrongPasswordFailsWithoutATicket) {
  ZTContainer out;
  EXPECT_TRUE(BrokerInterface::authenticateUser(u"carol@example.org", u"wrong", out).isError());
  // The finishBAT script adds the ticket only after the proof was accepted, so a failed login has
  // none to pass on.
  EXPECT_EQ(out.isMember(u"BAT"), ZTStatus::eNo);
}

TEST(BrokerLogTest, SecretsAreRedactedAtEveryDepth) {
  ZTContainer c, nested;
  // The same container goes in once as a list entry and once as a child, so its password has to
  // vanish in two places below the top level.
  nested.setString(u"Password", u"pw-1");
  nested.setString(u"ExpertName", u"Expert");
  std::vector<ZTContainer> list{nested};
  c.setContainerArray(u"List", list);
  c.setContainer(u"Inner", nested);
  c.setString(u"HAT", u"hat-2");
  c.setInt64(u"MachineKey", 5);
  // Nine names share one value, so a single name that is not redacted is enough for the search for
  // "secret-3" to succeed.
  for (const char16_t* secret : {u"AccessCode", u"CredPassword", u"MachineSecret", u"BAT", u"ApiToken",
                                 u"RejoinSecret", u"Key1", u"EncryptedCredentials", u"CustomerKey"}) {
    c.setString(secret, u"secret-3");
  }
  ZTString xml = BrokerLog::redactedXml(c);
  for (const char16_t* text : {u"pw-1", u"hat-2", u"secret-3"}) EXPECT_EQ(xml.find(text), -1) << zttest::narrow(text);
  // A find result of -1 means absent. These names must still be there: redaction hides values and
  // does not drop the members.
  EXPECT_NE(xml.find(u"Expert"), -1);
  EXPECT_NE(xml.find(u"MachineKey"), -1);
  ZTString original;
  c.getString(u"HAT", original);
  EXPECT_TRUE(same(original, u"hat-2"));  // the container itself is untouched
}


// Everything the broker layer logs, debug lines included, while a login and the unattended
// set-up calls carry secrets both ways, some calls failing: no secret value reaches a line.
TEST_F(BrokerLogin, TheLoginAndSetUpExchangesLogNoSecret) {
  ztEnableDebugLines(true);
  zttest::LogCaptureScope logs;
  // "s3cret" is also part of the mistyped "wrong-s3cret", so one search covers the password of the
  // good login and of the failed one.
  const std::vector<std::u16string> secrets{u"s3cret",        u"ticket-1",     u"hat-secret-9", u"machine-secret-9",
                                            u"access-code-9", u"cust-key-9",   u"rejoin-9"};
  // Shared by setup and authenticateHost, so that secrets travel in replies as well as in
  // requests.
  auto answerWithSecrets = [](const ZTContainer&, ZTContainer& out, ZTMemBlock&) {
    out.setString(u"HAT", u"hat-secret-9");
    out.setInt64(u"MachineKey", 31);
    out.setString(u"MachineSecret", u"machine-secret-9");
    out.setString(u"AccessCode", u"access-code-9");
    out.setString(u"RejoinSecret", u"rejoin-9");
    return ZTResult(ZTError::eNoError);
  };
  scope_.broker->on(u"setup", answerWithSecrets);
  scope_.broker->on(u"authenticateHost", answerWithSecrets);
  // This call and getExpertInfo fail on purpose: their requests carry the machine secret, and the
  // lines logged for a failure come under the same check.
  scope_.broker->on(u"updateCustomerKey", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(7705); });
  scope_.broker->on(u"getExpertInfo", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(7101); });

  ZTContainer out;
  ASSERT_FALSE(BrokerInterface::authenticateUser(u"carol@example.org", u"s3cret", out).isError());
  EXPECT_TRUE(BrokerInterface::authenticateUser(u"carol@example.org", u"wrong-s3cret", out).isError());
  RecordingListener listener;
  {
    BrokerInterface broker;
    BrokerMethods::SetupRequest request;
    request.bat = u"ticket-1";
    request.customerKey = u"cust-key-9";
    for (const auto& task : {BrokerMethods::setup(request, &listener),
                             BrokerMethods::authenticateHost(31, u"machine-secret-9", &listener),
                             BrokerMethods::updateCustomerKey(u"machine-secret-9", 31, u"cust-key-9", &listener),
                             BrokerMethods::getExpertInfo(31, u"machine-secret-9", &listener),
                             BrokerMethods::acceptConnection(u"hat-secret-9", 0, 5, true, &listener)})
      ASSERT_FALSE(broker.addTask(task).isError());
    // Failures count as answers too, so five tasks give five whatever their outcome.
    ASSERT_TRUE(tvqtest::eventually([&] { return listener.count() == 5; }));
  }
  ztEnableDebugLines(false);
  // Without this check an empty capture would let the loop below pass with nothing examined.
  EXPECT_FALSE(logs.capture->lines().empty());
  for (const auto& line : logs.capture->lines())
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::u16string::npos) << zttest::narrow(line);
}

}  // namespace
