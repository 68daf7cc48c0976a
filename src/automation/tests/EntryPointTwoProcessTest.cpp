// The entry-point and callback bindings across two processes: this process holds the agent's
// side (an entry-point proxy and local callbacks), the child serves a scripted entry point.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "automation/FileTransfer.pb.h"
#include "automation/ipc/EntryPointIpc.h"
#include "automation/tests/EntryPointChild.h"
#include "ipc/core/tests/IpcTestSupport.h"
#include "pal/base/PalGuid.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using automationtest::kDeclaredInterface;
using automationtest::kEventValue;
using automationtest::kKnownEvent;

QBNObject object(const std::string& name, const std::string& value) {
  QBNObject o;
  o.set_name(name);
  o.set_value(value);
  return o;
}

// The agent's answer channel in this process: what the entry point sent back.
class RecordingCallback final : public CRemotableObject<IQBNAsyncCallback> {
 public:
  ZTResult sendResponse(const ZTResult& result, const std::string& response) override {
    ++calls;
    code = result.getCode();
    this->response = response;
    return ZTError::eNoError;
  }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
  int calls = 0;
  int32_t code = 0;
  std::string response;
};

class EntryPointTwoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { start("serve"); }
  // The child in `mode` (EntryPointChild.cpp) and a proxy of the entry point it serves.
  void start(const std::string& mode) {
    ipctest::ensureRegistries();
    ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
    ASSERT_EQ(pal::startObjectCalls(), pal::hr::S_OK_);
    pal::GUID clsid{};
    ASSERT_EQ(pal::createGuid(clsid), 0u);
    const std::u16string text = pal::stringFromClsid(clsid);
    child_ = tvqtest::spawnProgram(TVQ_AUTOMATION_CHILD, {mode, std::string(text.begin(), text.end())}, {}, true);
    ASSERT_GT(child_.pid, 0);
    void* pointer = nullptr;
    pal::HRESULT h = pal::hr::S_OK_;
    ASSERT_TRUE(tvqtest::eventually([&] {
      h = pal::coGetClassObject(clsid, IQBNApplicationEntryPointIpcAdapter::kIid, &pointer);
      return h != pal::hr::REGDB_E_CLASSNOTREG_;
    }));
    ASSERT_EQ(h, pal::hr::S_OK_);
    const ZTResult r = QBNApplicationEntryPointIpcProxy::createInstance(entry_, static_cast<pal::IUnknown*>(pointer));
    static_cast<pal::IUnknown*>(pointer)->Release();
    ASSERT_FALSE(r.isError()) << ipctest::narrow(r);
    ASSERT_TRUE(entry_);
  }
  void TearDown() override {
    entry_.reset();
    if (child_.stdinWrite >= 0) std::fclose(fdopen(child_.stdinWrite, "w"));
    if (child_.pid > 0) {
      EXPECT_EQ(tvqtest::reapChild(child_.pid), 0);
    }
    pal::stopObjectCalls();
    pal::coUninitialize();
  }

  tvqtest::SysRoot root_;
  tvqtest::Child child_;
  std::shared_ptr<IQBNApplicationEntryPoint> entry_;
};

// Odd lengths and zero bytes cross both ways; a failed command still hands back what it wrote.
TEST_F(EntryPointTwoProcessTest, SendCommandKeepsOddBytesWithZeros) {
  const std::string value("a\0b\0\xFF", 5);
  std::string response;
  ZTResult r = entry_->sendCommand(object("TVQ.Chat.SendChatMessageCommand", value), response);
  ASSERT_EQ(r.getCode(), ZTError::eNoError) << ipctest::narrow(r);
  EXPECT_EQ(response, "1:TVQ.Chat.SendChatMessageCommand:" + value);
  EXPECT_EQ(response.size() % 2, 1u);

  r = entry_->sendCommand(object("fail", std::string(1, '\0')), response);
  EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
  EXPECT_EQ(response, std::string("2:fail:\0", 8));
}

// A message without its required value is sent as it is and refused by the serving side before
// the entry point sees it: the next command is the entry point's first.
TEST_F(EntryPointTwoProcessTest, IncompleteObjectIsRefusedAndNotCalled) {
  QBNObject noValue;
  noValue.set_name("TVQ.Customer.UICustomerLauncher.JoinSessionCommand");
  std::string response = "untouched";
  EXPECT_EQ(entry_->sendCommand(noValue, response).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(entry_->waitForEvent(noValue, kEventValue).getCode(), ZTError::eBadFormat);
  auto callback = std::make_shared<RecordingCallback>();
  EXPECT_EQ(entry_->postCommand(noValue, callback).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(callback->calls, 0);

  ASSERT_EQ(entry_->sendCommand(object("x", ""), response).getCode(), ZTError::eNoError);
  EXPECT_EQ(response, "1:x:");
}

TEST_F(EntryPointTwoProcessTest, QueriesCarryNamesTypesAndValues) {
  EXPECT_EQ(entry_->implementInterface(kDeclaredInterface).getCode(), ZTStatus::eYes);
  EXPECT_EQ(entry_->implementInterface("IQBNOther").getCode(), ZTStatus::eNo);
  int32_t type = 0;
  ASSERT_EQ(entry_->getCommandType("TVQ.FileTransfer.TransferAsyncCommand", type).getCode(), ZTError::eNoError);
  EXPECT_EQ(type, 2);
  ASSERT_EQ(entry_->getCommandType("TVQ.Launcher.GetBuildNumberCommand", type).getCode(), ZTError::eNoError);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(entry_->hasEvent(kKnownEvent).getCode(), ZTStatus::eYes);
  EXPECT_EQ(entry_->hasEvent("TVQ.Chat.CloseChatCommand").getCode(), ZTStatus::eNo);
  EXPECT_EQ(entry_->waitForEvent(object(kKnownEvent, ""), kEventValue).getCode(), ZTError::eNoError);
  EXPECT_EQ(entry_->waitForEvent(object(kKnownEvent, ""), kEventValue + 1).getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(entry_->isProxy());
  EXPECT_EQ(entry_->isAlive().getCode(), ZTStatus::eYes);
}

// The agent calls one proxy from several threads at once; every call is served once.
TEST_F(EntryPointTwoProcessTest, ProxyServesCallsFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 10;
  std::vector<std::vector<std::string>> responses(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        std::string response;
        if (entry_->sendCommand(object("t", std::to_string(t)), response).getCode() == ZTError::eNoError)
          responses[t].push_back(response);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int> numbers;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(responses[t].size(), size_t{kCalls});
    for (const std::string& r : responses[t]) {
      EXPECT_EQ(r.substr(r.find(':')), ":t:" + std::to_string(t));
      numbers.insert(std::stoi(r));
    }
  }
  EXPECT_EQ(numbers.size(), size_t{kThreads * kCalls});
  EXPECT_EQ(*numbers.rbegin(), kThreads * kCalls);
}

// A callback of this process crosses as an adapter; the entry point's answer through its proxy
// reaches this very object. No callback reaches the entry point as none.
TEST_F(EntryPointTwoProcessTest, PostedCommandAnswersThroughThePostersCallback) {
  EXPECT_EQ(entry_->postCommand(object("TVQ.Chat.GetChatMessagesCommand", ""), nullptr).getCode(), ZTStatus::eNo);

  auto callback = std::make_shared<RecordingCallback>();
  const std::string value("\0z", 2);
  ZTResult r = entry_->postCommand(object("TVQ.Chat.GetChatMessagesCommand", value), callback);
  ASSERT_EQ(r.getCode(), ZTError::eNoError) << ipctest::narrow(r);
  EXPECT_EQ(callback->calls, 1);
  EXPECT_EQ(callback->code, ZTError::eNoError);
  EXPECT_EQ(callback->response, "posted:" + value);

  // The same callback again, while the entry point still holds it: the serving side finds the
  // proxy it already has rather than wrapping the callback a second time.
  ASSERT_EQ(entry_->postCommand(object("y", "2"), callback).getCode(), ZTError::eNoError);
  EXPECT_EQ(callback->calls, 2);
  EXPECT_EQ(callback->response, "posted:2:again");

  auto other = std::make_shared<RecordingCallback>();
  ASSERT_EQ(entry_->postCommand(object("y", "3"), other).getCode(), ZTError::eNoError);
  EXPECT_EQ(other->response, "posted:3");
  EXPECT_EQ(callback->calls, 2);
}

// Once the entry point is gone its adapter answers 12501 and the proxy reports itself dead; the
// proxy's id is the one fetched at binding.
TEST_F(EntryPointTwoProcessTest, DeadEntryPointAnswersDeadAndIsReported) {
  const uint64_t id = entry_->getId();
  EXPECT_EQ(id, automationObjectId(entry_->getObjectId(), child_.pid));
  EXPECT_EQ(static_cast<int32_t>(id >> 32), entry_->getObjectId());

  ipctest::DeadCounter dead;
  ASSERT_EQ(entry_->stopDelegator(automationtest::kDropEntryPoint).getCode(), ZTError::eNoError);
  EXPECT_EQ(entry_->isAlive().getCode(), ZTCCLError::eDeadObject);
  EXPECT_GE(dead.count, 1);
  EXPECT_EQ(dead.last, static_cast<const IRemotable*>(entry_.get()));
  std::string response;
  EXPECT_EQ(entry_->sendCommand(object("x", "1"), response).getCode(), ZTCCLError::eDeadObject);
  EXPECT_EQ(entry_->getId(), id);
}

TEST(EntryPointBindingTest, ObjectIdsCarryNumberHighAndProcessLow) {
  EXPECT_EQ(automationObjectId(-2, 420), 0xFFFFFFFE000001A4u);
  EXPECT_EQ(automationObjectId(-3, 0), 0xFFFFFFFD00000000u);
  auto callback = std::make_shared<RecordingCallback>();
  EXPECT_EQ(callback->getId(), automationObjectId(callback->getObjectId(), callback->getProcessId()));
  EXPECT_FALSE(callback->isProxy());
}

TEST(EntryPointBindingTest, BindingsRefuseWhatTheyCannotServe) {
  std::shared_ptr<IQBNApplicationEntryPoint> proxy;
  EXPECT_EQ(QBNApplicationEntryPointIpcProxy::createInstance(proxy, nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(proxy);
  pal::IUnknown* adapter = nullptr;
  EXPECT_EQ(QBNAsyncCallbackIpcAdapter::createInstance(&adapter, nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(adapter, nullptr);
}

// The file-transfer entry point of the other process answers while this process's command is
// still being served there; the agent posts again from inside that answer, and is served.
class TransferEntryPointTwoProcessTest : public EntryPointTwoProcessTest {
 protected:
  void SetUp() override { start("transfer"); }
};

// Posts `then` through `entry` from inside the first answer it hears.
class CallingBackCallback final : public CRemotableObject<IQBNAsyncCallback> {
 public:
  CallingBackCallback(std::shared_ptr<IQBNApplicationEntryPoint> entry, QBNObject then,
                      std::shared_ptr<IQBNAsyncCallback> thenCallback)
      : entry_(std::move(entry)), then_(std::move(then)), thenCallback_(std::move(thenCallback)) {}
  ZTResult sendResponse(const ZTResult& result, const std::string& response) override {
    code = result.getCode();
    this->response = response;
    if (calls++ == 0) posted = entry_->postCommand(then_, thenCallback_).getCode();
    return ZTError::eNoError;
  }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
  std::atomic<int> calls{0};
  std::atomic<int32_t> code{0}, posted{0};
  std::string response;

 private:
  std::shared_ptr<IQBNApplicationEntryPoint> entry_;
  QBNObject then_;
  std::shared_ptr<IQBNAsyncCallback> thenCallback_;
};

template <class M>
QBNObject command(const M& m) {
  return object(m.GetDescriptor()->full_name(), m.SerializeAsString());
}

std::vector<int> statusesOf(const std::string& bytes) {
  TVQ::FileTransfer::TransferStatusListReponse list;
  std::vector<int> out;
  if (!list.ParseFromString(bytes)) return {-1};
  for (const auto& r : list.statuslist()) out.push_back(r.status());
  return out;
}

TEST_F(TransferEntryPointTwoProcessTest, AnAgentCallingBackFromInsideTheAnswerIsServed) {
  using namespace TVQ::FileTransfer;
  WaitForTransferStatusCommand wait;
  wait.set_notify(FT_INIT);
  auto nested = std::make_shared<RecordingCallback>();
  auto first = std::make_shared<CallingBackCallback>(entry_, command(wait), nested);
  TransferCommand transfer;
  transfer.set_participantid(1);
  transfer.add_filenames("a.txt");
  transfer.set_notify(FT_DONE);
  ASSERT_EQ(entry_->postCommand(command(transfer), first).getCode(), ZTError::eNoError);
  EXPECT_EQ(first->calls.load(), 1);
  EXPECT_EQ(first->code.load(), ZTError::eNoError);
  EXPECT_EQ(statusesOf(first->response), (std::vector<int>{FT_INIT, FT_DONE}));
  EXPECT_EQ(first->posted.load(), ZTError::eNoError);
  EXPECT_EQ(nested->calls, 0);

  // The nested request was kept: the next request replaces it, and it hears so.
  auto third = std::make_shared<RecordingCallback>();
  transfer.set_notify(FT_INIT);
  ASSERT_EQ(entry_->postCommand(command(transfer), third).getCode(), ZTError::eNoError);
  EXPECT_EQ(nested->calls, 1);
  EXPECT_NE(nested->code, ZTError::eNoError);
  EXPECT_EQ(third->calls, 1);
  EXPECT_EQ(statusesOf(third->response), (std::vector<int>{FT_INIT}));
}

}  // namespace
