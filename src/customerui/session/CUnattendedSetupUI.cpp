#include "customerui/session/CUnattendedSetupUI.h"

#include <algorithm>

#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTMutex.h"

namespace {
constexpr const char16_t* kCategory = u"QELCrypto";
constexpr const char16_t* kName = u"CUnattendedSetupUI";
}  // namespace

CUnattendedSetupUI::CUnattendedSetupUI(IUIEventSink* sink) : CFeatureNotificationSource(kName), sink_(sink) {
  ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"%s - creating", kName);
}

CUnattendedSetupUI::~CUnattendedSetupUI() { ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"%s - releasing", kName); }

int32_t CUnattendedSetupUI::getStep() {
  ZTGuard<ZTMutex> guard(&lock());
  return step_;
}
int32_t CUnattendedSetupUI::getCount() {
  ZTGuard<ZTMutex> guard(&lock());
  return count_;
}
int32_t CUnattendedSetupUI::getResultKind() {
  ZTGuard<ZTMutex> guard(&lock());
  return resultKind_;
}
bool CUnattendedSetupUI::getFlag() {
  ZTGuard<ZTMutex> guard(&lock());
  return flag_;
}
ZTString CUnattendedSetupUI::getSecretText() {
  ZTGuard<ZTMutex> guard(&lock());
  ZTString copy(true);
  copy = secretText_;
  return copy;
}
ZTString CUnattendedSetupUI::getText() {
  ZTGuard<ZTMutex> guard(&lock());
  return text_;
}
bool CUnattendedSetupUI::isResultKind3() { return getResultKind() == 3; }

ZTResult CUnattendedSetupUI::getEmail(ZTString& email) {
  ZTGuard<ZTMutex> guard(&lock());
  if (!login_.getString(u"Email", email).isError()) return ZTError::eNoError;
  if (provider_) return provider_->getEmail(email);
  return ztErrorAt(ZTError::eNotFound, ZT_HERE);
}

ZTResult CUnattendedSetupUI::getStatusInfo(ZTContainer& info) {
  ZTGuard<ZTMutex> guard(&lock());
  if (login_.getContainer(u"StatusInfo", info).isError()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupUI::getNickName(ZTString& name) {
  ZTGuard<ZTMutex> guard(&lock());
  if (setup_.getString(u"NickName", name).isError()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupUI::getCompanies(std::vector<ZTContainer>& companies) {
  ZTGuard<ZTMutex> guard(&lock());
  if (setup_.getContainerArray(u"CompanyList", companies).isError()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  const auto name = [](const ZTContainer& company) {
    ZTString text;
    company.getString(u"CompanyName", text);
    return text;
  };
  std::sort(companies.begin(), companies.end(), [&](const ZTContainer& a, const ZTContainer& b) {
    return name(a).compareNoCase(name(b)).getCode() == ZTStatus::eLessThan;
  });
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupUI::getStatus(int32_t& status) {
  ZTGuard<ZTMutex> guard(&lock());
  if (setup_.getInt32(u"Status", status).isError()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  return ZTError::eNoError;
}

void CUnattendedSetupUI::notifyLogged() {
  const ZTResult r = notify();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

ZTResult CUnattendedSetupUI::login(const ZTString& email, const ZTString& password) {
  ZTContainer payload;
  {
    ZTGuard<ZTMutex> guard(&lock());
    login_.setString(u"Email", email);
    login_.setString(u"Password", password);
    step_ = kLoggedIn;
    payload = login_;
  }
  notifyLogged();
  return sink_ ? sink_->unattendedLoginEvent(payload) : ZTResult(ZTError::eNotInitialized);
}

ZTResult CUnattendedSetupUI::cancel() {
  int32_t reason = 23;
  {
    ZTGuard<ZTMutex> guard(&lock());
    reason = step_ == 3 ? 24 : step_ == 5 ? 25 : step_ == 7 ? 26 : 23;
  }
  if (provider_) provider_->onCancel();
  notifyLogged();
  return sink_ ? sink_->unattendedCancelEvent(reason) : ZTResult(ZTError::eNotInitialized);
}

ZTResult CUnattendedSetupUI::setNickName(const ZTString& name) {
  ZTContainer payload;
  {
    ZTGuard<ZTMutex> guard(&lock());
    setup_.setString(u"NickName", name);
    step_ = kNicknameGiven;
    payload = setup_;
  }
  notifyLogged();
  return sink_ ? sink_->unattendedNicknameEvent(payload) : ZTResult(ZTError::eNotInitialized);
}

ZTResult CUnattendedSetupUI::replaceNickname(const ZTString& name) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - name: %s", u"CUnattendedSetupUI::replaceNickname()", name.c_str());
  {
    ZTGuard<ZTMutex> guard(&lock());
    setup_.setBool(u"ReplaceNickName", true);
  }
  return setNickName(name);
}

ZTResult CUnattendedSetupUI::uniqueNickname(const ZTString& name) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - name: %s", u"CUnattendedSetupUI::uniqueNickname()", name.c_str());
  {
    ZTGuard<ZTMutex> guard(&lock());
    setup_.setBool(u"ReplaceNickName", false);
  }
  return setNickName(name);
}

ZTResult CUnattendedSetupUI::setCompany(const ZTContainer& company) {
  ZTString companyName;
  company.getString(u"CompanyName", companyName);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - company name: %s", u"CUnattendedSetupUI::setCompany()",
        companyName.c_str());
  ZTContainer payload;
  {
    ZTGuard<ZTMutex> guard(&lock());
    setup_.setContainer(u"CurrentCompany", company);
    payload = setup_;
  }
  notifyLogged();
  return sink_ ? sink_->unattendedCompanyEvent(payload) : ZTResult(ZTError::eNotInitialized);
}

ZTResult CUnattendedSetupUI::setAccessCode(const ZTString& code) {
  ZTContainer payload;
  {
    ZTGuard<ZTMutex> guard(&lock());
    setup_.setString(u"AccessCode", code);
    step_ = kAccessCodeGiven;
    payload = setup_;
  }
  notifyLogged();
  return sink_ ? sink_->unattendedAccessCodeEvent(payload) : ZTResult(ZTError::eNotInitialized);
}

ZTResult CUnattendedSetupUI::finish() {
  if (provider_) provider_->onFinish();
  return sink_ ? sink_->unattendedFinishEvent() : ZTResult(ZTError::eNotInitialized);
}

void CUnattendedSetupUI::setStepProvider(IUnattendedStepProvider* provider) {
  ZTGuard<ZTMutex> guard(&lock());
  provider_ = provider;
}

void CUnattendedSetupUI::setSetupValues(const ZTContainer& values) {
  ZTGuard<ZTMutex> guard(&lock());
  setup_ = values;
}
