// CUICustomerLauncherEntryPoint: the automation agent's hands on the launcher UI of the user
// process. Its commands raise the launcher UI's own events, as if the user had chosen the action;
// the launcher UI's answering events (join done, unattended support set or removed, access code
// changed) become the answers of the commands that wait for them.
//
// Each kind of answer has one pending slot; a later command replaces the waiting one, whose caller
// hears an error rather than nothing. Answers go out with no lock held, so an agent may call back
// from inside sendResponse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "automation/QBNAgent.pb.h"
#include "automation/UICustomerLauncher.pb.h"
#include "automation/entrypoints/EntryPointFactory.h"
#include "automation/entrypoints/QBNEntryPoint.h"
#include "ipc/customer/UICustomerLauncherIpc.h"
#include "runtime/sync/ZTMutex.h"

// What the entry point needs of the launcher UI plug-in.
class ILauncherUIEvents {
 public:
  virtual ~ILauncherUIEvents() = default;
  // Raises listener event `eventId` on every listener of the launcher UI.
  virtual ZTResult dispatchEvent(int32_t eventId) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>& listener) = 0;
};

class CUICustomerLauncherEntryPoint final : public QBNEntryPointLazy<CUICustomerLauncherEntryPoint>,
                                            public std::enable_shared_from_this<CUICustomerLauncherEntryPoint> {
 public:
  // Listener event ids of the launcher UI.
  static constexpr int32_t kExitEvent = 21;
  static constexpr int32_t kActionJoinEvent = 25;
  static constexpr int32_t kUSSetupEvent = 29;
  static constexpr int32_t kUSChangeAccessCodeEvent = 38;
  static constexpr int32_t kUSRemoveUnattendedSupportEvent = 46;

  // The launcher UI plug-in of the process: 2000 and a live plug-in, or the reason there is none.
  using LauncherUILookup = std::function<ZTResult(std::shared_ptr<ILauncherUIEvents>& out)>;
  // The process's plug-in "UICUSTOMERLAUNCHER".
  static LauncherUILookup processLauncherUI();

  explicit CUICustomerLauncherEntryPoint(LauncherUILookup lookup = processLauncherUI());

  // application 202, module 21.
  static const QBNAgentLib::QBNAgent::Addressee& addressee();
  // Makes the process's entry point and adds it to the process's factory; the factory it went to.
  static std::shared_ptr<EntryPointFactory> addToProcessFactory();
  // The listener the entry point registers with the launcher UI; its own object id.
  std::shared_ptr<IUICustomerLauncherListener> listener();

  using Callback = std::shared_ptr<IQBNAsyncCallback>;
  ZTResult initialize(const TVQ::Customer::UICustomerLauncher::InitializeCommand&, std::string&);
  ZTResult closeSession(const TVQ::Customer::UICustomerLauncher::CloseSessionCommand&, std::string&);
  ZTResult quit(const TVQ::Customer::UICustomerLauncher::QuitCommand&, std::string&);
  ZTResult joinSession(const TVQ::Customer::UICustomerLauncher::JoinSessionCommand&, const Callback& callback);
  ZTResult waitOnJoinSession(const TVQ::Customer::UICustomerLauncher::WaitOnJoinSessionCommand&,
                             const Callback& callback);
  ZTResult setUpUnattendedSupport(const TVQ::Customer::UICustomerLauncher::SetUpUnattendedSupportCommand&,
                                  const Callback& callback);
  ZTResult removeUnattendedSupport(const TVQ::Customer::UICustomerLauncher::RemoveUnattendedSupportCommand&,
                                   const Callback& callback);
  ZTResult changeAccessCode(const TVQ::Customer::UICustomerLauncher::ChangeAccessCodeCommand&,
                            const Callback& callback);

  // The launcher UI's answering events; each answers its pending command, if any. Always 2000.
  ZTResult qbnJoinEvent();
  ZTResult qbnUSSetUpEvent(bool enabled);
  ZTResult USChangeAccessCodeEvent();

 private:
  class Listener;
  struct Slot {
    explicit Slot(const char16_t* name) : mutex(name) {}
    ZTMutex mutex;
    Callback pending;
  };

  ZTResult findLauncherUI(std::shared_ptr<ILauncherUIEvents>& out);
  // Finds the plug-in, keeps the callback in `slot`, raises `eventId` (none when negative).
  ZTResult post(Slot& slot, const Callback& callback, int32_t eventId);
  // Sends `response` to the callback pending in `slot`, which leaves it.
  void answer(Slot& slot, const google::protobuf::Message& response, const char16_t* logFunction);

  LauncherUILookup lookup_;
  Slot join_{u"CUICustomerLauncherEntryPoint::_joinSessionAsyncCallbackMutex"};
  Slot setUp_{u"CUICustomerLauncherEntryPoint::_setUpUnattendedSupportAsyncCallbackMutex"};
  Slot removal_{u"CUiCustomerLauncherEntryPoint::_removeUnattendedSupportAsyncCallbackMutex"};
  Slot accessCode_{u"CUICustomerLauncherEntryPoint::_changeAccessCodeAsyncCallbackMutex"};
  std::mutex listenerMutex_;
  std::shared_ptr<Listener> listener_;
};
