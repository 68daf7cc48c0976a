// The payload records, command payloads and security policy specs, read back by their keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sessioncontrol/records/CommandPayloads.h"
#include "sessioncontrol/records/SecPolicy.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace {

// One key: written (by its setter, or raw for keys that have only a getter), found under its
// exact name, and read back by its getter.
struct KeyCase {
  std::u16string key;
  std::function<void(ZTContainer&)> write;
  std::function<bool(const ZTContainer&)> readsBack;
};

void raw(ZTContainer& c, const std::u16string& key, int32_t v) { c.setInt32(key.c_str(), v); }
void raw(ZTContainer& c, const std::u16string& key, bool v) { c.setBool(key.c_str(), v); }
void raw(ZTContainer& c, const std::u16string& key, const ZTString& v) { c.setString(key.c_str(), v); }
void raw(ZTContainer& c, const std::u16string& key, const ZTContainer& v) { c.setContainer(key.c_str(), v); }

bool same(const ZTContainer& a, const ZTContainer& b) { return a.compare(b) == 0; }
bool same(const ZTMemBlock& a, const ZTMemBlock& b) { return a == b; }
bool same(const std::vector<ZTContainer>& a, const std::vector<ZTContainer>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].compare(b[i]) != 0) return false;
  return true;
}
template <class T>
bool same(const T& a, const T& b) { return a == b; }

template <class T, class Set>
KeyCase both(const char16_t* key, Set set, T (*get)(const ZTContainer&), T v) {
  return {key, [=](ZTContainer& c) { set(c, v); }, [=](const ZTContainer& c) { return same(get(c), v); }};
}
template <class T>
KeyCase getter(const char16_t* key, T (*get)(const ZTContainer&), T v) {
  const std::u16string name(key);
  return {key, [=](ZTContainer& c) { raw(c, name, v); }, [=](const ZTContainer& c) { return same(get(c), v); }};
}
template <class T>
KeyCase setter(const char16_t* key, void (*set)(ZTContainer&, T), std::remove_cvref_t<T> v) {
  const std::u16string name(key);
  return {key, [=](ZTContainer& c) { set(c, v); }, [](const ZTContainer&) { return true; }};
}
KeyCase presence(const char16_t* key, bool (*has)(const ZTContainer&)) {
  const std::u16string name(key);
  return {key, [=](ZTContainer& c) { c.setInt32(name.c_str(), 1); }, [=](const ZTContainer& c) { return has(c); }};
}

ZTContainer nested() {
  ZTContainer c;
  c.setInt32(u"N", 3);
  return c;
}
ZTMemBlock block() {
  ZTMemBlock b;
  b.resize(3);
  b.data()[0] = 1;
  b.data()[2] = 0xFF;
  return b;
}
const ZTString kText(u"Ad\u00e9le");

void runCases(const char* record, const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    ZTContainer container;
    c.write(container);
    const std::string key(c.key.begin(), c.key.end());
    EXPECT_EQ(container.isMember(c.key.c_str()), ZTStatus::eYes) << record << " " << key;
    EXPECT_TRUE(c.readsBack(container)) << record << " " << key;
  }
}

TEST(RecordsTest, SessionRecordsReadBackByTheirKeys) {
  using namespace SessionParameters;
  runCases("SessionParameters", {
      both<int64_t>(u"AMID", setAMID, getAMID, int64_t{1} << 40),
      both<int64_t>(u"SessionId", SessionParameters::setSessionId, SessionParameters::getSessionId, -5),
      both<ZTMemBlock>(u"SessionSecret", setSessionSecret, getSessionSecret, block()),
      presence(u"SessionSecret", hasSessionSecret),
      both<ZTString>(u"CustomerName", setCustomerName, getCustomerName, kText),
      presence(u"CustomerName", hasCustomerName),
      both<int32_t>(u"SessionToken", setSessionToken, getSessionToken, 9),
      presence(u"MeetingType", hasMeetingType),
  });
  using namespace ScreenSharingState;
  runCases("ScreenSharingState", {
      both<int32_t>(u"Requester", setRequester, getRequester, 4),
      presence(u"Requester", hasRequester),
      both<int32_t>(u"Presenter", setPresenter, getPresenter, 5),
      presence(u"Presenter", hasPresenter),
      both<int32_t>(u"State", setState, getState, 6),
      getter<int32_t>(u"Publisher", getPublisher, 7),
  });
  namespace ui = UIParticipantInfo;
  runCases("UIParticipantInfo", {
      both<bool>(u"IsExpert", ui::setIsExpert, ui::getIsExpert, true),
      getter<bool>(u"IsExpert", ui::isExpert, true),
      both<int32_t>(u"ParticipantId", ui::setParticipantId, ui::getParticipantId, 12),
      presence(u"ParticipantId", ui::hasParticipantId),
      both<ZTString>(u"FirstName", ui::setFirstName, ui::getFirstName, kText),
      presence(u"FirstName", ui::hasFirstName),
      both<ZTString>(u"LastName", ui::setLastName, ui::getLastName, kText),
      presence(u"LastName", ui::hasLastName),
      getter<ZTString>(u"Email", ui::getEmail, kText),
      getter<ZTString>(u"Name", ui::getName, kText),
      getter<bool>(u"RunningAsService", ui::getRunningAsService, true),
      getter<int32_t>(u"UnattendedSupportCapability", ui::getUnattendedSupportCapability, 2),
      both<ZTContainer>(u"LocalParticipant", ui::setLocalParticipant, ui::getLocalParticipant, nested()),
      presence(u"LocalParticipant", ui::hasLocalParticipant),
      both<int64_t>(u"SessionId", ui::setSessionId, ui::getSessionId, 77),
      both<int64_t>(u"Amid", ui::setAmid, ui::getAmid, 78),
      presence(u"Amid", ui::hasAmid),
      getter<ZTString>(u"JoinURL", ui::getJoinURL, kText),
      both<bool>(u"Unattended", ui::setUnattended, ui::getUnattended, true),
      presence(u"Unattended", ui::hasUnattended),
  });
  runCases("AnnotationInfo", {
      both<int32_t>(u"Color", AnnotationInfo::setColor, AnnotationInfo::getColor, 0x00FF8800),
      both<int32_t>(u"Window", AnnotationInfo::setWindow, AnnotationInfo::getWindow, 3),
  });
  runCases("RequestInfo", {
      both<int32_t>(u"Status", RequestInfo::setStatus, RequestInfo::getStatus, 2),
      both<ZTContainer>(u"Params", RequestInfo::setParams, RequestInfo::getParams, nested()),
  });
}

TEST(RecordsTest, ParticipantAndExpertInfoReadBackByTheirKeys) {
  CExpertInfo expert;
  expert.setName(kText);
  expert.setJoinTimestamp(123);
  expert.setRunningAsService(true);
  expert.setString(u"FirstName", u"Ann");
  expert.setString(u"LastName", u"Lee");
  expert.setString(u"Email", u"a@b");
  EXPECT_EQ(expert.getName(), kText);
  EXPECT_EQ(expert.getJoinTimestamp(), 123);
  EXPECT_TRUE(expert.getRunningAsService());
  EXPECT_EQ(expert.getFirstName(), ZTString(u"Ann"));
  EXPECT_EQ(expert.getLastName(), ZTString(u"Lee"));
  EXPECT_EQ(expert.getEmail(), ZTString(u"a@b"));
  // Without capabilities: an empty container, every capability false.
  EXPECT_EQ(expert.getCapabilities().memberCount(), 0u);
  for (uint32_t i = 0; i < ProductCapabilities::kCount; ++i) {
    int32_t reason = -1;
    EXPECT_FALSE(ProductCapabilities::get(expert.getCapabilities(), i, reason));
    EXPECT_EQ(reason, 0);
  }
  expert.setCapabilities(ProductCapabilities::make(true));
  int32_t reason = -1;
  EXPECT_TRUE(ProductCapabilities::get(CExpertInfo(ZTContainer(expert)).getCapabilities(), 4, reason));
}

TEST(RecordsTest, ProductCapabilitiesIndexesAndReasons) {
  ZTContainer empty;
  ASSERT_FALSE(ProductCapabilities::disable(empty, 3, 2).isError());
  for (uint32_t i = 0; i < ProductCapabilities::kCount; ++i) {
    int32_t reason = -1;
    EXPECT_FALSE(ProductCapabilities::get(empty, i, reason)) << i;
    EXPECT_EQ(reason, i == 3 ? 2 : 0) << i;
  }
  ZTContainer all = ProductCapabilities::make(true);
  const ZTContainer before = all;
  EXPECT_EQ(ProductCapabilities::disable(all, 13, 1).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(all.compare(before), 0) << "changes nothing";
  int32_t reason = -1;
  EXPECT_FALSE(ProductCapabilities::get(all, 13, reason));
  EXPECT_EQ(reason, 0);
  EXPECT_TRUE(ProductCapabilities::get(all, 12, reason));
}

TEST(RecordsTest, ScreenSharingIsActiveFromFourToSeven) {
  for (int32_t state = 1; state <= 8; ++state) {
    ZTContainer c;
    ScreenSharingState::setState(c, state);
    EXPECT_EQ(ScreenSharingState::isActive(c), state >= 4 && state <= 7) << state;
  }
}

TEST(RecordsTest, CommandPayloadsReadBackByTheirKeys) {
  namespace u = UICommonCommands;
  runCases("UICommonCommands", {
      both<int32_t>(u"Kind", u::setKind, u::getKind, 3),
      both<ZTString>(u"Email", u::setEmail, u::getEmail, kText),
      presence(u"Email", u::hasEmail),
      both<ZTString>(u"Password", u::setPassword, u::getPassword, kText),
      both<ZTContainer>(u"StatusInfo", u::setStatusInfo, u::getStatusInfo, nested()),
      presence(u"StatusInfo", u::hasStatusInfo),
      both<int32_t>(u"LockOutMinutes", u::setLockOutMinutes, u::getLockOutMinutes, 15),
      both<int32_t>(u"LoginStatus", u::setLoginStatus, u::getLoginStatus, 4),
      both<int32_t>(u"UnattendedSupportCapability", u::setUnattendedSupportCapability,
                    u::getUnattendedSupportCapability, 2),
      presence(u"UnattendedSupportCapability", u::hasUnattendedSupportCapability),
      setter<bool>(u"IsKdrn", u::setIsKdrn, true),
      both<bool>(u"AccountActive", u::setAccountActive, u::getAccountActive, true),
      presence(u"AccountActive", u::hasAccountActive),
      both<ZTString>(u"AccountUrl", u::setAccountUrl, u::getAccountUrl, kText),
      both<ZTString>(u"NickName", u::setNickName, u::getNickName, kText),
      presence(u"NickName", u::hasNickName),
      both<ZTString>(u"AccessCode", u::setAccessCode, u::getAccessCode, kText),
      both<int32_t>(u"Status", u::setStatus, u::getStatus, 1),
      presence(u"Status", u::hasStatus),
      both<bool>(u"ReplaceNickName", u::setReplaceNickName, u::getReplaceNickName, true),
      both<ZTMemBlock>(u"SrpSalt", u::setSrpSalt, u::getSrpSalt, block()),
      presence(u"SrpSalt", u::hasSrpSalt),
      both<ZTMemBlock>(u"SrpVerifier", u::setSrpVerifier, u::getSrpVerifier, block()),
      getter<ZTContainer>(u"AdditionalInfo", u::getAdditionalInfo, nested()),
      presence(u"AdditionalInfo", u::hasAdditionalInfo),
      both<std::vector<ZTContainer>>(u"CompanyList", u::setCompanyList, u::getCompanyList, {nested(), ZTContainer()}),
      presence(u"CompanyList", u::hasCompanyList),
      both<ZTContainer>(u"CurrentCompany", u::setCurrentCompany, u::getCurrentCompany, nested()),
      both<bool>(u"Keldrun", u::setKeldrun, u::getKeldrun, true),
      both<ZTString>(u"MessageHeader", u::setMessageHeader, u::getMessageHeader, kText),
      both<ZTString>(u"Message", u::setMessage, u::getMessage, kText),
      both<ZTString>(u"ButtonLabel", u::setButtonLabel, u::getButtonLabel, kText),
      both<ZTString>(u"Url", u::setUrl, u::getUrl, kText),
  });
  namespace s = SessionControlCustomerCommands;
  runCases("SessionControlCustomerCommands", {
      both<bool>(u"UnattendedSession", s::setUnattendedSession, s::getUnattendedSession, true),
      presence(u"UnattendedSession", s::hasUnattendedSession),
      both<int32_t>(u"RestartReason", s::setRestartReason, s::getRestartReason, 3),
      both<bool>(u"IsService", s::setIsService, s::getIsService, true),
      both<ZTMemBlock>(u"RejoinSecret", s::setRejoinSecret, s::getRejoinSecret, block()),
      both<int32_t>(u"RemainingAuthAttempts", s::setRemainingAuthAttempts, s::getRemainingAuthAttempts, 1),
      both<int32_t>(u"RebootCustomerId", s::setRebootCustomerId, s::getRebootCustomerId, 17),
      getter<ZTString>(u"CustomerUserName", s::getCustomerUserName, kText),
  });
  // A getter of a missing key answers the empty value.
  EXPECT_TRUE(UICommonCommands::getPassword(ZTContainer()).isEmpty() == ZTStatus::eYes);
}

TEST(SecPolicyTest, SpecKeysReadBackWithTheirColons) {
  CSecPolicySpec spec;
  ASSERT_FALSE(spec.setVersion(3).isError());
  spec.setMyParticipantId(4);
  spec.setSimpleCredential(kText);
  ZTContainer credential;
  credential.setMemBlock(u"Salt", block());
  spec.setComplexCredential(credential);
  spec.setAuthenticatorId(5);
  spec.setFanInChannels({20, 21});
  spec.setConnectChannel(22);
  spec.setMCastChannels({23});
  spec.setChannelReadPolicy(1);
  spec.setDefaultFanInChannel(20);
  spec.setDefaultMCastChannel(23);
  spec.setChannelPollDelayMS(100);
  spec.setPersistenceMS(30000);
  spec.setDeferMessageBatchIntervalMS(250);
  spec.setMaxConcurrentAuthenticatees(4);
  spec.setMaxAttemptsPerAuthenticatee(-1);
  spec.setAuthenticateeConnectionTimeout(60);
  spec.setAuthenticatorConnectionTimeout(90);
  const std::vector<const char16_t*> keys = {
      u"::version", u"::myParticipantId", u"::simpleCredential", u"::complexCredential", u"::authenticatorId",
      u"::fanInChannels", u"::connectChannel", u"::mCastChannels", u"::channelReadPolicy",
      u"::defaultFanInChannel", u"::defaultMCastChannel", u"::channelPollDelayMS", u"::persistenceMS",
      u"::deferMessageBatchIntervalMS", u"::maxConcurrentAuthenticatees", u"::maxAttemptsPerAuthenticatee",
      u"::authenticateeConnectionTimeout", u"::authenticatorConnectionTimeout"};
  ZTContainer serialised;
  ASSERT_FALSE(spec.serialize(serialised).isError());
  for (const char16_t* key : keys) EXPECT_EQ(serialised.isMember(key), ZTStatus::eYes);
  EXPECT_EQ(serialised.memberCount(), keys.size()) << "members not set stay absent";

  ZTResult r;
  const CSecPolicySpec back(serialised, r);
  ASSERT_FALSE(r.isError());
  int32_t n = 0;
  std::vector<int32_t> channels;
  ZTString text;
  EXPECT_FALSE(back.getMaxAttemptsPerAuthenticatee(n).isError());
  EXPECT_EQ(n, -1);
  EXPECT_FALSE(back.getFanInChannels(channels).isError());
  EXPECT_EQ(channels, (std::vector<int32_t>{20, 21}));
  EXPECT_FALSE(back.getSimpleCredential(text).isError());
  EXPECT_EQ(text, kText);
  n = 42;
  EXPECT_EQ(CSecPolicySpec().getAuthenticatorId(n).getCode(), ZTError::eNotFound);
  EXPECT_EQ(n, 42) << "a failed read leaves the output alone";
}

TEST(SecPolicyTest, AContainerWithoutVersionIsRefused) {
  ZTContainer other;
  other.setInt32(u"::myParticipantId", 3);
  ZTResult r;
  const CSecPolicySpec spec(other, r);
  EXPECT_EQ(r.getCode(), ZTError::eNotFound);
}

TEST(SecPolicyTest, AuthModulesKeepTheirOrderAndAnEmptyListReadsEmpty) {
  CSecPolicySpec spec;
  std::list<CAuthModulePolicySpec> modules;
  ASSERT_FALSE(spec.setAuthPolicies(modules).isError());
  ASSERT_FALSE(spec.getAuthPolicies(modules).isError());
  EXPECT_TRUE(modules.empty());
  ZTResult r;
  modules.emplace_back(ZTString(u"SRP"), 0, ZTContainer(), &r);
  ASSERT_FALSE(r.isError());
  modules.emplace_back(ZTString(u"Other"), 7, nested(), &r);
  ASSERT_FALSE(spec.setAuthPolicies(modules).isError());
  std::list<CAuthModulePolicySpec> back;
  ASSERT_FALSE(spec.getAuthPolicies(back).isError());
  ASSERT_EQ(back.size(), 2u);
  ZTString name;
  int32_t keyword = -1;
  back.front().getAuthModuleName(name);
  EXPECT_EQ(name, ZTString(u"SRP"));
  back.back().getAuthModuleName(name);
  back.back().getAuthModuleKeyword(keyword);
  EXPECT_EQ(name, ZTString(u"Other"));
  EXPECT_EQ(keyword, 7);
  EXPECT_EQ(back.front().isMember(u"CAuthModulePolicySpec::authModuleParameters"), ZTStatus::eYes);
}

}  // namespace
