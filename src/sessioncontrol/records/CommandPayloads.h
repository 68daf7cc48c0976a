// The payload keys of the numbered commands and queries: UICommonCommands, shared by the launcher
// UI and the customer UI, and SessionControlCustomerCommands, the start parameters the launcher
// hands to the session-control plug-in. Free accessors over any container (RecordAccess.h);
// passwords, access codes, SRP verifiers and the rejoin secret are never logged.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

namespace UICommonCommands {
int32_t getKind(const ZTContainer& c);
void setKind(ZTContainer& c, int32_t v);
ZTString getEmail(const ZTContainer& c);
void setEmail(ZTContainer& c, const ZTString& v);
bool hasEmail(const ZTContainer& c);
ZTString getPassword(const ZTContainer& c);
void setPassword(ZTContainer& c, const ZTString& v);
ZTContainer getStatusInfo(const ZTContainer& c);
void setStatusInfo(ZTContainer& c, const ZTContainer& v);
bool hasStatusInfo(const ZTContainer& c);
int32_t getLockOutMinutes(const ZTContainer& c);
void setLockOutMinutes(ZTContainer& c, int32_t v);
int32_t getLoginStatus(const ZTContainer& c);
void setLoginStatus(ZTContainer& c, int32_t v);
int32_t getUnattendedSupportCapability(const ZTContainer& c);
void setUnattendedSupportCapability(ZTContainer& c, int32_t v);
bool hasUnattendedSupportCapability(const ZTContainer& c);
void setIsKdrn(ZTContainer& c, bool v);
bool getAccountActive(const ZTContainer& c);
void setAccountActive(ZTContainer& c, bool v);
bool hasAccountActive(const ZTContainer& c);
ZTString getAccountUrl(const ZTContainer& c);
void setAccountUrl(ZTContainer& c, const ZTString& v);
ZTString getNickName(const ZTContainer& c);
void setNickName(ZTContainer& c, const ZTString& v);
bool hasNickName(const ZTContainer& c);
ZTString getAccessCode(const ZTContainer& c);
void setAccessCode(ZTContainer& c, const ZTString& v);
int32_t getStatus(const ZTContainer& c);
void setStatus(ZTContainer& c, int32_t v);
bool hasStatus(const ZTContainer& c);
bool getReplaceNickName(const ZTContainer& c);
void setReplaceNickName(ZTContainer& c, bool v);
ZTMemBlock getSrpSalt(const ZTContainer& c);
void setSrpSalt(ZTContainer& c, const ZTMemBlock& v);
bool hasSrpSalt(const ZTContainer& c);
ZTMemBlock getSrpVerifier(const ZTContainer& c);
void setSrpVerifier(ZTContainer& c, const ZTMemBlock& v);
ZTContainer getAdditionalInfo(const ZTContainer& c);
bool hasAdditionalInfo(const ZTContainer& c);
std::vector<ZTContainer> getCompanyList(const ZTContainer& c);
void setCompanyList(ZTContainer& c, const std::vector<ZTContainer>& v);
bool hasCompanyList(const ZTContainer& c);
ZTContainer getCurrentCompany(const ZTContainer& c);
void setCurrentCompany(ZTContainer& c, const ZTContainer& v);
bool getKeldrun(const ZTContainer& c);
void setKeldrun(ZTContainer& c, bool v);
ZTString getMessageHeader(const ZTContainer& c);
void setMessageHeader(ZTContainer& c, const ZTString& v);
ZTString getMessage(const ZTContainer& c);
void setMessage(ZTContainer& c, const ZTString& v);
ZTString getButtonLabel(const ZTContainer& c);
void setButtonLabel(ZTContainer& c, const ZTString& v);
ZTString getUrl(const ZTContainer& c);
void setUrl(ZTContainer& c, const ZTString& v);
}  // namespace UICommonCommands

namespace SessionControlCustomerCommands {
bool getUnattendedSession(const ZTContainer& c);
void setUnattendedSession(ZTContainer& c, bool v);
bool hasUnattendedSession(const ZTContainer& c);
// 0 first join, 1 rejoin after a reboot, 2 rejoin after an upgrade to the service.
int32_t getRestartReason(const ZTContainer& c);
void setRestartReason(ZTContainer& c, int32_t v);
bool getIsService(const ZTContainer& c);
void setIsService(ZTContainer& c, bool v);
ZTMemBlock getRejoinSecret(const ZTContainer& c);
void setRejoinSecret(ZTContainer& c, const ZTMemBlock& v);
int32_t getRemainingAuthAttempts(const ZTContainer& c);
void setRemainingAuthAttempts(ZTContainer& c, int32_t v);
int32_t getRebootCustomerId(const ZTContainer& c);
void setRebootCustomerId(ZTContainer& c, int32_t v);
ZTString getCustomerUserName(const ZTContainer& c);
}  // namespace SessionControlCustomerCommands
