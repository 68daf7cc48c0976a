// One unattended-support setup: the expert logs in, the companies are read, the customer approves
// (and may hand over Windows credentials for unattended logon), the computer gets a nickname and
// an access code, and the broker registers the machine for the expert. Event-driven: broker task
// results, the launcher UI's answers and the launcher's calls move it on; the outcome goes to the
// listener. The same machine runs the stored-password update. The variants decide where the
// prompts appear and how the setup is authorised.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "launcher/broker/BrokerMethods.h"
#include "launcher/broker/BrokerTask.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "runtime/core/ZTMemBlock.h"

class IUICustomerLauncher;
class IUserAuthenticator;

class IUnattendedSetupListener {
 public:
  virtual ~IUnattendedSetupListener() = default;
  virtual void unattendedSetupDoneEvent(const UnattendedSetupInfo& result, bool done) = 0;
  virtual void setupInProgressEvent(bool on, bool flag) = 0;
  virtual ZTResult sendRemoteUIEvent(const ZTContainer& record) = 0;
  virtual void credentialsUpdateDoneEvent(const ZTContainer& record) = 0;
};

// What the machine asks of the launcher and the platform; tests replace any of it.
struct UnattendedSetupServices {
  // Hands a broker task to the broker worker.
  std::function<ZTResult(const std::shared_ptr<BrokerTask>& task)> queueTask;
  // The launcher UI plug-in's interface; null when it does not run.
  std::function<std::shared_ptr<IUICustomerLauncher>()> findUI;
  // The platform logon check: 2000 valid; 1000 wrong user or password; 2007 an empty password the
  // account's policy refuses; other codes otherwise.
  std::function<ZTResult(const ZTString& domain, const ZTString& user, const ZTString& password)> checkLogon;
  std::function<ZTString()> consoleUser;
  std::function<ZTResult(ZTString& name)> computerName;
  // Wraps the credentials (password privacy).
  std::function<ZTResult(const ZTString& domain, const ZTString& user, const ZTString& password, ZTString& wrapped,
                         ZTString& key1, ZTString& customerKey)>
      wrapCredentials;
  // Whether the service started this launcher (silent setups approve themselves only then).
  std::function<bool()> startedByService;
  static UnattendedSetupServices defaults();
};

// A machine the launcher shares is held by its broker tasks only while one of their reports runs
// in it, so the launcher may drop it while a call is under way.
class CUnattendedSetupStateMachine : public IBrokerTaskListener,
                                     public std::enable_shared_from_this<CUnattendedSetupStateMachine> {
 public:
  // The management product's access code, a deployment setting.
  static constexpr const char16_t* kKdrnAccessCode = u"7kHz!p2M";

  CUnattendedSetupStateMachine(IUnattendedSetupListener* listener, std::shared_ptr<IUserAuthenticator> authenticator,
                               UnattendedSetupServices services = UnattendedSetupServices::defaults());
  ~CUnattendedSetupStateMachine() override;

  void brokerTaskResponseEvent(const ZTString& method, const ZTContainer& reply) override;
  void brokerTaskFailedEvent(const ZTString& method, const ZTResult& result, const ZTContainer& reply) override;

  virtual ZTResult doSetupUnattendedSupport();
  virtual ZTResult customerApprovalResponse(const ZTContainer& answer);
  virtual ZTResult replaceExpertResponse(bool approved);
  virtual ZTResult verifyRegisterResponse(const ZTContainer& answer);
  virtual ZTResult replaceNicknameResponse(const ZTContainer& answer) { return ZTError::eNoError; }
  virtual ZTResult setCompanyUIResponse(const ZTContainer& answer);
  virtual ZTResult startStoredPasswordUpdate_(const ZTString& expertName);
  virtual ZTResult storedPasswordResponse(const ZTContainer& answer);

  ZTResult verifyLogin(const ZTContainer& answer);
  ZTResult takeAccessCode(const ZTContainer& answer);
  ZTResult cancel();
  ZTResult cancelStoredPasswordUpdate();

  void setOldHat(const ZTString& hat) { oldHat_ = hat; }
  bool started() const { return started_; }
  const ZTString& accountUrl() const { return accountUrl_; }
  const UnattendedSetupInfo& setupResult() const { return setupResult_; }

 protected:
  virtual ZTResult reportAuthenticationResult_(const ZTContainer& payload) { return ZTError::eNoError; }
  virtual ZTResult showCustomerApproval_(const ZTContainer& payload) { return sendUI_(57, payload); }
  virtual ZTResult showSetupCancelled_() { return ZTError::eNoError; }
  virtual ZTResult showReplaceExpertApproval_(const ZTContainer& payload) { return sendUI_(59, payload); }
  virtual ZTResult showLogin_(const ZTContainer& payload) { return ZTError::eNoError; }
  virtual ZTResult askNickname_() { return ZTError::eNoError; }
  virtual ZTResult showNicknameExists_() { return ZTError::eNoError; }
  virtual ZTResult askAccessCode_() { return ZTError::eNoError; }
  virtual ZTResult useKdrnAccessCode_() { return ZTError::eNoError; }
  virtual ZTResult showStoredPasswordPrompt_(const ZTContainer& payload) { return sendUI_(62, payload); }
  virtual ZTResult reportUSSetupResult_(const ZTContainer& payload) { return ZTError::eNoError; }
  virtual ZTResult reportCredentialsUpdateResult_(bool success);
  virtual ZTResult sendSetup_();
  virtual ZTResult handleAuthenticateUserResponse_(const ZTContainer& reply);
  virtual ZTResult doHandleBrokerAuthenticationFailedResponse_(const ZTResult& result, const ZTContainer& reply);
  virtual ZTResult handleGetCompaniesResponse_(const ZTContainer& reply);
  virtual ZTResult handleGetCompaniesFailed_();
  virtual ZTResult handleSetupResponse_(const ZTContainer& reply);
  virtual ZTResult ensureUuid_();

  // Ends the setup when the account may not have unattended support or is inactive (9 or 7).
  bool endIfNotEntitled_();
  ZTResult doGetCustomerApproval_();
  ZTResult doGetReplaceExpertApproval_();
  ZTResult finish_(bool success);
  ZTResult endSetup_(int32_t state);
  ZTResult verifyAndStoreCredentials_(ZTContainer& answer);
  ZTResult sendUpdateCustomerKey_();
  ZTResult sendGetCompanies_();
  bool storedExpert_(bool& same);
  bool isSameExpert_();
  bool isDifferentExpert_();
  // The request fields every form of "setup" carries.
  BrokerMethods::SetupRequest setupRequest_() const;
  ZTResult startTask_(const std::shared_ptr<BrokerTask>& task);
  ZTResult sendUI_(int32_t command, const ZTContainer& payload);
  ZTResult findUI_();
  void handleSetupFailed_(const ZTResult& result);

  UnattendedSetupServices services_;
  IUnattendedSetupListener* listener_;
  std::shared_ptr<IUserAuthenticator> authenticator_;
  std::shared_ptr<IUICustomerLauncher> ui_;
  std::shared_ptr<BrokerTask> currentTask_;
  ZTString bat_;
  ZTString expertEmail_;
  ZTString password_;
  ZTString accountUrl_;
  ZTContainer loginAnswer_;
  bool accountActive_ = true;
  int32_t unattendedSupportCapability_ = 0;
  ZTContainer uiAnswer_;
  ZTString expertName_;
  ZTString nickName_;
  bool replaceNickname_ = false;
  bool replaceExpert_ = false;
  ZTString accessCode_;
  ZTMemBlock srpSalt_;
  ZTMemBlock srpVerifier_;
  ZTString oldHat_;
  ZTString credentialsKey1_;
  ZTString customerKey_;
  ZTString encryptedCredentials_;
  ZTString customerUserName_;
  bool started_ = false;
  bool inSession_ = false;
  bool isKdrn_ = false;
  ZTString uuid_;
  std::vector<ZTContainer> companies_;
  ZTString currentCompanyName_;
  ZTString currentCompanyKey_;
  UnattendedSetupInfo setupResult_;
  bool retryLogin_ = false;
};
