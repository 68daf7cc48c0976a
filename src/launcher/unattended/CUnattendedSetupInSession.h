// The unattended setup asked for during a support session: the expert's side shows the login,
// nickname, access-code and company prompts (remote UI commands through the session), the
// customer's launcher UI the approvals and the stored-password prompt.
#pragma once

#include "launcher/unattended/CUnattendedSetupStateMachine.h"

class CUnattendedSetupInSession : public CUnattendedSetupStateMachine {
 public:
  // `expert`: the expert's participant record ("Email", "FirstName", "LastName").
  CUnattendedSetupInSession(const ZTContainer& expert, IUnattendedSetupListener* listener,
                            std::shared_ptr<IUserAuthenticator> authenticator,
                            UnattendedSetupServices services = UnattendedSetupServices::defaults());

  ZTResult doSetupUnattendedSupport() override;
  ZTResult customerApprovalResponse(const ZTContainer& answer) override;
  ZTResult replaceExpertResponse(bool approved) override;
  ZTResult startStoredPasswordUpdate_(const ZTString& expertName) override;
  ZTResult storedPasswordResponse(const ZTContainer& answer) override;
  // The session's answer to the in-session request.
  ZTResult continueInSession_(bool flag);
  // An expert-UI event of the session ("EventId" 12 to 17 with its "Info").
  ZTResult expertEvent(int32_t eventId, const ZTContainer& info);
  bool passwordUpdateMode() const { return passwordUpdateMode_; }

 protected:
  ZTResult reportAuthenticationResult_(const ZTContainer& payload) override;
  ZTResult showSetupCancelled_() override;
  ZTResult showLogin_(const ZTContainer& payload) override { return sendRemote_(23, payload); }
  ZTResult askNickname_() override;
  ZTResult showNicknameExists_() override;
  ZTResult askAccessCode_() override;
  ZTResult useKdrnAccessCode_() override;
  ZTResult handleAuthenticateUserResponse_(const ZTContainer& reply) override;
  ZTResult handleGetCompaniesResponse_(const ZTContainer& reply) override;

 private:
  ZTResult sendRemote_(int32_t command, const ZTContainer& payload);
  void progressOff_();

  bool passwordUpdateMode_ = false;
};
