// The unattended setups the launcher runs out of a session: with every prompt on the launcher UI,
// silently on a setup token, or tersely (silently, with the results shown). The choice of class
// is made here too.
#pragma once

#include <memory>

#include "launcher/unattended/CUnattendedSetupStateMachine.h"

class CUnattendedSetupOutOfSession : public CUnattendedSetupStateMachine {
 public:
  using CUnattendedSetupStateMachine::CUnattendedSetupStateMachine;

  ZTResult replaceNicknameResponse(const ZTContainer& answer) override;
  ZTResult startStoredPasswordUpdate_(const ZTString& expertName) override;

 protected:
  ZTResult reportAuthenticationResult_(const ZTContainer& payload) override { return sendUI_(31, payload); }
  ZTResult showLogin_(const ZTContainer& payload) override { return sendUI_(30, payload); }
  ZTResult askNickname_() override;
  ZTResult showNicknameExists_() override;
  ZTResult askAccessCode_() override { return takeAccessCode(uiAnswer_); }
  ZTResult useKdrnAccessCode_() override;
  ZTResult reportUSSetupResult_(const ZTContainer& payload) override { return sendUI_(53, payload); }
  ZTResult handleAuthenticateUserResponse_(const ZTContainer& reply) override;
  ZTResult doHandleBrokerAuthenticationFailedResponse_(const ZTResult& result, const ZTContainer& reply) override;
  ZTResult handleGetCompaniesResponse_(const ZTContainer& reply) override;
};

// A setup without prompts, authorised by a setup token (-1: none). It approves itself only in a
// launcher the service started: nobody else may hand this computer to an expert unasked.
class CUnattendedSetupSilent : public CUnattendedSetupStateMachine {
 public:
  CUnattendedSetupSilent(int64_t setupToken, IUnattendedSetupListener* listener,
                         std::shared_ptr<IUserAuthenticator> authenticator,
                         UnattendedSetupServices services = UnattendedSetupServices::defaults());

  ZTResult doSetupUnattendedSupport() override;

 protected:
  ZTResult showCustomerApproval_(const ZTContainer& payload) override;
  ZTResult showReplaceExpertApproval_(const ZTContainer& payload) override { return replaceExpertResponse(false); }
  ZTResult askNickname_() override;
  ZTResult askAccessCode_() override { return takeAccessCode(uiAnswer_); }
  ZTResult sendSetup_() override;

  int64_t setupToken_;
};

class CUnattendedSetupTerse : public CUnattendedSetupSilent {
 public:
  using CUnattendedSetupSilent::CUnattendedSetupSilent;
  ZTResult doSetupUnattendedSupport() override;

 protected:
  ZTResult reportAuthenticationResult_(const ZTContainer& payload) override { return sendUI_(31, payload); }
  ZTResult reportUSSetupResult_(const ZTContainer& payload) override { return sendUI_(53, payload); }
};

namespace UnattendedSetupChoice {

// The setup modes of the launcher's option.
inline constexpr int32_t kSilentMode = 2;
inline constexpr int32_t kTerseMode = 3;

// The machine for a setup out of a session, or null with the reason in `refusal`: never while a
// setup runs, and a silent or terse one only in a launcher the service started.
std::unique_ptr<CUnattendedSetupStateMachine> make(int32_t mode, int64_t setupToken, bool setupRunning,
                                                   bool runningAsService, IUnattendedSetupListener* listener,
                                                   std::shared_ptr<IUserAuthenticator> authenticator,
                                                   UnattendedSetupServices services, ZTResult& refusal);

}  // namespace UnattendedSetupChoice
