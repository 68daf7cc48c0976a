#include "automation/entrypoints/CUICustomerLauncherEntryPoint.h"

#include <utility>

#include "automation/entrypoints/EntryPointAnswers.h"
#include "customerui/launcher/CUICustomerLauncherPlugin.h"
#include "customerui/session/FeaturePluginLookup.h"
#include "runtime/core/ZTLog.h"

using namespace TVQ::Customer::UICustomerLauncher;
using LauncherEP = CUICustomerLauncherEntryPoint;
using tvq::automation::QBNAnswer;

namespace {

[[maybe_unused]] const bool kLauncherUIInitialize = addQBNSyncCommand<LauncherEP, InitializeCommand>(&LauncherEP::initialize);
[[maybe_unused]] const bool kLauncherUICloseSession =
    addQBNSyncCommand<LauncherEP, CloseSessionCommand>(&LauncherEP::closeSession);
[[maybe_unused]] const bool kLauncherUIQuit = addQBNSyncCommand<LauncherEP, QuitCommand>(&LauncherEP::quit);
[[maybe_unused]] const bool kLauncherUIJoin = addQBNAsyncCommand<LauncherEP, JoinSessionCommand>(&LauncherEP::joinSession);
[[maybe_unused]] const bool kLauncherUIWaitOnJoin =
    addQBNAsyncCommand<LauncherEP, WaitOnJoinSessionCommand>(&LauncherEP::waitOnJoinSession);
[[maybe_unused]] const bool kLauncherUISetUp =
    addQBNAsyncCommand<LauncherEP, SetUpUnattendedSupportCommand>(&LauncherEP::setUpUnattendedSupport);
[[maybe_unused]] const bool kLauncherUIRemove =
    addQBNAsyncCommand<LauncherEP, RemoveUnattendedSupportCommand>(&LauncherEP::removeUnattendedSupport);
[[maybe_unused]] const bool kLauncherUIChangeAccessCode =
    addQBNAsyncCommand<LauncherEP, ChangeAccessCodeCommand>(&LauncherEP::changeAccessCode);

// The process's launcher UI plug-in, held for one command.
class PluginEvents final : public ILauncherUIEvents {
 public:
  explicit PluginEvents(std::shared_ptr<CUICustomerLauncherPlugin> plugin) : plugin_(std::move(plugin)) {}
  ZTResult dispatchEvent(int32_t eventId) override { return plugin_->dispatchEvent(eventId); }
  ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherListener>& l) override {
    return plugin_->registerListener(l);
  }
  ZTResult unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>& l) override {
    return plugin_->unregisterListener(l);
  }

 private:
  std::shared_ptr<CUICustomerLauncherPlugin> plugin_;
};

}  // namespace

// The entry point as a launcher-UI listener: three events answer pending commands, the rest are
// not its business.
class CUICustomerLauncherEntryPoint::Listener final : public CRemotableObject<IUICustomerLauncherListener> {
 public:
  explicit Listener(std::weak_ptr<CUICustomerLauncherEntryPoint> owner) : owner_(std::move(owner)) {}
  ZTResult USChangeAccessCodeEvent() override {
    if (const auto owner = owner_.lock()) owner->USChangeAccessCodeEvent();
    return ZTError::eNoError;
  }
  ZTResult qbnUSSetUpEvent(bool value) override {
    if (const auto owner = owner_.lock()) owner->qbnUSSetUpEvent(value);
    return ZTError::eNoError;
  }
  ZTResult qbnJoinEvent() override {
    if (const auto owner = owner_.lock()) owner->qbnJoinEvent();
    return ZTError::eNoError;
  }
  ZTResult verifyMeetingIdEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult exitEvent() override { return ZTError::eNoError; }
  ZTResult actionCancelledEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult verifyLoginEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult updateConnectionStatusEvent() override { return ZTError::eNoError; }
  ZTResult actionJoinEvent() override { return ZTError::eNoError; }
  ZTResult showAskUpdateEvent(bool) override { return ZTError::eNoError; }
  ZTResult actionConnectEvent() override { return ZTError::eNoError; }
  ZTResult sessionEndedDialogCloseEvent(bool) override { return ZTError::eNoError; }
  ZTResult USSetupEvent() override { return ZTError::eNoError; }
  ZTResult USVerifyRegisterEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USReplaceNicknameEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USBlockAccessEvent(bool) override { return ZTError::eNoError; }
  ZTResult USScheduleAccessEvent() override { return ZTError::eNoError; }
  ZTResult USRemoteRepInfoEvent() override { return ZTError::eNoError; }
  ZTResult USRemoteRepInfoDoneEvent() override { return ZTError::eNoError; }
  ZTResult USRepRequestToInstallEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USReplaceRepresentativeEvent(bool) override { return ZTError::eNoError; }
  ZTResult USVerifyChangeAccessCodeEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USVerifyChangeAccessCodeStatusDoneEvent() override { return ZTError::eNoError; }
  ZTResult USChangeNicknameEvent() override { return ZTError::eNoError; }
  ZTResult USShowUpdateStoredPasswordDialogEvent() override { return ZTError::eNoError; }
  ZTResult USUpdateStoredPasswordResponseEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USVerifyChangeNicknameEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USShowConnectionPromptEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult USRemoveUnattendedSupportEvent() override { return ZTError::eNoError; }
  ZTResult logoffEvent() override { return ZTError::eNoError; }

 private:
  std::weak_ptr<CUICustomerLauncherEntryPoint> owner_;
};

CUICustomerLauncherEntryPoint::LauncherUILookup CUICustomerLauncherEntryPoint::processLauncherUI() {
  return [](std::shared_ptr<ILauncherUIEvents>& out) {
    std::shared_ptr<IPlugin> plugin;
    const ZTResult found = customerui::processPluginLookup()(kUICustomerLauncherPluginName, -1, plugin);
    if (found.isError()) return ztResultAt(found, ZT_HERE);
    auto launcher = std::dynamic_pointer_cast<CUICustomerLauncherPlugin>(plugin);
    if (!launcher) return ztErrorAt(ZTError::eUnexpected, u"The CustomerLauncher Plugin is dead!", ZT_HERE);
    out = std::make_shared<PluginEvents>(std::move(launcher));
    return ZTResult(ZTError::eNoError);
  };
}

CUICustomerLauncherEntryPoint::CUICustomerLauncherEntryPoint(LauncherUILookup lookup) : lookup_(std::move(lookup)) {}

const QBNAgentLib::QBNAgent::Addressee& CUICustomerLauncherEntryPoint::addressee() {
  static const QBNAgentLib::QBNAgent::Addressee kAddressee = [] {
    QBNAgentLib::QBNAgent::Addressee a;
    a.set_application(QBNAgentLib::QBNAgent::Addressee::eTVQCustomer);
    a.set_module(QBNAgentLib::QBNAgent::Addressee::eSystemLauncher);
    return a;
  }();
  return kAddressee;
}

std::shared_ptr<EntryPointFactory> CUICustomerLauncherEntryPoint::addToProcessFactory() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"Adding QBN UI Customer Launcher Entry Point.");
  auto entryPoint = std::make_shared<CUICustomerLauncherEntryPoint>();
  auto factory = EntryPointFactory::get(kUICustomerLauncherPluginName);
  factory->addEntryPoint(entryPoint, addressee());
  return factory;
}

std::shared_ptr<IUICustomerLauncherListener> CUICustomerLauncherEntryPoint::listener() {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  if (!listener_) listener_ = std::make_shared<Listener>(weak_from_this());
  return listener_;
}

ZTResult CUICustomerLauncherEntryPoint::findLauncherUI(std::shared_ptr<ILauncherUIEvents>& out) {
  const ZTResult found =
      lookup_ ? lookup_(out) : ztErrorAt(ZTError::eUnexpected, u"The CustomerLauncher Plugin is dead!", ZT_HERE);
  if (found.isError()) return ztResultAt(found, ZT_HERE);
  if (!out) return ztErrorAt(ZTError::eUnexpected, u"The CustomerLauncher Plugin is dead!", ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CUICustomerLauncherEntryPoint::initialize(const InitializeCommand&, std::string&) {
  CFunctionTrace trace(u"%s", u"CUICustomerLauncherEntryPointInitializeCommand::sendCommand()");
  std::shared_ptr<ILauncherUIEvents> ui;
  const ZTResult found = findLauncherUI(ui);
  if (found.isError()) return found;
  const ZTResult registered = ui->registerListener(listener());
  return registered.isError() ? ztResultAt(registered, ZT_HERE) : registered;
}

ZTResult CUICustomerLauncherEntryPoint::closeSession(const CloseSessionCommand&, std::string&) {
  CFunctionTrace trace(u"%s", u"CUICustomerLauncherEntryPointCloseSessionCommand::sendCommand()");
  std::shared_ptr<ILauncherUIEvents> ui;
  return findLauncherUI(ui);
}

ZTResult CUICustomerLauncherEntryPoint::quit(const QuitCommand&, std::string&) {
  CFunctionTrace trace(u"%s", u"CUICustomerLauncherEntryPointQuitCommand::sendCommand()");
  std::shared_ptr<ILauncherUIEvents> ui;
  const ZTResult found = findLauncherUI(ui);
  if (found.isError()) return found;
  ZTResult raised = ui->dispatchEvent(kExitEvent);
  if (raised.isError()) raised = ztResultAt(raised, ZT_HERE);
  ui->unregisterListener(listener());
  return raised;
}

ZTResult CUICustomerLauncherEntryPoint::post(Slot& slot, const Callback& callback, int32_t eventId) {
  std::shared_ptr<ILauncherUIEvents> ui;
  const ZTResult found = findLauncherUI(ui);
  if (found.isError()) return found;
  Callback replaced;
  {
    ZTGuard<ZTMutex> guard(&slot.mutex);
    replaced = std::exchange(slot.pending, callback);
  }
  if (replaced != callback) tvq::automation::answerReplaced(replaced);
  if (eventId < 0) return ZTError::eNoError;
  const ZTResult raised = ui->dispatchEvent(eventId);
  if (raised.isError()) return ztResultAt(raised, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CUICustomerLauncherEntryPoint::joinSession(const JoinSessionCommand&, const Callback& callback) {
  CFunctionTrace trace(u"%s", u"CUICustomerLauncherEntryPointJoinSessionCommand::postCommand()");
  return post(join_, callback, kActionJoinEvent);
}

ZTResult CUICustomerLauncherEntryPoint::waitOnJoinSession(const WaitOnJoinSessionCommand&, const Callback& callback) {
  CFunctionTrace trace(u"%s", u"CUICustomerLauncherEntryPointWaitOnJoinSessionCommand::postCommand()");
  return post(join_, callback, -1);
}

ZTResult CUICustomerLauncherEntryPoint::setUpUnattendedSupport(const SetUpUnattendedSupportCommand&,
                                                               const Callback& callback) {
  CFunctionTrace trace(u"%s", u"CUICustomerLauncherEntryPointSetUpUnattendedSupportCommand::postCommand()");
  return post(setUp_, callback, kUSSetupEvent);
}

ZTResult CUICustomerLauncherEntryPoint::removeUnattendedSupport(const RemoveUnattendedSupportCommand&,
                                                                const Callback& callback) {
  CFunctionTrace trace(u"%s", u"CUICustomerLauncherEntryPointRemoveUnattendedSupportCommand::postCommand()");
  return post(removal_, callback, kUSRemoveUnattendedSupportEvent);
}

ZTResult CUICustomerLauncherEntryPoint::changeAccessCode(const ChangeAccessCodeCommand&, const Callback& callback) {
  CFunctionTrace trace(u"%s", u"CUICustomerLauncherEntryPointChangeAccessCodeCommand::postCommand()");
  return post(accessCode_, callback, kUSChangeAccessCodeEvent);
}

void CUICustomerLauncherEntryPoint::answer(Slot& slot, const google::protobuf::Message& response,
                                           const char16_t* logFunction) {
  QBNAnswer answer;
  {
    ZTGuard<ZTMutex> guard(&slot.mutex);
    if (!slot.pending) return;
    if (!response.SerializePartialToString(&answer.bytes) || !response.IsInitialized())
      ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eIncomplete, ZT_HERE), ZT_HERE);
    answer.callback = std::exchange(slot.pending, nullptr);
  }
  if (logFunction) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"QBN: %s - sending response", logFunction);
  answer.send();
}

ZTResult CUICustomerLauncherEntryPoint::qbnJoinEvent() {
  const char16_t* const kFunction = u"CUICustomerLauncherEntryPoint::qbnJoinEvent()";
  CFunctionTrace trace(u"%s", kFunction);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"QBN: %s - sending response", kFunction);
  JoinSessionResponse response;
  response.set_token(1);
  answer(join_, response, nullptr);
  return ZTError::eNoError;
}

ZTResult CUICustomerLauncherEntryPoint::qbnUSSetUpEvent(bool enabled) {
  const char16_t* const kFunction = u"CUICustomerLauncherEntryPoint::qbnUSSetUpEvent()";
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"QBN: %s data = %s", kFunction, enabled ? u"true" : u"false");
  if (enabled) {
    SetUpUnattendedSupportResponse response;
    response.set_success(true);
    answer(setUp_, response, kFunction);
  } else {
    RemoveUnattendedSupportResponse response;
    response.set_removed(true);
    answer(removal_, response, nullptr);
  }
  return ZTError::eNoError;
}

ZTResult CUICustomerLauncherEntryPoint::USChangeAccessCodeEvent() {
  ChangeAccessCodeResponse response;
  response.set_changed(true);
  answer(accessCode_, response, u"CUICustomerLauncherEntryPoint::USChangeAccessCodeEvent()");
  return ZTError::eNoError;
}
