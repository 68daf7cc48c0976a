// The clipboard, monitoring, file-transfer and diagnostics bindings between two processes: this
// process plays session control, the launcher and the customer UI with their listeners (and holds
// the multicast session), the child (CustomerIpcChild) serves the plug-ins' fakes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/customer/tests/CustomerFeatureFakes.h"
#include "ipc/session/tests/mcast/McastSessionFakes.h"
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

// Each event answers its own name and the record's "SendCookie".
class TransferListener final : public CRemotableObject<IFileTransferListener> {
 public:
  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& i) override { return heard(u"setDirectory", i); }
  ZTResult fileTransferAbortedEvent(const ZTContainer& i) override { return heard(u"aborted", i); }
  ZTResult fileTransferErrorEvent(const ZTContainer& i) override { return heard(u"error", i); }
  ZTResult fileTransferCanceledEvent(const ZTContainer& i) override { return heard(u"canceled", i); }
  ZTResult fileTransferDoneEvent(const ZTContainer& i) override { return heard(u"done", i); }
  ZTResult fileTransferStatusEvent(const ZTContainer& i) override { return heard(u"status", i); }
  ZTResult fileTransferPrepareEvent(const ZTContainer& i) override { return heard(u"prepare", i); }
  ZTResult fileTransferExistsEvent(const ZTContainer& i) override { return heard(u"exists", i); }

 private:
  static ZTResult heard(const char16_t* what, const ZTContainer& info) {
    int32_t cookie = 0;
    info.getInt32(u"SendCookie", cookie);
    return ZTResult(ZTError::eNoError, u"%s %d", what, cookie);
  }
};

// Each event answers its own name and its number or the record's "Value".
class DiagnosticsListener final : public CRemotableObject<IDiagnosticsListener> {
 public:
  ZTResult diagnosticsStartedEvent() override { return ZTResult(ZTError::eNoError, u"started"); }
  ZTResult diagnosticsStoppedEvent() override { return ZTResult(ZTError::eNoError, u"stopped"); }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t n) override { return said(u"receivedCommands", n); }
  ZTResult diagnosticsRequestedEvent(const ZTContainer& c) override { return heard(u"requested", c); }
  ZTResult diagnosticsShowEvent(const ZTContainer& c) override { return heard(u"show", c); }
  ZTResult diagnosticsPostedEvent(const ZTContainer& c) override { return heard(u"posted", c); }
  ZTResult diagnosticsRemovedEvent(const ZTContainer& c) override { return heard(u"removed", c); }
  ZTResult diagnosticsAvailableEvent(const ZTContainer& c) override { return heard(u"available", c); }
  ZTResult diagnosticsFailedEvent(int32_t n) override { return said(u"failed", n); }
  ZTResult diagnosticsTooBigEvent(const ZTContainer& c) override { return heard(u"tooBig", c); }

 private:
  static ZTResult said(const char16_t* what, int32_t n) { return ZTResult(ZTError::eNoError, u"%s %d", what, n); }
  static ZTResult heard(const char16_t* what, const ZTContainer& c) {
    int32_t value = 0;
    c.getInt32(u"Value", value);
    return said(what, value);
  }
};

std::shared_ptr<mcasttest::FakeSession> localSession() {
  auto session = std::make_shared<mcasttest::FakeSession>();
  session->self = session;
  return session;
}

TEST_F(FeatureTwoProcessTest, TheTransferControlJoinsTheHandedSessionThroughAProxyAndTracksParticipants) {
  auto control = service<IFileTransferControl>(FileTransferControlIpc::kInterfaceId);
  ASSERT_TRUE(control && control->isProxy());
  const auto session = localSession();
  EXPECT_EQ(narrow(control->initialize(session)), "proxy 42");
  EXPECT_EQ(narrow(control->initialize(nullptr)), "no session");
  EXPECT_EQ(narrow(control->connectTo(7)), "connect 7");
  std::string fromAnotherThread;
  std::thread([&] { fromAnotherThread = narrow(control->connectTo(8)); }).join();
  EXPECT_EQ(fromAnotherThread, "connect 8");
  EXPECT_EQ(narrow(control->participantLeft(7)), "left 7");
  const ZTResult unknown = control->participantLeft(-3);
  EXPECT_EQ(unknown.getCode(), ZTError::eNotFound);
  EXPECT_NE(narrow(unknown).find("no participant -3"), std::string::npos) << narrow(unknown);
}

TEST_F(FeatureTwoProcessTest, SendFilesCarriesItsListAndTheCookieComesBackAlsoForNoFiles) {
  auto transfer = service<IFileTransfer>(FileTransferIpc::kInterfaceId);
  ASSERT_TRUE(transfer && transfer->isProxy());
  struct Case {
    std::list<ZTString> files;
    int32_t cookie;
    std::u16string answer;
  };
  const Case cases[] = {
      {{}, 100, u"5:"},
      {{u"a.txt"}, 101, u"5:a.txt|"},
      {{u"", u"dir/caf\u00e9 \U0001F600.bin", u"b"}, 103, u"5:|dir/caf\u00e9 \U0001F600.bin|b|"},
  };
  for (const Case& c : cases) {
    int32_t cookie = -1;
    const ZTResult r = transfer->sendFiles(c.files, 5, cookie);
    EXPECT_EQ(r.getCode(), ZTError::eNoError);
    EXPECT_EQ(std::u16string(r.getMessage()), c.answer);
    EXPECT_EQ(cookie, c.cookie);
  }
  EXPECT_EQ(std::u16string(transfer->setTargetDirectory(u"/tmp/\U0001F600", 5, 101).getMessage()),
            u"/tmp/\U0001F600 5 101");
  EXPECT_EQ(narrow(transfer->abortTransfer(true)), "abort");
  EXPECT_EQ(narrow(transfer->abortTransfer(false)), "keep");
  EXPECT_EQ(narrow(transfer->cancelSend(5, std::numeric_limits<int32_t>::min())), "send 5 -2147483648");
  EXPECT_EQ(narrow(transfer->cancelReceive(6, std::numeric_limits<int32_t>::max())), "receive 6 2147483647");
}

TEST_F(FeatureTwoProcessTest, EachOfTheEightTransferEventsCrossesByNameWithItsRecord) {
  auto transfer = service<IFileTransfer>(FileTransferIpc::kInterfaceId);
  ASSERT_TRUE(transfer);
  auto listener = std::make_shared<TransferListener>();
  ASSERT_EQ(transfer->registerListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(transfer->registerListener(listener).getCode(), ZTError::eExists) << "the same object again";
  const char* names[] = {"setDirectory", "aborted", "error", "canceled", "done", "status", "prepare", "exists"};
  for (int32_t i = 0; i < 8; ++i)
    EXPECT_EQ(narrow(transfer->setOverWrite(3, i, 200 + i)), std::string(names[i]) + " " + std::to_string(200 + i));
  ASSERT_EQ(transfer->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(transfer->unregisterListener(listener).getCode(), ZTCCLError::eNotRetained);
}

TEST_F(FeatureTwoProcessTest, ATransferEventForADestroyedListenerAnswers12501) {
  auto transfer = service<IFileTransfer>(FileTransferIpc::kInterfaceId);
  ASSERT_TRUE(transfer);
  auto listener = std::make_shared<TransferListener>();
  ASSERT_EQ(transfer->registerListener(listener).getCode(), ZTError::eNoError);
  listener.reset();
  EXPECT_EQ(transfer->setOverWrite(3, 4, 1).getCode(), ZTCCLError::eDeadObject);
}

TEST_F(FeatureTwoProcessTest, ConnectCarriesTheFullSessionIdAndTheExpertRequestItsStampAndAction) {
  auto control = service<IDiagnosticsControl>(DiagnosticsControlIpc::kInterfaceId);
  ASSERT_TRUE(control && control->isProxy());
  auto server = service<IDiagnosticsServer>(DiagnosticsServerIpc::kInterfaceId);
  ASSERT_TRUE(server && server->isProxy());
  EXPECT_EQ(narrow(control->initialize(localSession())), "proxy 42");
  EXPECT_EQ(narrow(control->connect(9, 0x123456789ABCDEF0LL, 1)), "9 1311768467463790320 server");
  EXPECT_EQ(narrow(control->connect(9, std::numeric_limits<int64_t>::min(), 2)), "9 -9223372036854775808 client");
  EXPECT_EQ(narrow(control->refreshCustomerId(4)), "refresh 4");
  EXPECT_EQ(narrow(server->processExpertRequest(std::numeric_limits<int64_t>::max(), u"ReqGatherAndSend")),
            "9223372036854775807 ReqGatherAndSend");
  EXPECT_EQ(narrow(server->processExpertRequest(-1, u"ReqCancel")), "-1 ReqCancel");
}

TEST_F(FeatureTwoProcessTest, EachOfTheTenDiagnosticsEventsCrossesByNameWithItsValue) {
  auto server = service<IDiagnosticsServer>(DiagnosticsServerIpc::kInterfaceId);
  ASSERT_TRUE(server);
  auto listener = std::make_shared<DiagnosticsListener>();
  ASSERT_EQ(server->registerListener(listener).getCode(), ZTError::eNoError);
  const char* expected[] = {"started",    "stopped",   "receivedCommands 77", "requested 77", "show 77",
                            "posted 77",  "removed 77", "available 77",       "failed 77",    "tooBig 77"};
  for (int32_t i = 0; i < 10; ++i) {
    const ZTString action = ZTString::formatFromString(u"raise %d", i);
    EXPECT_EQ(narrow(server->processExpertRequest(77, action)), expected[i]) << i;
  }
  ASSERT_EQ(server->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(server->processExpertRequest(77, u"raise 0").getCode(), ZTError::eNotFound);
}

}  // namespace
