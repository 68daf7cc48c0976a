/*
 * Generates the accessors for the command payloads shared by the UI, with the company list written
 * out by hand because the RECORD shorthands cover no container array. IsKdrn can only be set and
 * AdditionalInfo only read or tested.
 */
#include "sessioncontrol/records/CommandPayloads.h"
#include "sessioncontrol/records/RecordAccess.h"

namespace UICommonCommands {
RECORD_INT32(Kind)
RECORD_STRING(Email)
RECORD_HAS(Email)
RECORD_STRING(Password)
RECORD_CONTAINER(StatusInfo)
RECORD_HAS(StatusInfo)
RECORD_INT32(LockOutMinutes)
RECORD_INT32(LoginStatus)
RECORD_INT32(UnattendedSupportCapability)
RECORD_HAS(UnattendedSupportCapability)
RECORD_SET(bool, IsKdrn, setBool)
RECORD_BOOL(AccountActive)
RECORD_HAS(AccountActive)
RECORD_STRING(AccountUrl)
RECORD_STRING(NickName)
RECORD_HAS(NickName)
RECORD_STRING(AccessCode)
RECORD_INT32(Status)
RECORD_HAS(Status)
RECORD_BOOL(ReplaceNickName)
RECORD_BLOCK(SrpSalt)
RECORD_HAS(SrpSalt)
RECORD_BLOCK(SrpVerifier)
RECORD_GET(ZTContainer, AdditionalInfo, readContainer)
RECORD_HAS(AdditionalInfo)
RECORD_HAS(CompanyList)
RECORD_CONTAINER(CurrentCompany)
RECORD_BOOL(Keldrun)
RECORD_STRING(MessageHeader)
RECORD_STRING(Message)
RECORD_STRING(ButtonLabel)
RECORD_STRING(Url)

std::vector<ZTContainer> getCompanyList(const ZTContainer& c) {
  std::vector<ZTContainer> companies;
  const ZTResult r = c.getContainerArray(u"CompanyList", companies);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    // Drops anything a failed read may have left, so an error answers an empty list. An empty
    // answer alone does not tell a missing key from a stored empty list; hasCompanyList does.
    companies.clear();
  }
  return companies;
}
void setCompanyList(ZTContainer& c, const std::vector<ZTContainer>& v) { c.setContainerArray(u"CompanyList", v); }
}  // namespace UICommonCommands
