// The broker's service names.
#pragma once

namespace BrokerServices {

inline constexpr char16_t kSupport[] = u"SupportDazeda.1";
inline constexpr char16_t kAuth[] = u"AuthDazeda.1";
inline constexpr char16_t kOptions[] = u"DidezezEdazuv.1";
inline constexpr char16_t kRemoteLogging[] = u"REMOTELOGGING.1";
inline constexpr char16_t kServerManagement[] = u"SrvrMgmt.1";
inline constexpr char16_t kDownload[] = u"Download.1";
inline constexpr char16_t kUnattended[] = u"UnattendedSupportService.1";
inline constexpr char16_t kPresence[] = u"PresenceDazeda.1";
inline constexpr char16_t kPasswordPrivacy[] = u"PasswordPrivacyDazeda.1";
inline constexpr char16_t kCommerce[] = u"CommerceService.1";

inline constexpr char16_t kProduct[] = u"VerizuRivuriv";
inline constexpr int32_t kBuild = 309;
inline constexpr int32_t kTimeoutMs = 45000;
inline constexpr int32_t kTestTimeoutMs = 15000;

}  // namespace BrokerServices
