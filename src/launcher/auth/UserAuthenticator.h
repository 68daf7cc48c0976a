// UserAuthenticator: logs a person in to the broker with e-mail and password and keeps the broker
// ticket (BAT) for the whole process. It can keep the e-mail and password in the current user's
// protected store and log in with them later; when the broker rejects them as invalid it forgets
// the ticket and the stored login.
#pragma once

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IUserAuthenticatorListener {
 public:
  virtual ~IUserAuthenticatorListener() = default;
  // Called with the process-wide login lock held.
  virtual void userAuthenticatedEvent(const ZTString& email, const ZTContainer& reply, int32_t context) = 0;
  virtual void tokenClearedEvent() = 0;
};

class IUserAuthenticator {
 public:
  virtual ~IUserAuthenticator() = default;
  virtual ZTResult authenticateUser(const ZTString& email, const ZTString& password, bool saveCredentials,
                                    int32_t context, ZTContainer& reply) = 0;
  virtual ZTResult authenticateWithStoredCredentials(ZTContainer& reply) = 0;
};

class UserAuthenticator : public IUserAuthenticator {
 public:
  explicit UserAuthenticator(IUserAuthenticatorListener* listener = nullptr) : listener_(listener) {}

  ZTResult authenticateUser(const ZTString& email, const ZTString& password, bool saveCredentials, int32_t context,
                            ZTContainer& reply) override;
  ZTResult authenticateWithStoredCredentials(ZTContainer& reply) override;

  void setListener(IUserAuthenticatorListener* listener) { listener_ = listener; }
  static bool hasBAT();
  static ZTString getBAT();
  static void setBAT(const ZTString& bat);
  static void setEmail(const ZTString& email);
  void clearBAT();

  static ZTResult saveStoredLogin(const ZTString& email, const ZTString& password);
  static ZTResult loadStoredLogin(ZTString& email, ZTString& password);
  static ZTResult deleteStoredLogin();

 private:
  ZTResult login_(const ZTString& email, const ZTString& password, ZTContainer& reply, int32_t context,
                  bool forgetOnRejection);

  IUserAuthenticatorListener* listener_;
};
