// The bindings between two processes: this one holds proxies, the child (IpcCoreChild) serves a
// services manager and the services it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ipc/core/LoggingIpc.h"
#include "ipc/core/ServicesManagerIpc.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/core/tests/IpcRelay.h"
#include "ipc/core/tests/IpcTestSupport.h"
#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/core/tests/IpcTwoProcess.h"
#include "ipc/core/tests/ServicesManagerClient.h"
#include "pal/base/PalGuid.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqMatch.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using ipctest::TwoProcessTest;
using ipctest::narrow;

// Checks the bindings against a live child process. The fixture starts a new child for each test
// and leaves a proxy of its services manager in services_; the tests fetch further proxies from it
// by interface id and call through them. The child's fakes send their arguments back in the
// result's message, so most checks on what arrived compare message text. Other tests follow object
// identity, the lifetime of adapters and what a proxy answers once the child has ended.
TEST_F(TwoProcessTest, AQueriedServiceForwardsLogLinesUnderTheStubsThreadName) {
  auto logging = service<ILogging>(LoggingIpc::kInterfaceId);
  ASSERT_TRUE(logging);
  EXPECT_TRUE(logging->isProxy());
  EXPECT_EQ(logging->getProcessId(), child_.pid) << "the service's ids came with it";
  EXPECT_LT(logging->getObjectId(), -1);

  // The percent signs are there on purpose: if a layer on the way used the text as a format
  // string, %s and %d would be expanded and the match below would fail.
  const ZTResult r = logging->log(3, u"12:00:01.250", u"ScreenShare", u"Worker", u"100% of %s and %d", 2);
  ASSERT_EQ(r.getCode(), ZTError::eNoError) << narrow(r.getMessage());
  const std::string answer = narrow(r.getMessage());
  // The first field is the thread context the fake saw while it ran in the child; its closing
  // number is left open. The rest are the arguments in order: level 3, the four texts, index 2.
  EXPECT_TRUE(tvqtest::matchesWhole(answer, R"(RPCThread:ILogging\.log_[0-9]+\|3\|12:00:01\.250\|ScreenShare\|Worker\|100% of %s and %d\|2)"))
      << answer;

  const ZTResult failed = logging->setLogFileName(u"x%d.log");
  EXPECT_EQ(failed.getCode(), ZTError::eBadParameter) << "an implementation's error still got through";
  // rfind from position 0 tests the start only, so the binding may add text after the
  // implementation's own message.
  EXPECT_EQ(narrow(failed.getMessage()).rfind("refused x%d.log", 0), 0u) << narrow(failed.getMessage());
}

TEST_F(TwoProcessTest, AServiceWhoseFactoryThisProcessLacksGives12505) {
  // Starts out non-null, so that the last check shows the failed query clearing the pointer and
  // not just leaving it alone.
  std::shared_ptr<IRemotable> found = std::make_shared<ipctest::FakeServicesManager>();
  const ZTResult r = services_->queryService(ipctest::kChildOnlyId, found);
  EXPECT_EQ(r.getCode(), ZTCCLError::eParamUnserializationFailed) << narrow(r.getMessage());
  EXPECT_FALSE(found);
}

// Every client of the served class object disposes of what it was given when it goes; the
// services manager stays served for the others.
TEST_F(TwoProcessTest, AClientThatGoesLeavesTheServedManagerToTheOthers) {
  // Each pass drops its manager proxy at the end of the body, so the second client connects after
  // the first has let go. The fixture's own proxy, older than both, is then used below.
  for (int client = 0; client < 2; ++client) {
    auto other = ipctest::servicesManagerServedAs(clsidText_.c_str());
    ASSERT_TRUE(other) << "client " << client;
    std::shared_ptr<IRemotable> found;
    const ZTResult r = other->queryService(LoggingIpc::kInterfaceId, found);
    EXPECT_FALSE(r.isError()) << "client " << client << ": " << narrow(r.getMessage());
  }
  auto logging = service<ILogging>(LoggingIpc::kInterfaceId);
  ASSERT_TRUE(logging) << "the first client after two others went";
  EXPECT_EQ(logging->log(3, u"12:00:01.250", u"ScreenShare", u"Worker", u"still %s", 1).getCode(), ZTError::eNoError);
}

TEST_F(TwoProcessTest, ASessionIdAbove2To32ArrivesWhole) {
  auto rdl = service<IRdlLogging>(RdlLoggingIpc::kInterfaceId);
  ASSERT_TRUE(rdl);
  // The value needs more than 32 bits: 0x123456789AB is 1250999896491, while its low half
  // 0x456789AB alone would show as 1164413355.
  const ZTResult r = rdl->setSessionId(0x123456789ABLL, 7);
  EXPECT_EQ(narrow(r.getMessage()), "1250999896491/7");
  EXPECT_EQ(narrow(rdl->setParticipantId(0xFFFFFFF0u, -1).getMessage()), "4294967280/-1");
  ZTContainer empty;
  ZTString emptyText;
  empty.toXML(emptyText);
  // Compared with what an empty container gives here, so the test doesn't depend on how an empty
  // record is written as XML.
  EXPECT_EQ(narrow(rdl->logStatDb(empty, 5).getMessage()), narrow(emptyText.c_str()) + "/5")
      << "an empty record arrives empty";
}

TEST_F(TwoProcessTest, ObjectsPassedInCallsKeepTheirIdentity) {
  auto relay = service<ipctest::IRelay>(ipctest::RelayIpc::kInterfaceId);
  ASSERT_TRUE(relay);
  auto local = std::make_shared<ipctest::FakeLogging>();
  ASSERT_FALSE(relay->keep(local).isError());

  // The call crosses twice: from here to the child's relay, then back to local through the proxy
  // the child keeps. local's answer returns the same way, so the thread name checked below is that
  // of the thread serving the callback in this process.
  const ZTResult r = relay->logThroughKept(u"called back");
  EXPECT_EQ(local->logged, 1) << "the peer called our object through its proxy";
  EXPECT_NE(narrow(r.getMessage()).find("RPCThread:ILogging.log_"), std::string::npos) << narrow(r.getMessage());

  std::shared_ptr<ILogging> back;
  ASSERT_FALSE(relay->kept(back).isError());
  EXPECT_EQ(back, local) << "our own object comes home as itself, not as a proxy of a proxy";

  std::shared_ptr<ILogging> first, second;
  ASSERT_FALSE(relay->own(first).isError());
  ASSERT_FALSE(relay->own(second).isError());
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isProxy());
  EXPECT_EQ(first, second) << "one remote object is one proxy";
  EXPECT_EQ(first->getProcessId(), child_.pid);
}

TEST_F(TwoProcessTest, ARegisteredListenersProxyIsKeptUntilItIsUnregistered) {
  auto relay = service<ipctest::IRelay>(ipctest::RelayIpc::kInterfaceId);
  ASSERT_TRUE(relay);
  auto listener = std::make_shared<ipctest::FakeLogging>();
  ASSERT_FALSE(relay->subscribe(listener).isError());
  // The relay keeps nothing; only the peer's live manager keeps the proxy and so our adapter.
  EXPECT_EQ(listener.use_count(), 2);
  ASSERT_FALSE(relay->unsubscribe(listener).isError());
  // Polled, because the adapter's reference may go only after unsubscribe has returned.
  EXPECT_TRUE(tvqtest::eventually([&] { return listener.use_count() == 1; }))
      << "the released proxy disposed of our adapter";
  // The fake relay answers eNoError to each unsubscribe, so this code comes from the binding,
  // which no longer has a proxy kept for the listener.
  EXPECT_EQ(relay->unsubscribe(listener).getCode(), ZTCCLError::eNotRetained);
}

TEST_F(TwoProcessTest, AfterThePeerEndsCallsGive12503AndTheProxyReportsItselfEachTime) {
  auto logging = service<ILogging>(LoggingIpc::kInterfaceId);
  ASSERT_TRUE(logging);
  // Shows that the proxy worked while the child lived, so the failures below come from its end.
  ASSERT_FALSE(logging->flush().isError());
  // Copied first, because endChild sets child_.pid to -1. That also makes the second endChild, in
  // TearDown, do nothing.
  const int32_t pid = child_.pid;
  EXPECT_EQ(endChild(), 0);

  // Listed only after the child has ended, so the count starts at 0 and call N must bring it to N.
  ipctest::DeadCounter dead;
  for (int call = 1; call <= 2; ++call) {
    const ZTResult r = logging->log(1, u"t", u"p", u"c", u"m", 0);
    EXPECT_EQ(r.getCode(), ZTCCLError::eServerException);
    // The server is unavailable once the connection has seen the end; a call sent before it
    // did fails as a call.
    const std::string message = narrow(r.getMessage());
    EXPECT_TRUE(message.rfind("Method \"log\" returned HRESULT [0X800706BA]. ", 0) == 0 ||
                message.rfind("Method \"log\" returned HRESULT [0X800706BE]. ", 0) == 0)
        << message;
    EXPECT_EQ(dead.count, call) << "one report per failed call";
  }
  EXPECT_EQ(dead.last, static_cast<IRemotable*>(logging.get()));
  EXPECT_EQ(logging->getProcessId(), pid) << "ids answer without a call";
}

}  // namespace
