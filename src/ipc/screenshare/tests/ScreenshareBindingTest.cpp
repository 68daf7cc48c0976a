// The host and chat bindings within one process, through the adapter's component-object form:
// what arrives raw, objects that come home, the logon texts, the thumbnail that is not there and
// the exception that ends the serving process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ipc/core/tests/IpcTestSupport.h"
#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/screenshare/ChatIpc.h"
#include "ipc/screenshare/HostIpc.h"
#include "ipc/screenshare/ViewIpc.h"
#include "ipc/screenshare/tests/ScreenshareFakes.h"
#include "ipc/screenshare/tests/ScreenshareViewFakes.h"
#include "runtime/tests/LogRecorder.h"

namespace {

constexpr int kKilledByTerminate = 9;

using ipctest::narrow;
using zttest::LoggedText;
using zttest::LogRecorder;

// One raw answer of an adapter method.
struct Answer {
  int32_t code = 0;
  IpcBstr message;
  std::string text() const { return narrow(message.get()); }
};

class HostAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ensureRegistries();
    ASSERT_FALSE(CHostIpcAdapter::createInstance(&unknown_, host_).isError());
    void* typed = nullptr;
    ASSERT_EQ(unknown_->QueryInterface(IHostIpcAdapter::kIid, &typed), pal::hr::S_OK_);
    com_ = static_cast<IHostIpcAdapter*>(typed);
  }
  void TearDown() override {
    if (com_) com_->Release();
    if (unknown_) unknown_->Release();
  }
  void registerRaw(pal::IUnknown* listener, int32_t processId, int32_t objectId, Answer& a) {
    com_->m45(listener, processId, objectId, 0, 0, &a.code, a.message.out());
  }
  void unregisterRaw(pal::IUnknown* listener, int32_t processId, int32_t objectId, Answer& a) {
    com_->m46(listener, processId, objectId, 0, 0, &a.code, a.message.out());
  }

  std::shared_ptr<sstest::RecordingHost> host_ = std::make_shared<sstest::RecordingHost>();
  pal::IUnknown* unknown_ = nullptr;
  IHostIpcAdapter* com_ = nullptr;
};

TEST_F(HostAdapterTest, AListenerOfTheHostsOwnProcessArrivesAsItselfAndIsKeptUntilUnregistered) {
  auto listener = std::make_shared<sstest::RecordingHostListener>();
  IpcUnknownHolder sent;
  ASSERT_FALSE(CHostListenerIpcAdapter::createInstance(sent.out(), listener).isError());
  const size_t keptBefore = CRpcProxyLiveManager::instance().size();
  Answer registered;
  registerRaw(sent.get(), listener->getProcessId(), listener->getObjectId(), registered);
  EXPECT_EQ(registered.code, ZTError::eNoError);
  EXPECT_EQ(registered.text(), "registerListener local 2000");
  ASSERT_EQ(host_->listeners().size(), 1u);
  EXPECT_EQ(host_->listeners()[0].get(), listener.get()) << "the listener itself, not a proxy";
  EXPECT_EQ(listener->last(), u"selectControllerEvent 5") << "called directly, in this process";
  EXPECT_EQ(CRpcProxyLiveManager::instance().size(), keptBefore + 1);

  Answer unregistered;
  unregisterRaw(sent.get(), listener->getProcessId(), listener->getObjectId(), unregistered);
  EXPECT_EQ(unregistered.code, ZTError::eNoError);
  EXPECT_EQ(CRpcProxyLiveManager::instance().size(), keptBefore) << "no entry left under its key";
  const int asked = host_->count();
  Answer again;
  unregisterRaw(sent.get(), listener->getProcessId(), listener->getObjectId(), again);
  EXPECT_EQ(again.code, ZTCCLError::eNotRetained);
  EXPECT_EQ(host_->count(), asked + 1) << "the host was asked first";
}

TEST_F(HostAdapterTest, LogonTextsArriveInOrderAsSecureStringsAndNoneIsLogged) {
  const auto recorder = LogRecorder::install();
  IpcBstr user, domain, password;
  ASSERT_FALSE(RpcComTranslators::toBstr(ZTString(u"alice"), user.out()).isError());
  ASSERT_FALSE(RpcComTranslators::toBstr(ZTString(u"CORP"), domain.out()).isError());
  ASSERT_FALSE(RpcComTranslators::toBstr(ZTString(u"s3cr3t-Pw"), password.out()).isError());
  Answer a;
  com_->m44(user.get(), domain.get(), password.get(), 0, 0, &a.code, a.message.out());
  const auto logged = recorder->texts();
  LogRecorder::uninstall();
  EXPECT_EQ(a.code, ZTError::eNoError);
  EXPECT_EQ(narrow(host_->last().c_str()), "logonUser alice CORP s3cr3t-Pw true");
  for (const LoggedText& line : logged) {
    EXPECT_EQ(line.text.find(u"s3cr3t"), std::u16string::npos) << narrow(line.text.c_str());
  }
}

TEST_F(HostAdapterTest, AThumbnailThatIsNotThereIsNeverASuccess) {
  const auto recorder = LogRecorder::install();
  Answer empty;
  IpcBstr image;
  com_->m38(2, image.out(), 0, 0, &empty.code, empty.message.out());
  EXPECT_EQ(empty.code, ZTCCLError::eParamSerializationFailed) << "the host said yes but gave no image";
  EXPECT_EQ(image.get(), nullptr);
  Answer failed;
  IpcBstr none;
  com_->m38(3, none.out(), 0, 0, &failed.code, failed.message.out());
  EXPECT_EQ(failed.code, 7004) << "the host's own failure stands";
  const auto logged = recorder->texts();
  LogRecorder::uninstall();
  int errors = 0;
  for (const LoggedText& line : logged) {
    if (line.level == ZTLogLevel::eError) ++errors;
  }
  EXPECT_GE(errors, 2) << "each failed write is logged";
  Answer given;
  IpcBstr bytes;
  com_->m38(1, bytes.out(), 0, 0, &given.code, given.message.out());
  EXPECT_EQ(given.code, ZTError::eNoError);
  EXPECT_GT(pal::sysStringByteLen(bytes.get()), 16u);
}

TEST_F(HostAdapterTest, ACloakListOfRaggedLengthIsRefusedBeforeTheHostIsCalled) {
  std::vector<uint8_t> zeros(61, 0);
  IpcBstr records;
  ASSERT_FALSE(RpcComTranslators::toBstrBuffer(zeros.data(), 61, records.out()).isError());
  Answer a;
  int32_t id = -1;
  com_->m9(records.get(), &id, 0, 0, &a.code, a.message.out());
  EXPECT_EQ(a.code, ZTCCLError::eParamUnserializationFailed);
  EXPECT_EQ(host_->count(), 0);
  IpcBstr size;
  ASSERT_FALSE(RpcComTranslators::toBstrBuffer(zeros.data(), 9, size.out()).isError());
  Answer sized;
  com_->m36(size.get(), 0, 0, 0, &sized.code, sized.message.out());
  EXPECT_EQ(sized.code, ZTCCLError::eParamUnserializationFailed);
  EXPECT_EQ(host_->count(), 0);
}

TEST_F(HostAdapterTest, ADisposedAdapterStillAnswersAliveAndCallsNothing) {
  Answer disposed;
  com_->m50(&disposed.code, disposed.message.out());
  EXPECT_EQ(disposed.code, ZTError::eNoError);
  Answer alive;
  com_->m48(&alive.code, alive.message.out());
  EXPECT_EQ(alive.code, ZTStatus::eYes);
  Answer call;
  com_->m22(0, 0, &call.code, call.message.out());
  EXPECT_EQ(call.code, ZTCCLError::eDeadObject);
  EXPECT_EQ(host_->count(), 0);
}

TEST(HostAdapterDeathTest, AnExceptionInsideTheHostEndsTheServingProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ipctest::ensureRegistries();
        pal::IUnknown* unknown = nullptr;
        CHostIpcAdapter::createInstance(&unknown, std::make_shared<sstest::RecordingHost>());
        void* typed = nullptr;
        unknown->QueryInterface(IHostIpcAdapter::kIid, &typed);
        Answer a;
        static_cast<IHostIpcAdapter*>(typed)->m47(-1, 0, 0, &a.code, a.message.out());
        std::_Exit(3);  // not reached
      },
      ::testing::KilledBySignal(kKilledByTerminate), "");
}

TEST(ChatListenerAdapterTest, AListenerThatIsGoneAnswers12501ToEverything) {
  ipctest::ensureRegistries();
  auto listener = std::make_shared<sstest::RecordingChatListener>();
  IpcUnknownHolder adapter;
  ASSERT_FALSE(CChatChannelListenerIpcAdapter::createInstance(adapter.out(), listener).isError());
  void* typed = nullptr;
  ASSERT_EQ(adapter.get()->QueryInterface(IChatChannelListenerIpcAdapter::kIid, &typed), pal::hr::S_OK_);
  auto* com = static_cast<IChatChannelListenerIpcAdapter*>(typed);
  Answer sent;
  com->m2(0, 0, &sent.code, sent.message.out());
  EXPECT_EQ(sent.code, ZTError::eNoError);
  EXPECT_EQ(listener->last(), u"messageSentEvent");
  listener.reset();
  Answer again, alive, ids;
  com->m2(0, 0, &again.code, again.message.out());
  com->m3(&alive.code, alive.message.out());
  int32_t processId = -7, objectId = -7;
  com->m6(&processId, &objectId, &ids.code, ids.message.out());
  EXPECT_EQ(again.code, ZTCCLError::eDeadObject);
  EXPECT_EQ(alive.code, ZTCCLError::eDeadObject);
  EXPECT_EQ(ids.code, ZTCCLError::eDeadObject);
  EXPECT_EQ(processId, -7) << "the id outputs stay as they were";
  com->Release();
}

TEST(ViewAdapterTest, AListenerOfTheViewersOwnProcessArrivesAsItself) {
  ipctest::ensureRegistries();
  auto view = std::make_shared<sstest::RecordingView>();
  IpcUnknownHolder adapter;
  ASSERT_FALSE(CViewIpcAdapter::createInstance(adapter.out(), view).isError());
  void* typed = nullptr;
  ASSERT_EQ(adapter.get()->QueryInterface(IViewIpcAdapter::kIid, &typed), pal::hr::S_OK_);
  auto* com = static_cast<IViewIpcAdapter*>(typed);
  auto listener = std::make_shared<sstest::RecordingViewListener>();
  IpcUnknownHolder sent;
  ASSERT_FALSE(CViewListenerIpcAdapter::createInstance(sent.out(), listener).isError());
  Answer registered;
  com->m39(sent.get(), listener->getProcessId(), listener->getObjectId(), 0, 0, &registered.code,
           registered.message.out());
  EXPECT_EQ(registered.text(), "registerListener local 2000 2000");
  EXPECT_EQ(listener->count(), 2) << "its events reached it directly";
  Answer unregistered;
  com->m40(sent.get(), listener->getProcessId(), listener->getObjectId(), 0, 0, &unregistered.code,
           unregistered.message.out());
  EXPECT_EQ(unregistered.code, ZTError::eNoError);
  com->Release();
}

}  // namespace
