// The request table: for each of the broker's methods, the service it goes to and the members its
// request carries, as the broker receives them, with the optional members left out when empty.
#include "launcher/broker/BrokerMethods.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "launcher/broker/BrokerInterface.h"
#include "launcher/tests/broker/BrokerSrpServer.h"
#include "launcher/tests/LauncherTestSupport.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "runtime/tests/LogLines.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/threads/ZTThread.h"
#include "testsupport/TvqEventually.h"

namespace {

using Names = std::set<std::u16string>;

// Compares what reaches a scripted broker with a table: for each request its method, its service
// and the set of member names. The helpers turn containers into name sets and ask BrokerInterface
// itself for the version and machine groups, so the table does not spell those out. Queued tasks
// run on the worker of a live BrokerInterface and report to a listener that just counts, while
// blocking calls are made straight from the test. Separate tests follow the build number through
// the configuration reader and the machine counts that come after a companies call.
Names namesOf(const ZTContainer& c) {
  std::vector<ZTString> names;
  c.getMemberNames(names);
  Names out;
  for (const ZTString& n : names) out.insert(n.c_str());
  return out;
}

// Taken from the code under test, so the table proves only that a request includes the whole
// group; the first test looks at some of its members.
Names versionGroup() {
  ZTContainer c;
  BrokerInterface::addVersionParams(c);
  return namesOf(c);
}

Names machineGroup() {
  ZTContainer c;
  BrokerInterface::addMachineParams(c);
  return namesOf(c);
}

// The base comes in by value, so the shared group stays as it was and the extended copy is
// returned.
Names with(Names base, std::initializer_list<const char16_t*> more) {
  for (const char16_t* m : more) base.insert(m);
  return base;
}

// A name that occurs in both groups appears once, as in the request itself.
Names join(const Names& a, const Names& b) {
  Names out = a;
  out.insert(b.begin(), b.end());
  return out;
}

// Counts an answer through whichever of the three callbacks it arrives, because the table loop
// waits for exactly one per queued task.
class NullListener : public IBrokerTaskListener {
 public:
  void brokerTaskResponseEvent(const ZTString&, const ZTContainer&) override { ++heard; }
  void brokerTaskFailedEvent(const ZTString&, const ZTResult&, const ZTContainer&) override { ++heard; }
  void updateCheckResponseEvent(const ZTString&, const ZTContainer&, const std::shared_ptr<void>&) override {
    ++heard;
  }
  // Atomic because the worker raises it while the test thread polls it.
  std::atomic<int> heard{0};
};

TEST(BrokerMethodsTest, TheGroupsCarryTheBuildAndTheHost) {
  ZTContainer v, m;
  BrokerInterface::addVersionParams(v);
  // The start values differ from the expected ones; 0 would not do for OS, where it is the right
  // answer.
  int32_t build = 0, os = -1;
  EXPECT_FALSE(v.getInt32(u"Build", build).isError());
  EXPECT_FALSE(v.getInt32(u"OS", os).isError());
  EXPECT_EQ(build, 309);
  EXPECT_EQ(os, 0);
  EXPECT_EQ(v.isMember(u"ISA"), ZTStatus::eYes);
  ASSERT_FALSE(BrokerInterface::addMachineParams(m).isError());
  EXPECT_EQ(m.isMember(u"MachineHostName"), ZTStatus::eYes);
}

// The build the broker is told, as the automation agent's launcher configuration sets it.
TEST(BrokerMethodsTest, TheAutomationAgentsBuildModeTwoOverridesTheBuild) {
  struct Row {
    const char* name;
    bool agent;  // false: no agent answers
    LauncherConfiguration config;
    int32_t build;
  };
  struct ReaderReset {
    // The readers set in the loop capture its local variables by reference, so none may stay
    // installed. As a destructor this also runs when an ASSERT leaves the test early.
    ~ReaderReset() { BrokerInterface::setConfigurationReader(nullptr); }
  } reset;
  // The configuration holds the build mode, a number and whether that number is absolute. Mode 2
  // with 7 gives 309 + 7 = 316, and with 400 and true it gives 400. Modes 0 and 1 keep 309
  // although a 7 is set.
  const Row rows[] = {
      {"no agent", false, {}, 309},
      {"mode 0", true, {0, 7, false}, 309},
      {"upgrade on start-up", true, {1, 7, false}, 309},
      {"added to this build", true, {2, 7, false}, 316},
      {"absolute", true, {2, 400, true}, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zttest::LogLines log;
    std::vector<std::pair<int32_t, int32_t>> asked;
    BrokerInterface::setConfigurationReader([&](int32_t application, int32_t module, LauncherConfiguration& out) {
      asked.emplace_back(application, module);
      // An error from the reader is not passed on: addVersionParams still succeeds and the build
      // stays 309.
      if (!row.agent) return ZTResult(ZTError::eNotFound);
      out = row.config;
      return ZTResult(ZTError::eNoError);
    });
    ZTContainer v;
    EXPECT_FALSE(BrokerInterface::addVersionParams(v).isError());
    int32_t build = 0;
    EXPECT_FALSE(v.getInt32(u"Build", build).isError());
    EXPECT_EQ(build, row.build);
    // The list starts empty for each row, so one entry means that every call asks the reader anew,
    // exactly once and with this pair.
    EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{202, 21}}));
    // The line is logged only when the override takes effect. In the other rows the search is for
    // buildNum 309, which must not occur.
    const bool overridden = row.agent && row.config.buildMode == 2;
    EXPECT_EQ(log.count(u"QBN Configuration: buildNum " + std::u16string(ZTString(row.build, 10).c_str())),
              overridden ? 1 : 0);
  }
  // A join tells the broker the overriding build; the accept answer keeps this build's.
  launchertest::FakeBrokerScope scope;
  BrokerInterface::setConfigurationReader([](int32_t, int32_t, LauncherConfiguration& out) {
    // Mode 2 with a relative 5 makes the join send 309 + 5 = 314, while acceptConnection sends 309
    // under the same member name.
    out = {2, 5, false};
    return ZTResult(ZTError::eNoError);
  });
  NullListener l;
  {
    BrokerInterface broker;
    broker.addTask(BrokerMethods::joinMeeting(1, u"m", u"", u"C", &l));
    broker.addTask(BrokerMethods::acceptConnection(u"h", 0, 2, true, &l));
    // Neither method is scripted in this test. Either kind of answer raises the count, and what
    // matters is the two recorded requests, which stand in queue order.
    ASSERT_TRUE(tvqtest::eventually([&] { return l.heard == 2; }));
  }
  const auto requests = scope.broker->requests();
  ASSERT_EQ(requests.size(), 2u);
  int32_t join = 0, accept = 0;
  requests[0].params.getInt32(u"Build", join);
  requests[1].params.getInt32(u"Build", accept);
  EXPECT_EQ(join, 314);
  EXPECT_EQ(accept, 309);
}

TEST(BrokerMethodsTest, EveryMethodSendsItsMembersToItsService) {
  launchertest::FakeBrokerScope scope;
  launchertest::BrokerSrpServer srp("pw");
  bool first = true;
  scope.broker->on(u"createBAT", [&](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
    ZTResult r = srp.step(first, in, out);
    first = false;
    out.setInt64(u"BATKey", 9);
    return r;
  });
  scope.broker->on(u"initBAT", [&](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
    return srp.step(false, in, out);
  });
  scope.broker->on(u"finishBAT", [&](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
    // The step still runs to fill the reply, but its result gives way to a failure. A login must
    // add exactly three requests here, because requests are matched to rows by index.
    srp.step(false, in, out);
    return ZTResult(7400);  // no options call after it
  });
  scope.broker->on(u"getCompanies", [](const ZTContainer&, ZTContainer& out, ZTMemBlock&) {
    ZTContainer company;
    company.setString(u"CompanyKey", u"c");
    // One company with a key leads to exactly one getMachineCount request, the one its row in the
    // table expects.
    out.setContainerArray(u"Companies", std::vector<ZTContainer>{company});
    return ZTResult(ZTError::eNoError);
  });
  const Names V = versionGroup(), M = machineGroup(), VM = join(V, M);
  NullListener l;
  // Three shapes of the same request: with a setup token, with a login ticket, and with a ticket
  // plus customer key and company context. An empty customer key or context must leave its member
  // out, and the token takes the place of BAT.
  BrokerMethods::SetupRequest token;
  token.unattendedSetupToken = 55;
  BrokerMethods::SetupRequest login;
  login.bat = u"bat";
  BrokerMethods::SetupRequest full = login;
  full.customerKey = u"AB";
  full.companyContext = u"ctx";

  struct Row {
    const char16_t* method;
    const char16_t* service;
    Names members;
    std::function<BrokerMethods::Task()> task;  // null: a blocking call, made by `direct`
    // A row with neither function sends nothing itself. It stands for a request that an earlier
    // row sets off (initBAT, finishBAT, getMachineCount) and holds that request's index.
    std::function<void()> direct;
  };
  using namespace BrokerMethods;
  // The order is part of the test, since row i is compared with request i. A new row has to stand
  // where its request is sent, follow-up requests included.
  const Row rows[] = {
      {u"getRDLAddr", u"SrvrMgmt.1", {}, [&] { return getRDLAddr(&l); }, nullptr},
      {u"getLogOptions", u"DidezezEdazuv.1", V, [&] { return getLogOptions(&l); }, nullptr},
      {u"getProbeSched", u"SrvrMgmt.1", {u"MachineId"}, [&] { return getProbeSched(u"m", &l); }, nullptr},
      {u"getOptions", u"DidezezEdazuv.1", with(V, {u"BAT"}), nullptr,
       [] { ZTContainer r; BrokerInterface::getOptions(u"b", r); }},
      {u"createBAT", u"AuthDazeda.1", {u"Product"}, nullptr,
       [] { ZTContainer r; BrokerInterface::authenticateUser(u"u@x", u"pw", r); }},
      {u"initBAT", u"AuthDazeda.1", {u"BATKey"}, nullptr, nullptr},
      {u"finishBAT", u"AuthDazeda.1", {u"BATKey"}, nullptr, nullptr},
      {u"authenticateHost", u"UnattendedSupportService.1", {u"MachineKey", u"MachineSecret"},
       [&] { return authenticateHost(1, u"s", &l); }, nullptr},
      {u"getExpertInfo", u"UnattendedSupportService.1", {u"MachineKey", u"MachineSecret"},
       [&] { return getExpertInfo(1, u"s", &l); }, nullptr},
      {u"getUnattendedSessionRequest", u"UnattendedSupportService.1", {u"HAT", u"ExpertKey"},
       [&] { return getUnattendedSessionRequest(u"h", 2, &l); }, nullptr},
      {u"acceptConnection", u"UnattendedSupportService.1", {u"HAT", u"RejectReason", u"ExpertKey", u"Accepted", u"Build"},
       [&] { return acceptConnection(u"h", 0, 2, true, &l); }, nullptr},
      {u"pollForSessionJoin", u"UnattendedSupportService.1", {u"HAT", u"ExpertKey"},
       [&] { return pollForSessionJoin(u"h", 2, &l); }, nullptr},
      {u"joinMeeting", u"SupportDazeda.1",
       with(VM, {u"MeetingID", u"MachineId", u"Origin", u"commProtocolVersion", u"CustomerName"}),
       [&] { return joinMeeting(123, u"m", u"", u"C", &l); }, nullptr},
      {u"getVersionInfo", u"Download.1", {u"Build"}, [&] { return getVersionInfo(311, &l); }, nullptr},
      {u"checkForUpdate", u"Download.1", with(V, {u"IsAssistant", u"MachineKey"}),
       [&] { return checkForUpdate(false, -1, nullptr, &l); }, nullptr},
      {u"getFileInfo", u"Download.1", {u"FileName", u"Product"}, nullptr,
       [] { ZTContainer r; BrokerInterface::getFileInfo(u"f", r); }},
      {u"getFile", u"Download.1", {u"FileName", u"Offset", u"Length", u"Product"}, nullptr,
       [] { ZTMemBlock d; BrokerInterface::getFile(u"f", 0, 1, d); }},
      {u"test", u"REMOTELOGGING.1", {}, nullptr, [] { BrokerInterface::test(); }},
      {u"setStatus", u"UnattendedSupportService.1", with(VM, {u"HAT", u"InSession", u"Blocked", u"SoftLockout"}),
       nullptr, [] { BrokerInterface::setStatus(u"h", false, false, true); }},
      {u"setup", u"UnattendedSupportService.1",
       with(M, {u"UnattendedSetupToken", u"Nickname", u"ReplaceNickname", u"UUID", u"InSession", u"Blocked",
                u"SoftLockout"}),
       [&] { return setup(token, &l); }, nullptr},
      {u"setup", u"UnattendedSupportService.1",
       with(M, {u"BAT", u"Nickname", u"ReplaceNickname", u"InSession", u"Blocked", u"SoftLockout", u"UUID"}),
       [&] { return setup(login, &l); }, nullptr},
      {u"setup", u"UnattendedSupportService.1",
       with(M, {u"BAT", u"Nickname", u"ReplaceNickname", u"CustomerKey", u"InSession", u"Blocked", u"SoftLockout",
                u"CompanyContext", u"UUID"}),
       [&] { return setup(full, &l); }, nullptr},
      {u"updateCustomerKey", u"PasswordPrivacyDazeda.1", {u"MachineSecret", u"MachineKey", u"CustomerKey"},
       [&] { return updateCustomerKey(u"s", 1, u"AB", &l); }, nullptr},
      {u"unentitleExpert", u"UnattendedSupportService.1",
       {u"HAT", u"ExpertKey", u"MachineKey", u"MachineSecret", u"Unregister", u"UnentitleReason"},
       [&] { return unentitleExpert(UnentitleRequest{}, &l); }, nullptr},
      {u"getCompanies", u"DidezezEdazuv.1", {u"BAT"}, [&] { return getCompanies(u"b", &l); }, nullptr},
      // Sent by the getCompanies task for the one company the broker names.
      {u"getMachineCount", u"UnattendedSupportService.1", {u"BAT", u"CompanyContext"}, nullptr, nullptr},
      {u"bind", u"PresenceDazeda.1", {u"PresenceToken", u"PresenceDomain"}, [&] { return bind(u"t", u"d", &l); },
       nullptr},
      {u"unbind", u"PresenceDazeda.1", {u"PresenceDomain"}, [&] { return unbind(u"d", &l); }, nullptr},
  };
  BrokerInterface broker;
  int queued = 0;
  for (const Row& row : rows) {
    if (row.task) {
      broker.addTask(row.task());
      ++queued;
    } else if (row.direct) {
      row.direct();
    }
    // The direct calls run on this thread and could overtake a task still in the queue, so each
    // task must have answered before the next row starts.
    if (row.task) {
      ASSERT_TRUE(tvqtest::eventually([&] { return l.heard == queued; }));
    }
  }
  const auto requests = scope.broker->requests();
  // Has to stop the test on a mismatch, as the loop below indexes both lists with the same i.
  ASSERT_EQ(requests.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(zttest::narrow(rows[i].method));
    EXPECT_EQ(requests[i].method, rows[i].method);
    EXPECT_EQ(requests[i].service, rows[i].service);
    Names sent = namesOf(requests[i].params);
    if (requests[i].service == u"AuthDazeda.1") {
      // The SRP client's own members ride along; only ours are checked.
      for (const auto& n : rows[i].members) EXPECT_TRUE(sent.count(n)) << zttest::narrow(n.c_str());
      // Row 4 is createBAT, sent before the broker has given out a key; the two rows after it must
      // carry one. The 4 has to follow if rows are added above it.
      EXPECT_EQ(sent.count(u"BATKey"), i == 4 ? 0u : 1u);
      continue;
    }
    // Compares whole sets, so a member too many fails just as a missing one does.
    EXPECT_EQ(sent, rows[i].members);
  }
}

// The companies task counts each company's machines before its listener hears the reply.
class CompaniesListener : public IBrokerTaskListener {
 public:
  void brokerTaskResponseEvent(const ZTString&, const ZTContainer& reply) override { done(2000, reply); }
  void brokerTaskFailedEvent(const ZTString&, const ZTResult& result, const ZTContainer& reply) override {
    done(result.getCode(), reply);
  }
  // The outcome is stored under the lock and the counter raised last, so a test that has seen the
  // new count and then takes the lock reads the outcome belonging to it.
  void done(int32_t c, const ZTContainer& reply) {
    std::lock_guard<std::mutex> lock(mutex);
    code = c;
    last = reply;
    ++heard;
  }
  std::mutex mutex;
  int32_t code = 0;
  ZTContainer last;
  std::atomic<int> heard{0};
};

TEST(BrokerMethodsTest, GetCompaniesCountsEachCompanysMachines) {
  launchertest::FakeBrokerScope scope;
  // Captured by reference and changed near the end of the test. The script fills in the companies
  // either way, so with 7403 it is the code alone that prevents the counting.
  int32_t companiesStatus = 2000;
  scope.broker->on(u"getCompanies", [&](const ZTContainer&, ZTContainer& out, ZTMemBlock&) {
    // Two companies that get a count enclose one the broker refuses and one without a key. The 11
    // for the last shows that neither of those ends the loop.
    std::vector<ZTContainer> companies(4);
    companies[0].setString(u"CompanyKey", u"north");
    companies[1].setString(u"CompanyKey", u"refused");
    companies[2].setString(u"Name", u"no key");
    companies[3].setString(u"CompanyKey", u"south");
    out.setContainerArray(u"Companies", companies);
    return ZTResult(companiesStatus);
  });
  scope.broker->on(u"getMachineCount", [](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
    ZTString context;
    in.getString(u"CompanyContext", context);
    if (context == u"refused") return ZTResult(7000);
    out.setInt32(u"Count", context == u"north" ? 3 : 11);
    return ZTResult(ZTError::eNoError);
  });
  CompaniesListener l;
  BrokerInterface broker;
  const auto task = BrokerMethods::getCompanies(u"the-bat", &l);
  EXPECT_EQ(task->id(), 0x62746763);
  broker.addTask(task);
  ASSERT_TRUE(tvqtest::eventually([&] { return l.heard == 1; }));
  {
    // Held just for this block. Kept any longer, the lock would stop the worker inside done() when
    // the refused call answers, and the count would never reach 2.
    std::lock_guard<std::mutex> lock(l.mutex);
    EXPECT_EQ(l.code, 2000);
    std::vector<ZTContainer> companies;
    ASSERT_FALSE(l.last.getContainerArray(u"Companies", companies).isError());
    ASSERT_EQ(companies.size(), 4u);
    const int32_t expected[] = {3, -1, -1, 11};  // -1: no "Count"
    for (size_t i = 0; i < companies.size(); ++i) {
      SCOPED_TRACE(i);
      int32_t count = -1;
      companies[i].getInt32(u"Count", count);
      EXPECT_EQ(count, expected[i]);
    }
  }
  auto requests = scope.broker->requests();
  ASSERT_EQ(requests.size(), 4u);  // the companies, then the three companies with a key
  const char16_t* contexts[] = {u"north", u"refused", u"south"};
  // Index 0 is the companies request itself. The counts follow in the order of the companies, and
  // since the one without a key is passed over, contexts has three entries.
  for (size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, u"getMachineCount");
    EXPECT_EQ(requests[i].service, u"UnattendedSupportService.1");
    ZTString bat, context;
    requests[i].params.getString(u"BAT", bat);
    requests[i].params.getString(u"CompanyContext", context);
    // Each count request reuses the ticket that was given to getCompanies.
    EXPECT_TRUE(launchertest::same(bat, u"the-bat"));
    EXPECT_TRUE(launchertest::same(context, contexts[i - 1]));
  }
  // A worker being stopped counts nothing more: nobody would hear the outcome.
  class StoppingWorker : public ZTThread {
   public:
    StoppingWorker() : ZTThread(u"stopping", ZTComMode::eNone) {}
    // True from the outset, and the thread is never started: the task is called directly on the
    // test thread with this object as its worker.
    bool isStopping() override { return true; }
    ZTResult run() override { return ZTError::eNoError; }
  } stopping;
  ZTContainer reply;
  // Being stopped is no error, so the call succeeds and adds one request, the fifth. The outcome
  // comes back as the return value and not through the listener, which is why the next wait is for
  // a count of 2.
  EXPECT_FALSE(BrokerMethods::getCompanies(u"the-bat", &l)->doCall(reply, &stopping).isError());
  requests = scope.broker->requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests.back().method, u"getCompanies");
  // A refused companies call is reported as it is, and nothing is counted.
  companiesStatus = 7403;
  broker.addTask(BrokerMethods::getCompanies(u"the-bat", &l));
  ASSERT_TRUE(tvqtest::eventually([&] { return l.heard == 2; }));
  std::lock_guard<std::mutex> lock(l.mutex);
  EXPECT_EQ(l.code, 7403);
  // Four requests from the first task, one from the direct call and this refused one; no count
  // request follows although the reply lists companies.
  EXPECT_EQ(scope.broker->requests().size(), 6u);
}

}  // namespace
