// The proxy-credentials prompt of the launcher UI: CAuthenticationDialog keeps what the customer
// typed between requests and shows the Basic or NTLM form modally; CAuthenticationServiceAdapter
// is the authentication service the network layer of the comm process asks when a proxy wants
// credentials.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "ipc/core/AuthenticationServiceIpc.h"
#include "pal/window/PalWindow.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTString.h"

namespace uilib {
class CDialog;
}

namespace UICustomerLauncher {

class CAuthenticationDialog {
 public:
  enum Id { kBasicTemplate, kNtlmTemplate, kUserName, kPassword, kDomain, kSave, kSecond, kMessage,
            kNtlmTarget, kBasicTarget, kIcon, kIdCount };
  static constexpr uint64_t kIdleTimer = 0;
  static constexpr uint32_t kIdleMs = 285000;
  static constexpr uint32_t kOpening = 36778;
  static constexpr uint32_t kClosed = 36779;
  // The logged-on user's account: its name and the domain it belongs to.
  struct Account {
    ZTString user;
    ZTString domain;
  };
  // The idle timer of an open dialog; replaceable so that tests run it on a clock of their own.
  using TimerStarter = std::function<void(pal::WindowHandle window, uint64_t id, uint32_t ms)>;
  using TimerStopper = std::function<void(pal::WindowHandle window, uint64_t id)>;
  // Runs the prompt; by default modally over the parent window.
  using Runner = std::function<int32_t(uilib::CDialog& dialog, pal::WindowHandle parent)>;

  CAuthenticationDialog();
  virtual ~CAuthenticationDialog();
  CAuthenticationDialog(const CAuthenticationDialog&) = delete;
  CAuthenticationDialog& operator=(const CAuthenticationDialog&) = delete;

  void setId(Id which, int32_t value) { ids_[which] = value; }
  int32_t id(Id which) const { return ids_[which]; }
  void setParent(pal::WindowHandle parent) { parent_ = parent; }
  void setTitleSuffix(const ZTString& suffix) { titleSuffix_ = suffix; }
  void setAccountReader(std::function<Account()> reader) { readAccount_ = std::move(reader); }
  void setTimer(TimerStarter start, TimerStopper stop) {
    startTimer_ = std::move(start);
    stopTimer_ = std::move(stop);
  }
  void setRunner(Runner runner) { run_ = std::move(runner); }

  // True when the customer pressed OK; user, password, domain and both flags are then theirs.
  bool getUserInfo(const ZTString& scheme, const ZTString& target, const ZTString& message, ZTString& user,
                   ZTString& password, ZTString& domain, bool& save, bool& secondOption);
  // Ends an open prompt as cancelled; nothing without one. From any thread.
  void cancel();
  pal::WindowHandle window() const { return window_.load(); }

 private:
  friend class AuthenticationPrompt;
  int32_t ids_[kIdCount] = {};
  pal::WindowHandle parent_ = 0;
  std::atomic<pal::WindowHandle> window_{0};
  ZTString user_;
  ZTString password_;
  ZTString domain_;
  bool save_ = true;
  bool secondOption_ = true;
  ZTString basicTarget_;
  ZTString ntlmTarget_;
  ZTString message_;
  ZTString titleSuffix_;
  bool ntlm_ = false;
  std::function<Account()> readAccount_;
  TimerStarter startTimer_;
  TimerStopper stopTimer_;
  Runner run_;
};

class CAuthenticationServiceAdapter : public CRemotableObject<IAuthenticationService> {
 public:
  static constexpr int32_t kLastOperation = 300;

  CAuthenticationServiceAdapter();
  CAuthenticationDialog& dialog() { return dialog_; }

  // 2000 with the customer's answers, 2028 when cancelled, timed out or for an unknown scheme.
  virtual ZTResult getUserInfoEvent(const ZTString& scheme, const ZTString& proxy, ZTString& user,
                                    ZTString& password, ZTString& domain, bool& save);
  virtual ZTResult cancel();
  virtual int32_t lastOperation() { return kLastOperation; }

  ZTResult acquireCredentials(const ZTString& scheme, const ZTString& proxy, ZTString& user, ZTString& password,
                              ZTString& domain, bool& flag) override {
    return getUserInfoEvent(scheme, proxy, user, password, domain, flag);
  }
  ZTResult cancelAcquisition() override { return cancel(); }

  // The launcher window's setting: the ids of its templates and controls, the window as parent
  // and the product title as the caption's suffix.
  void prepare(pal::WindowHandle parent, const ZTString& titleSuffix);
  // Offered to, and withdrawn from, the comm process's network services.
  static ZTResult registerWithNetwork(const std::shared_ptr<CAuthenticationServiceAdapter>& adapter);
  static void unregisterFromNetwork();

 private:
  CAuthenticationDialog dialog_;
};

}  // namespace UICustomerLauncher
