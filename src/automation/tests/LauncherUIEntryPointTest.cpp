#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "automation/UICustomerLauncher.pb.h"
#include "automation/entrypoints/CUICustomerLauncherEntryPoint.h"

namespace {

using namespace TVQ::Customer::UICustomerLauncher;
using LauncherEP = CUICustomerLauncherEntryPoint;

// A launcher UI that delivers its events at once to the listener registered with it.
class FakeLauncherUI final : public ILauncherUIEvents {
 public:
  ZTResult dispatchEvent(int32_t eventId) override {
    raised.push_back(eventId);
    if (failDispatch) return ZTError::eNoAccess;
    if (eventId == LauncherEP::kUSChangeAccessCodeEvent && listener) listener->USChangeAccessCodeEvent();
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherListener>& l) override {
    if (refuseListener) return ZTError::eExists;
    listener = l;
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>& l) override {
    if (listener == l) listener.reset();
    return ZTError::eNoError;
  }
  // What the launcher reports back, reaching only a registered listener.
  void joined() {
    if (listener) listener->qbnJoinEvent();
  }
  void unattendedSupport(bool enabled) {
    if (listener) listener->qbnUSSetUpEvent(enabled);
  }
  std::shared_ptr<IUICustomerLauncherListener> listener;
  std::vector<int32_t> raised;
  bool failDispatch = false;
  bool refuseListener = false;
};

class LauncherAnswerRecorder final : public CRemotableObject<IQBNAsyncCallback> {
 public:
  ZTResult sendResponse(const ZTResult& result, const std::string& data) override {
    std::lock_guard<std::mutex> lock(mutex);
    codes.push_back(result.getCode());
    bytes.push_back(data);
    if (onResponse) onResponse();
    return ZTError::eNoError;
  }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
  std::mutex mutex;
  std::vector<ZTResultCode> codes;
  std::vector<std::string> bytes;
  std::function<void()> onResponse;
};

struct LauncherFixture {
  LauncherFixture() {
    ep = std::make_shared<LauncherEP>([this](std::shared_ptr<ILauncherUIEvents>& out) {
      if (lookupError) return ZTResult(lookupError);
      out = ui;
      return ZTResult(ZTError::eNoError);
    });
  }
  static QBNObject command(const google::protobuf::Message& m) {
    QBNObject o;
    o.set_name(m.GetDescriptor()->full_name());
    o.set_value(m.SerializeAsString());
    return o;
  }
  ZTResultCode send(const google::protobuf::Message& m) {
    std::string response;
    const ZTResultCode code = ep->sendCommand(command(m), response).getCode();
    EXPECT_TRUE(response.empty());
    return code;
  }
  ZTResultCode post(const google::protobuf::Message& m, const std::shared_ptr<LauncherAnswerRecorder>& cb) {
    return ep->postCommand(command(m), cb).getCode();
  }
  std::shared_ptr<FakeLauncherUI> ui = std::make_shared<FakeLauncherUI>();
  ZTResultCode lookupError = 0;
  std::shared_ptr<LauncherEP> ep;
};

template <class Response>
Response parsed(const std::string& bytes) {
  Response r;
  EXPECT_TRUE(r.ParseFromString(bytes));
  return r;
}

TEST(LauncherUIEntryPointTest, JoinRaisesActionJoinAndTheLaterJoinEventAnswersTokenOne) {
  LauncherFixture f;
  ASSERT_EQ(f.send(InitializeCommand()), ZTError::eNoError);
  auto cb = std::make_shared<LauncherAnswerRecorder>();
  EXPECT_EQ(f.post(JoinSessionCommand(), cb), ZTError::eNoError);
  EXPECT_EQ(f.ui->raised, std::vector<int32_t>{25});
  EXPECT_TRUE(cb->codes.empty());
  f.ui->joined();
  ASSERT_EQ(cb->codes, std::vector<ZTResultCode>{ZTError::eNoError});
  EXPECT_EQ(parsed<JoinSessionResponse>(cb->bytes[0]).token(), 1u);
  // The slot is empty again: a second event answers no one.
  f.ui->joined();
  EXPECT_EQ(cb->codes.size(), 1u);
}

TEST(LauncherUIEntryPointTest, ASecondJoinReplacesTheFirstWhoseCallerHearsAnError) {
  LauncherFixture f;
  f.send(InitializeCommand());
  auto first = std::make_shared<LauncherAnswerRecorder>();
  auto second = std::make_shared<LauncherAnswerRecorder>();
  f.post(JoinSessionCommand(), first);
  f.post(JoinSessionCommand(), second);
  ASSERT_EQ(first->codes.size(), 1u);
  EXPECT_NE(first->codes[0], ZTError::eNoError);
  f.ui->joined();
  EXPECT_EQ(first->codes.size(), 1u);
  ASSERT_EQ(second->codes, std::vector<ZTResultCode>{ZTError::eNoError});
  EXPECT_EQ(parsed<JoinSessionResponse>(second->bytes[0]).token(), 1u);
}

TEST(LauncherUIEntryPointTest, WaitOnJoinRaisesNothingAndWaitsForTheNextJoinEvent) {
  LauncherFixture f;
  f.send(InitializeCommand());
  f.ui->joined();  // before anyone waits
  auto cb = std::make_shared<LauncherAnswerRecorder>();
  EXPECT_EQ(f.post(WaitOnJoinSessionCommand(), cb), ZTError::eNoError);
  EXPECT_TRUE(f.ui->raised.empty());
  EXPECT_TRUE(cb->codes.empty());
  f.ui->joined();
  ASSERT_EQ(cb->codes.size(), 1u);
  EXPECT_EQ(parsed<JoinSessionResponse>(cb->bytes[0]).token(), 1u);
}

TEST(LauncherUIEntryPointTest, UnattendedSetUpAndRemovalAreAnsweredEachByItsOwnFlag) {
  LauncherFixture f;
  f.send(InitializeCommand());
  auto setUp = std::make_shared<LauncherAnswerRecorder>();
  EXPECT_EQ(f.post(SetUpUnattendedSupportCommand(), setUp), ZTError::eNoError);
  f.ui->unattendedSupport(false);  // no removal pending: nothing, the set-up still waits
  EXPECT_TRUE(setUp->codes.empty());
  f.ui->unattendedSupport(true);
  ASSERT_EQ(setUp->codes, std::vector<ZTResultCode>{ZTError::eNoError});
  EXPECT_TRUE(parsed<SetUpUnattendedSupportResponse>(setUp->bytes[0]).success());

  auto removal = std::make_shared<LauncherAnswerRecorder>();
  EXPECT_EQ(f.post(RemoveUnattendedSupportCommand(), removal), ZTError::eNoError);
  f.ui->unattendedSupport(true);
  EXPECT_TRUE(removal->codes.empty());
  f.ui->unattendedSupport(false);
  ASSERT_EQ(removal->codes, std::vector<ZTResultCode>{ZTError::eNoError});
  EXPECT_TRUE(parsed<RemoveUnattendedSupportResponse>(removal->bytes[0]).removed());
  EXPECT_EQ(f.ui->raised, (std::vector<int32_t>{29, 46}));
}

TEST(LauncherUIEntryPointTest, ChangeAccessCodeIsAnsweredByItsOwnEventOnlyOnceRegistered) {
  LauncherFixture f;
  auto unheard = std::make_shared<LauncherAnswerRecorder>();
  EXPECT_EQ(f.post(ChangeAccessCodeCommand(), unheard), ZTError::eNoError);
  EXPECT_EQ(f.ui->raised, std::vector<int32_t>{38});
  EXPECT_TRUE(unheard->codes.empty());

  EXPECT_EQ(f.send(InitializeCommand()), ZTError::eNoError);
  auto cb = std::make_shared<LauncherAnswerRecorder>();
  EXPECT_EQ(f.post(ChangeAccessCodeCommand(), cb), ZTError::eNoError);
  ASSERT_EQ(cb->codes, std::vector<ZTResultCode>{ZTError::eNoError});
  EXPECT_TRUE(parsed<ChangeAccessCodeResponse>(cb->bytes[0]).changed());
}

TEST(LauncherUIEntryPointTest, QuitRaisesExitAndUnregistersUntilInitializeAgain) {
  LauncherFixture f;
  f.send(InitializeCommand());
  EXPECT_EQ(f.send(CloseSessionCommand()), ZTError::eNoError);
  EXPECT_TRUE(f.ui->raised.empty());
  EXPECT_EQ(f.send(QuitCommand()), ZTError::eNoError);
  EXPECT_EQ(f.ui->raised, std::vector<int32_t>{21});
  EXPECT_EQ(f.ui->listener, nullptr);

  auto cb = std::make_shared<LauncherAnswerRecorder>();
  f.post(JoinSessionCommand(), cb);
  f.ui->joined();
  EXPECT_TRUE(cb->codes.empty());
  f.send(InitializeCommand());
  f.ui->joined();
  EXPECT_EQ(cb->codes.size(), 1u);
}

TEST(LauncherUIEntryPointTest, WithoutThePluginEveryCommandFailsAndNoCallbackIsKept) {
  LauncherFixture f;
  f.send(InitializeCommand());
  const auto ui = f.ui;
  f.ui.reset();
  std::string response;
  const ZTResult dead = f.ep->sendCommand(LauncherFixture::command(CloseSessionCommand()), response);
  EXPECT_EQ(dead.getCode(), ZTError::eUnexpected);
  EXPECT_NE(std::u16string(dead.getMessage()).find(u"The CustomerLauncher Plugin is dead!"), std::u16string::npos);
  auto cb = std::make_shared<LauncherAnswerRecorder>();
  EXPECT_EQ(f.post(JoinSessionCommand(), cb), ZTError::eUnexpected);
  ui->joined();
  EXPECT_TRUE(cb->codes.empty());
  EXPECT_TRUE(ui->raised.empty());

  f.lookupError = ZTError::eNotFound;
  EXPECT_EQ(f.send(QuitCommand()), ZTError::eNotFound);
  EXPECT_EQ(f.post(SetUpUnattendedSupportCommand(), cb), ZTError::eNotFound);
}

TEST(LauncherUIEntryPointTest, AFailedDispatchIsReturnedAndTheCallbackStaysPending) {
  LauncherFixture f;
  f.send(InitializeCommand());
  f.ui->failDispatch = true;
  auto cb = std::make_shared<LauncherAnswerRecorder>();
  EXPECT_EQ(f.post(JoinSessionCommand(), cb), ZTError::eNoAccess);
  EXPECT_EQ(f.send(QuitCommand()), ZTError::eNoAccess);
  f.ui->failDispatch = false;
  f.send(InitializeCommand());
  f.ui->joined();
  EXPECT_EQ(cb->codes, std::vector<ZTResultCode>{ZTError::eNoError});

  f.ui->refuseListener = true;
  EXPECT_EQ(f.send(InitializeCommand()), ZTError::eExists);
}

// The agent may post its next wait from another thread while it still handles the answer.
TEST(LauncherUIEntryPointTest, AnAgentPostingFromInsideTheAnswerIsNotBlocked) {
  LauncherFixture f;
  f.send(InitializeCommand());
  auto first = std::make_shared<LauncherAnswerRecorder>();
  auto next = std::make_shared<LauncherAnswerRecorder>();
  ZTResultCode posted = 0;
  first->onResponse = [&] {
    std::thread agent([&] { posted = f.post(WaitOnJoinSessionCommand(), next); });
    agent.join();
  };
  f.post(JoinSessionCommand(), first);
  f.ui->joined();
  EXPECT_EQ(posted, ZTError::eNoError);
  f.ui->joined();
  EXPECT_EQ(next->codes, std::vector<ZTResultCode>{ZTError::eNoError});
}

TEST(LauncherUIEntryPointTest, IdentityAndCommandKinds) {
  LauncherFixture f;
  EXPECT_EQ(LauncherEP::addressee().SerializeAsString(), std::string("\x08\xCA\x01\x10\x15", 5));
  const auto listener = f.ep->listener();
  EXPECT_EQ(listener, f.ep->listener());
  EXPECT_EQ(listener->isAlive().getCode(), ZTStatus::eYes);
  int32_t type = 0;
  EXPECT_EQ(f.ep->getCommandType("TVQ.Customer.UICustomerLauncher.QuitCommand", type).getCode(), ZTError::eNoError);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(f.ep->getCommandType("TVQ.Customer.UICustomerLauncher.WaitOnJoinSessionCommand", type).getCode(),
            ZTError::eNoError);
  EXPECT_EQ(type, 2);
}

}  // namespace
