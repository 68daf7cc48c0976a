// The session's payload records: containers with fixed keys, read and written through the
// accessors below (RecordAccess.h gives their common behaviour). CParticipantInfo and
// CExpertInfo are classes of their own so that they cross processes as their type; the other
// records are plain containers.
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

// A participant's own data; the customer's is the shared setting "CustomerInfo".
class CParticipantInfo : public ZTContainer {
 public:
  CParticipantInfo() = default;
  explicit CParticipantInfo(const ZTContainer& other) : ZTContainer(other) {}
  ZTString getName() const;
  void setName(const ZTString& name);
  int64_t getJoinTimestamp() const;
  void setJoinTimestamp(int64_t timestamp);
  bool getRunningAsService() const;
  void setRunningAsService(bool service);
  // An empty container when absent.
  ZTContainer getCapabilities() const;
  void setCapabilities(const ZTContainer& capabilities);
};

// An expert's data, the shared setting "ExpertInfo".
class CExpertInfo : public CParticipantInfo {
 public:
  CExpertInfo() = default;
  explicit CExpertInfo(const ZTContainer& other) : CParticipantInfo(other) {}
  ZTString getFirstName() const;
  ZTString getLastName() const;
  ZTString getEmail() const;
};

// The 13 capability flags of a product, each with the reason it is disabled (0 when none).
namespace ProductCapabilities {
inline constexpr uint32_t kCount = 13;
// Every capability set to `enabled`, every reason 0.
ZTContainer make(bool enabled);
// False with reason 0 for an index above 12 or a record without capabilities.
bool get(const ZTContainer& record, uint32_t index, int32_t& reason);
// 2005 for an index above 12, changing nothing; a record without capabilities first gets all 13
// disabled.
ZTResult disable(ZTContainer& record, uint32_t index, int32_t reason);
}  // namespace ProductCapabilities

// The broker's session parameters, handed over with command 3. The secret is never logged.
namespace SessionParameters {
int64_t getAMID(const ZTContainer& c);
void setAMID(ZTContainer& c, int64_t v);
int64_t getSessionId(const ZTContainer& c);
void setSessionId(ZTContainer& c, int64_t v);
ZTMemBlock getSessionSecret(const ZTContainer& c);
void setSessionSecret(ZTContainer& c, const ZTMemBlock& v);
bool hasSessionSecret(const ZTContainer& c);
ZTString getCustomerName(const ZTContainer& c);
void setCustomerName(ZTContainer& c, const ZTString& v);
bool hasCustomerName(const ZTContainer& c);
int32_t getSessionToken(const ZTContainer& c);
void setSessionToken(ZTContainer& c, int32_t v);
bool hasMeetingType(const ZTContainer& c);
}  // namespace SessionParameters

// Who shares the screen with whom. States: 1 asked by the presenter-to-be, 2 asked by a viewer,
// 3 and 4 answers of false, 5 sharing, 6 paused, 7 resumed, 8 stopped (the initial value).
namespace ScreenSharingState {
int32_t getRequester(const ZTContainer& c);
void setRequester(ZTContainer& c, int32_t v);
bool hasRequester(const ZTContainer& c);
int32_t getPresenter(const ZTContainer& c);
void setPresenter(ZTContainer& c, int32_t v);
bool hasPresenter(const ZTContainer& c);
int32_t getState(const ZTContainer& c);
void setState(ZTContainer& c, int32_t v);
int32_t getPublisher(const ZTContainer& c);
// States 4 to 7.
bool isActive(const ZTContainer& c);
}  // namespace ScreenSharingState

// A participant as the customer UI shows it, and the session information of UI command 3.
namespace UIParticipantInfo {
bool getIsExpert(const ZTContainer& c);
bool isExpert(const ZTContainer& c);
void setIsExpert(ZTContainer& c, bool v);
int32_t getParticipantId(const ZTContainer& c);
void setParticipantId(ZTContainer& c, int32_t v);
bool hasParticipantId(const ZTContainer& c);
ZTString getFirstName(const ZTContainer& c);
void setFirstName(ZTContainer& c, const ZTString& v);
bool hasFirstName(const ZTContainer& c);
ZTString getLastName(const ZTContainer& c);
void setLastName(ZTContainer& c, const ZTString& v);
bool hasLastName(const ZTContainer& c);
ZTString getEmail(const ZTContainer& c);
ZTString getName(const ZTContainer& c);
bool getRunningAsService(const ZTContainer& c);
int32_t getUnattendedSupportCapability(const ZTContainer& c);
ZTContainer getLocalParticipant(const ZTContainer& c);
void setLocalParticipant(ZTContainer& c, const ZTContainer& v);
bool hasLocalParticipant(const ZTContainer& c);
int64_t getSessionId(const ZTContainer& c);
void setSessionId(ZTContainer& c, int64_t v);
int64_t getAmid(const ZTContainer& c);
void setAmid(ZTContainer& c, int64_t v);
bool hasAmid(const ZTContainer& c);
ZTString getJoinURL(const ZTContainer& c);
bool getUnattended(const ZTContainer& c);
void setUnattended(ZTContainer& c, bool v);
bool hasUnattended(const ZTContainer& c);
}  // namespace UIParticipantInfo

namespace AnnotationInfo {
int32_t getColor(const ZTContainer& c);
void setColor(ZTContainer& c, int32_t v);
int32_t getWindow(const ZTContainer& c);
void setWindow(ZTContainer& c, int32_t v);
}  // namespace AnnotationInfo

// The answer of a request command: Status 0 accepted, 1 refused, 2 failed.
namespace RequestInfo {
int32_t getStatus(const ZTContainer& c);
void setStatus(ZTContainer& c, int32_t v);
ZTContainer getParams(const ZTContainer& c);
void setParams(ZTContainer& c, const ZTContainer& v);
}  // namespace RequestInfo
