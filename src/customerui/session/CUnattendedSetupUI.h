// CUnattendedSetupUI: the unattended-support set-up as the session UI sees it. It collects the
// answers of the set-up steps (login, nickname, company, access code), keeps the step the last
// answer reached, tells its windows after each change and hands each answer to the plug-in's
// event sink, whose result it answers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "customerui/session/FeatureNotificationSource.h"
#include "customerui/session/IUIEventSink.h"
#include "runtime/containers/ZTContainer.h"

// Whoever drives the set-up steps; told before a cancel and before the finish.
class IUnattendedStepProvider {
 public:
  virtual ~IUnattendedStepProvider() = default;
  virtual void onCancel() = 0;
  virtual void onFinish() = 0;
  // The address when the login payload has none.
  virtual ZTResult getEmail(ZTString& email) = 0;
};

class CUnattendedSetupUI : public customerui::CFeatureNotificationSource {
 public:
  static constexpr int32_t kLoggedIn = 2;
  static constexpr int32_t kNicknameGiven = 4;
  static constexpr int32_t kAccessCodeGiven = 6;

  explicit CUnattendedSetupUI(IUIEventSink* sink);
  ~CUnattendedSetupUI() override;

  int32_t getStep();
  int32_t getCount();
  int32_t getResultKind();
  bool getFlag();
  ZTString getSecretText();
  ZTString getText();
  // 2008 when the value was never given.
  ZTResult getEmail(ZTString& email);
  ZTResult getStatusInfo(ZTContainer& info);
  ZTResult getNickName(ZTString& name);
  // Sorted by "CompanyName", ignoring case.
  ZTResult getCompanies(std::vector<ZTContainer>& companies);
  ZTResult getStatus(int32_t& status);

  ZTResult login(const ZTString& email, const ZTString& password);
  ZTResult cancel();
  ZTResult setNickName(const ZTString& name);
  ZTResult replaceNickname(const ZTString& name);
  ZTResult uniqueNickname(const ZTString& name);
  ZTResult setCompany(const ZTContainer& company);
  ZTResult setAccessCode(const ZTString& code);
  ZTResult finish();
  bool isResultKind3();

  void setStepProvider(IUnattendedStepProvider* provider);
  // The set-up values its owner learnt from the launcher ("CompanyList", "Status").
  void setSetupValues(const ZTContainer& values);

 private:
  void notifyLogged();

  int32_t step_ = 0;
  IUIEventSink* sink_;
  int32_t resultKind_ = 0;
  bool flag_ = false;
  ZTString secretText_{true};
  ZTContainer login_;
  ZTContainer setup_;
  int32_t count_ = 0;
  IUnattendedStepProvider* provider_ = nullptr;
  ZTString text_;
};
