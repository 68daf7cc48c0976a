#include "launcher/auth/UserAuthenticator.h"

#include <memory>
#include <mutex>

#include "crypto/entry/ZTSecureEntry.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/storage/Preferences.h"

namespace {

std::recursive_mutex gLoginMutex;
ZTString gBat(true);
ZTString gEmail;

std::unique_ptr<ZTRegistryEntry> storedLogin() {
  return std::unique_ptr<ZTRegistryEntry>(
      ZTSecureEntry::create(Preferences::secureKey(), ZTString(u""), Preferences::kUserHive, 0));
}

bool isInvalidLogin(int32_t code) { return code == 7400 || code == 7401 || code == 7404; }

}  // namespace

bool UserAuthenticator::hasBAT() {
  std::lock_guard<std::recursive_mutex> lock(gLoginMutex);
  return !gBat.empty();
}

ZTString UserAuthenticator::getBAT() {
  std::lock_guard<std::recursive_mutex> lock(gLoginMutex);
  return gBat;
}

void UserAuthenticator::setBAT(const ZTString& bat) {
  std::lock_guard<std::recursive_mutex> lock(gLoginMutex);
  gBat = bat;
}

void UserAuthenticator::setEmail(const ZTString& email) {
  std::lock_guard<std::recursive_mutex> lock(gLoginMutex);
  gEmail = email;
}

void UserAuthenticator::clearBAT() {
  std::lock_guard<std::recursive_mutex> lock(gLoginMutex);
  gBat.clear();
  gEmail.clear();
  if (listener_) listener_->tokenClearedEvent();
}

ZTResult UserAuthenticator::login_(const ZTString& email, const ZTString& password, ZTContainer& reply,
                                   int32_t context, bool forgetOnRejection) {
  ZTResult r = BrokerInterface::authenticateUser(email, password, reply);
  if (!r.isError()) {
    ZTString bat(true);
    ZTResult read = reply.getString(u"BAT", bat);
    if (read.isError()) return ztResultAt(read, ZT_HERE);
    std::lock_guard<std::recursive_mutex> lock(gLoginMutex);
    gBat = bat;
    gEmail = email;
    if (listener_) listener_->userAuthenticatedEvent(email, reply, context);
    return ZTError::eNoError;
  }
  if (forgetOnRejection && isInvalidLogin(r.getCode())) {
    r.appendMessage(u"BAT & Credentials cleared");
    clearBAT();
    deleteStoredLogin();
  }
  return r;
}

ZTResult UserAuthenticator::authenticateUser(const ZTString& email, const ZTString& password, bool saveCredentials,
                                             int32_t context, ZTContainer& reply) {
  ZTResult r = login_(email, password, reply, context, false);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (saveCredentials) saveStoredLogin(email, password);
  return r;
}

ZTResult UserAuthenticator::authenticateWithStoredCredentials(ZTContainer& reply) {
  ZTString email, password(true);
  ZTResult r = loadStoredLogin(email, password);
  if (r.isError()) return r;
  r = login_(email, password, reply, 0, true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult UserAuthenticator::saveStoredLogin(const ZTString& email, const ZTString& password) {
  auto entry = storedLogin();
  if (!entry) return ZTError::eNoMemory;
  ZTResult r = entry->writeString(u"Email", email.c_str());
  if (!r.isError()) r = entry->writeString(u"Password", password.c_str());
  return r;
}

ZTResult UserAuthenticator::loadStoredLogin(ZTString& email, ZTString& password) {
  auto entry = storedLogin();
  if (!entry) return ZTError::eNoMemory;
  ZTResult r = entry->readString(u"Email", email, u"");
  if (!r.isError()) r = entry->readString(u"Password", password, u"");
  return r;
}

ZTResult UserAuthenticator::deleteStoredLogin() {
  auto entry = storedLogin();
  if (!entry) return ZTError::eNoMemory;
  ZTResult r = entry->deleteValue(u"Email");
  if (!r.isError()) r = entry->deleteValue(u"Password");
  return r;
}
