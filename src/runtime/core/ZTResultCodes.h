// The program-wide result codes, their names and the translation of platform error numbers.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"

using ZTResultCode = int32_t;

namespace ZTStatus {
inline constexpr ZTResultCode eNo = 1000;
inline constexpr ZTResultCode eYes = 1001;
inline constexpr ZTResultCode eLessThan = 1002;
inline constexpr ZTResultCode eGreaterThan = 1003;
inline constexpr ZTResultCode eEqualTo = 1004;
inline constexpr ZTResultCode eInProgress = 1005;
inline constexpr ZTResultCode eTruncated = 1006;
inline constexpr ZTResultCode eNeedData = 1007;
}  // namespace ZTStatus

namespace ZTNetworkStatus {
inline constexpr ZTResultCode eFlushNone = 1500;
inline constexpr ZTResultCode eFlushSome = 1501;
inline constexpr ZTResultCode eFlushAll = 1502;
}  // namespace ZTNetworkStatus

namespace ZTError {
inline constexpr ZTResultCode eNoError = 2000;
inline constexpr ZTResultCode eSomeError = 2001;
inline constexpr ZTResultCode eNullPointer = 2002;
inline constexpr ZTResultCode eBadHandle = 2003;
inline constexpr ZTResultCode eNoMemory = 2004;
inline constexpr ZTResultCode eBadParameter = 2005;
inline constexpr ZTResultCode eNoAccess = 2006;
inline constexpr ZTResultCode eNotInitialized = 2007;
inline constexpr ZTResultCode eNotFound = 2008;
inline constexpr ZTResultCode eExists = 2009;
inline constexpr ZTResultCode eIOError = 2010;
inline constexpr ZTResultCode eTooMany = 2011;
inline constexpr ZTResultCode eBusy = 2012;
inline constexpr ZTResultCode eIncomplete = 2013;
inline constexpr ZTResultCode eEnd = 2014;
inline constexpr ZTResultCode eDiskFull = 2015;
inline constexpr ZTResultCode eBadIndex = 2016;
inline constexpr ZTResultCode eBadFormat = 2017;
inline constexpr ZTResultCode eNotImplemented = 2018;
inline constexpr ZTResultCode eBadStatus = 2019;
inline constexpr ZTResultCode eUnexpected = 2020;
inline constexpr ZTResultCode ePreconditionFailed = 2021;
inline constexpr ZTResultCode eVerifyFailed = 2022;
inline constexpr ZTResultCode eRPC = 2023;
inline constexpr ZTResultCode eTimeout = 2024;
inline constexpr ZTResultCode eBadProtocol = 2025;
inline constexpr ZTResultCode eInvalidType = 2026;
inline constexpr ZTResultCode eUserCanceled = 2028;
inline constexpr ZTResultCode eInUse = 2029;
inline constexpr ZTResultCode eWriteProtect = 2030;
inline constexpr ZTResultCode eNotReady = 2031;
inline constexpr ZTResultCode eExpected = 2032;
inline constexpr ZTResultCode eTooLong = 2033;
inline constexpr ZTResultCode eBadSequence = 2034;
inline constexpr ZTResultCode eBadState = 2035;
inline constexpr ZTResultCode eErrorCount = 2036;
}  // namespace ZTError

namespace ZTThreadError {
inline constexpr ZTResultCode eNotInitialized = 3000;
inline constexpr ZTResultCode eNotRunning = 3001;
inline constexpr ZTResultCode eCantJoinCurrent = 3002;
inline constexpr ZTResultCode eWaitFailed = 3003;
inline constexpr ZTResultCode eWaitAbandoned = 3005;
inline constexpr ZTResultCode eCanceled = 3006;
inline constexpr ZTResultCode eWaitObject = 3007;
}  // namespace ZTThreadError

namespace ZTProcessError {
inline constexpr ZTResultCode eStillRunning = 3500;
inline constexpr ZTResultCode eCurrentProcess = 3501;
inline constexpr ZTResultCode eSignaled = 3502;
}  // namespace ZTProcessError

namespace ZTNetworkError {
inline constexpr ZTResultCode eSocketError = 4000;
inline constexpr ZTResultCode eUnknownHost = 4001;
inline constexpr ZTResultCode eConnectError = 4002;
inline constexpr ZTResultCode eSSLError = 4003;
inline constexpr ZTResultCode eHTTPError = 4004;
inline constexpr ZTResultCode eAuthError = 4005;
}  // namespace ZTNetworkError

namespace ZTSecurityError {
inline constexpr ZTResultCode eBadCertificate = 9000;
inline constexpr ZTResultCode eCertificateExpired = 9001;
inline constexpr ZTResultCode eBadAlgorithm = 9002;
inline constexpr ZTResultCode eBadKeySize = 9004;
inline constexpr ZTResultCode eBadBlockSize = 9005;
inline constexpr ZTResultCode eIntegrityFailed = 9006;
inline constexpr ZTResultCode eAuthFailed = 9007;
inline constexpr ZTResultCode eCertificateNotYetValid = 9008;
inline constexpr ZTResultCode eNotYetValid = 9009;
inline constexpr ZTResultCode eExpired = 9010;
}  // namespace ZTSecurityError

namespace ZTWindowsSecurityError {
inline constexpr ZTResultCode eDenyOnly = 10500;
inline constexpr ZTResultCode eDisabled = 10501;
inline constexpr ZTResultCode eRestricted = 10502;
inline constexpr ZTResultCode eNotAdmin = 10503;
}  // namespace ZTWindowsSecurityError

namespace ZTCCLError {
inline constexpr ZTResultCode eNullIpcAdapter = 12500;
inline constexpr ZTResultCode eDeadObject = 12501;
inline constexpr ZTResultCode eNotRetained = 12502;
inline constexpr ZTResultCode eServerException = 12503;
inline constexpr ZTResultCode eParamSerializationFailed = 12504;
inline constexpr ZTResultCode eParamUnserializationFailed = 12505;
inline constexpr ZTResultCode eIpcCallToInprocMethod = 12506;
inline constexpr ZTResultCode eMalwareClientAuthenticationFailed = 12507;
inline constexpr ZTResultCode eUnexpectedNilResult = 12511;
inline constexpr ZTResultCode eCease = 12521;
}  // namespace ZTCCLError

// A name provider answers the name of a code of its own range, or null.
using ZTResultCodeNamer = const char16_t* (*)(ZTResultCode code);

// The name of a code: the built-in table, then the registered providers in registration order,
// then the range text. Never null.
const char16_t* ztResultCodeName(ZTResultCode code);
// The built-in name only, or null.
const char16_t* ztBuiltinResultCodeName(ZTResultCode code);
// The code of a built-in name ("ZTError::eNotFound"); false, leaving *code alone, for any other
// text. Walks the built-in codes: for configuration and diagnostics, not hot paths.
bool ztBuiltinResultCodeFromName(const char16_t* name, ZTResultCode* code);
// The range text of a code.
const char16_t* ztResultCodeRangeText(ZTResultCode code);
// Adds a provider to the end of the process-wide list; null is ignored. Call during start-up,
// before other threads ask for names.
void ztRegisterResultCodeNamer(ZTResultCodeNamer namer);
// Removes a provider (tests use it to restore the list).
void ztUnregisterResultCodeNamer(ZTResultCodeNamer namer);

bool isRpcUnreachable(pal::HRESULT hr);
ZTResultCode ztCodeFromHRESULT(pal::HRESULT hr);
ZTResultCode ztCodeFromWin32(int32_t error);
// `error` is a C library error number as the Windows C library numbers them (pal/PalErrorText.h).
ZTResultCode ztCodeFromCRTError(int32_t error);
