#include "runtime/core/ZTResultCodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <set>
#include <string>

#include "pal/text/PalErrorText.h"
#include "pal/base/PalTypes.h"

namespace {

std::u16string text(const char16_t* p) { return p != nullptr ? std::u16string(p) : std::u16string(u"(null)"); }

struct NamedCode {
  ZTResultCode code;
  const char16_t* name;
};

// Every constant of the header with the name it must carry, written out by hand so that a slip in
// the table under test cannot repeat itself here.
const NamedCode kBuiltinNames[] = {
    {ZTStatus::eNo, u"ZTStatus::eNo"},
    {ZTStatus::eYes, u"ZTStatus::eYes"},
    {ZTStatus::eLessThan, u"ZTStatus::eLessThan"},
    {ZTStatus::eGreaterThan, u"ZTStatus::eGreaterThan"},
    {ZTStatus::eEqualTo, u"ZTStatus::eEqualTo"},
    {ZTStatus::eInProgress, u"ZTStatus::eInProgress"},
    {ZTStatus::eTruncated, u"ZTStatus::eTruncated"},
    {ZTStatus::eNeedData, u"ZTStatus::eNeedData"},
    {ZTNetworkStatus::eFlushNone, u"ZTNetworkStatus::eFlushNone"},
    {ZTNetworkStatus::eFlushSome, u"ZTNetworkStatus::eFlushSome"},
    {ZTNetworkStatus::eFlushAll, u"ZTNetworkStatus::eFlushAll"},
    {ZTError::eNoError, u"ZTError::eNoError"},
    {ZTError::eSomeError, u"ZTError::eSomeError"},
    {ZTError::eNullPointer, u"ZTError::eNullPointer"},
    {ZTError::eBadHandle, u"ZTError::eBadHandle"},
    {ZTError::eNoMemory, u"ZTError::eNoMemory"},
    {ZTError::eBadParameter, u"ZTError::eBadParameter"},
    {ZTError::eNoAccess, u"ZTError::eNoAccess"},
    {ZTError::eNotInitialized, u"ZTError::eNotInitialized"},
    {ZTError::eNotFound, u"ZTError::eNotFound"},
    {ZTError::eExists, u"ZTError::eExists"},
    {ZTError::eIOError, u"ZTError::eIOError"},
    {ZTError::eTooMany, u"ZTError::eTooMany"},
    {ZTError::eBusy, u"ZTError::eBusy"},
    {ZTError::eIncomplete, u"ZTError::eIncomplete"},
    {ZTError::eEnd, u"ZTError::eEnd"},
    {ZTError::eDiskFull, u"ZTError::eDiskFull"},
    {ZTError::eBadIndex, u"ZTError::eBadIndex"},
    {ZTError::eBadFormat, u"ZTError::eBadFormat"},
    {ZTError::eNotImplemented, u"ZTError::eNotImplemented"},
    {ZTError::eBadStatus, u"ZTError::eBadStatus"},
    {ZTError::eUnexpected, u"ZTError::eUnexpected"},
    {ZTError::ePreconditionFailed, u"ZTError::ePreconditionFailed"},
    {ZTError::eVerifyFailed, u"ZTError::eVerifyFailed"},
    {ZTError::eRPC, u"ZTError::eRPC"},
    {ZTError::eTimeout, u"ZTError::eTimeout"},
    {ZTError::eBadProtocol, u"ZTError::eBadProtocol"},
    {ZTError::eInvalidType, u"ZTError::eInvalidType"},
    {ZTError::eUserCanceled, u"ZTError::eUserCanceled"},
    {ZTError::eInUse, u"ZTError::eInUse"},
    {ZTError::eWriteProtect, u"ZTError::eWriteProtect"},
    {ZTError::eNotReady, u"ZTError::eNotReady"},
    {ZTError::eExpected, u"ZTError::eExpected"},
    {ZTError::eTooLong, u"ZTError::eTooLong"},
    {ZTError::eBadSequence, u"ZTError::eBadSequence"},
    {ZTError::eBadState, u"ZTError::eBadState"},
    {ZTError::eErrorCount, u"ZTError::eErrorCount"},
    {ZTThreadError::eNotInitialized, u"ZTThreadError::eNotInitialized"},
    {ZTThreadError::eNotRunning, u"ZTThreadError::eNotRunning"},
    {ZTThreadError::eCantJoinCurrent, u"ZTThreadError::eCantJoinCurrent"},
    {ZTThreadError::eWaitFailed, u"ZTThreadError::eWaitFailed"},
    {ZTThreadError::eWaitAbandoned, u"ZTThreadError::eWaitAbandoned"},
    {ZTThreadError::eCanceled, u"ZTThreadError::eCanceled"},
    {ZTThreadError::eWaitObject, u"ZTThreadError::eWaitObject"},
    {ZTProcessError::eStillRunning, u"ZTProcessError::eStillRunning"},
    {ZTProcessError::eCurrentProcess, u"ZTProcessError::eCurrentProcess"},
    {ZTProcessError::eSignaled, u"ZTProcessError::eSignaled"},
    {ZTNetworkError::eSocketError, u"ZTNetworkError::eSocketError"},
    {ZTNetworkError::eUnknownHost, u"ZTNetworkError::eUnknownHost"},
    {ZTNetworkError::eConnectError, u"ZTNetworkError::eConnectError"},
    {ZTNetworkError::eSSLError, u"ZTNetworkError::eSSLError"},
    {ZTNetworkError::eHTTPError, u"ZTNetworkError::eHTTPError"},
    {ZTNetworkError::eAuthError, u"ZTNetworkError::eAuthError"},
    {ZTSecurityError::eBadCertificate, u"ZTSecurityError::eBadCertificate"},
    {ZTSecurityError::eCertificateExpired, u"ZTSecurityError::eCertificateExpired"},
    {ZTSecurityError::eBadAlgorithm, u"ZTSecurityError::eBadAlgorithm"},
    {ZTSecurityError::eBadKeySize, u"ZTSecurityError::eBadKeySize"},
    {ZTSecurityError::eBadBlockSize, u"ZTSecurityError::eBadBlockSize"},
    {ZTSecurityError::eIntegrityFailed, u"ZTSecurityError::eIntegrityFailed"},
    {ZTSecurityError::eAuthFailed, u"ZTSecurityError::eAuthFailed"},
    {ZTSecurityError::eCertificateNotYetValid, u"ZTSecurityError::eCertificateNotYetValid"},
    {ZTSecurityError::eNotYetValid, u"ZTSecurityError::eNotYetValid"},
    {ZTSecurityError::eExpired, u"ZTSecurityError::eExpired"},
    {ZTWindowsSecurityError::eDenyOnly, u"ZTWindowsSecurityError::eDenyOnly"},
    {ZTWindowsSecurityError::eDisabled, u"ZTWindowsSecurityError::eDisabled"},
    {ZTWindowsSecurityError::eRestricted, u"ZTWindowsSecurityError::eRestricted"},
    {ZTWindowsSecurityError::eNotAdmin, u"ZTWindowsSecurityError::eNotAdmin"},
    {ZTCCLError::eNullIpcAdapter, u"ZTCCLError::eNullIpcAdapter"},
    {ZTCCLError::eDeadObject, u"ZTCCLError::eDeadObject"},
    {ZTCCLError::eNotRetained, u"ZTCCLError::eNotRetained"},
    {ZTCCLError::eServerException, u"ZTCCLError::eServerException"},
    {ZTCCLError::eParamSerializationFailed, u"ZTCCLError::eParamSerializationFailed"},
    {ZTCCLError::eParamUnserializationFailed, u"ZTCCLError::eParamUnserializationFailed"},
    {ZTCCLError::eIpcCallToInprocMethod, u"ZTCCLError::eIpcCallToInprocMethod"},
    {ZTCCLError::eMalwareClientAuthenticationFailed, u"ZTCCLError::eMalwareClientAuthenticationFailed"},
    {ZTCCLError::eUnexpectedNilResult, u"ZTCCLError::eUnexpectedNilResult"},
    {ZTCCLError::eCease, u"ZTCCLError::eCease"},
};

TEST(ZTResultCodeNames, TheBuiltinTableNamesExactlyTheHeaderConstants) {
  std::set<ZTResultCode> expected;
  for (const auto& entry : kBuiltinNames) expected.insert(entry.code);
  ASSERT_EQ(expected.size(), 87u) << "the header's constants must be distinct";

  // Any code outside the header's constants that gets a name is an extra entry.
  std::set<ZTResultCode> named;
  for (ZTResultCode code = -70000; code <= 70000; ++code)
    if (ztBuiltinResultCodeName(code) != nullptr) named.insert(code);
  for (ZTResultCode code : {INT32_MIN, INT32_MAX, -2147483647})
    if (ztBuiltinResultCodeName(code) != nullptr) named.insert(code);
  EXPECT_EQ(named, expected);
}

TEST(ZTResultCodeNames, EveryNameRoundTripsToItsConstant) {
  for (const auto& entry : kBuiltinNames) {
    EXPECT_EQ(text(ztBuiltinResultCodeName(entry.code)), entry.name) << entry.code;
    EXPECT_EQ(text(ztResultCodeName(entry.code)), entry.name) << entry.code;
    ZTResultCode back = -1;
    EXPECT_TRUE(ztBuiltinResultCodeFromName(entry.name, &back)) << ::testing::PrintToString(text(entry.name));
    EXPECT_EQ(back, entry.code);
  }
}

TEST(ZTResultCodeNames, NameSearchRefusesNearMissesAndLeavesTheCodeAlone) {
  const char16_t* const misses[] = {
      u"",
      u"eNotFound",                 // the domain is part of the name
      u"ZTError::eNotFoun",         // a prefix of a name
      u"ZTError::eNotFoundX",       // a name followed by more
      u"ZTError::enotfound",        // names are case-sensitive
      u"ZTError:eNotFound",
      u"ZTThreadError::eNotFound",  // a constant of another domain
      u"unrecognized error code",
  };
  for (const char16_t* miss : misses) {
    ZTResultCode code = 4242;
    EXPECT_FALSE(ztBuiltinResultCodeFromName(miss, &code)) << ::testing::PrintToString(text(miss));
    EXPECT_EQ(code, 4242);
  }
  ZTResultCode code = 4242;
  EXPECT_FALSE(ztBuiltinResultCodeFromName(nullptr, &code));
  EXPECT_EQ(code, 4242);
  // The same constant name in two domains keeps its two codes.
  ASSERT_TRUE(ztBuiltinResultCodeFromName(u"ZTThreadError::eNotInitialized", &code));
  EXPECT_EQ(code, 3000);
  ASSERT_TRUE(ztBuiltinResultCodeFromName(u"ZTError::eNotInitialized", &code));
  EXPECT_EQ(code, 2007);
}

struct RangeCase {
  ZTResultCode code;
  const char16_t* name;
};

TEST(ZTResultCodeNames, UnnamedCodesGetTheTextOfTheirRange) {
  const RangeCase cases[] = {
      {2008, u"ZTError::eNotFound"},
      {INT32_MIN, u"unrecognized error code"},
      {-1, u"unrecognized error code"},
      {0, u"unrecognized error code"},
      {999, u"unrecognized error code"},
      {1008, u"unrecognized status code"},
      {1499, u"unrecognized status code"},
      {1503, u"network status code"},
      {1999, u"network status code"},
      {2027, u"unrecognized basic error code"},
      {2037, u"unrecognized basic error code"},
      {2999, u"unrecognized basic error code"},
      {3004, u"unrecognized thread error code"},
      {3008, u"unrecognized thread error code"},
      {3499, u"unrecognized thread error code"},
      {3503, u"unrecognized error code"},
      {3999, u"unrecognized error code"},
      {4006, u"network error code"},
      {4999, u"network error code"},
      {5000, u"compression error code"},
      {5999, u"compression error code"},
      {6005, u"multicast error code"},
      {7000, u"broker error code"},
      {7999, u"broker error code"},
      {8000, u"rpc error code"},
      {8999, u"rpc error code"},
      {9003, u"security error code"},
      {9999, u"security error code"},
      {10000, u"screen sharing error code"},
      {10499, u"screen sharing error code"},
      {10504, u"windows security error code"},
      {10999, u"windows security error code"},
      {11000, u"voip error code"},
      {11999, u"voip error code"},
      {12000, u"device error code"},
      {12499, u"device error code"},
      {12508, u"component connection error code"},
      {12999, u"component connection error code"},
      {13000, u"unrecognized error code"},
      {INT32_MAX, u"unrecognized error code"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(ztResultCodeName(c.code)), c.name) << c.code;
}

TEST(ZTResultCodeNames, RangeTextIgnoresTheBuiltinName) {
  EXPECT_EQ(text(ztResultCodeRangeText(ZTError::eNotFound)), u"unrecognized basic error code");
  EXPECT_EQ(text(ztResultCodeRangeText(ZTProcessError::eSignaled)), u"unrecognized error code");
  EXPECT_EQ(text(ztResultCodeRangeText(ZTCCLError::eCease)), u"component connection error code");
}

// Providers as a module of another range would register them.
const char16_t* multicastNamer(ZTResultCode code) { return code == 6005 ? u"ZTMulticastError::eGroupFull" : nullptr; }
const char16_t* brokerNamerA(ZTResultCode code) { return code == 7001 ? u"A::eFirst" : nullptr; }
const char16_t* brokerNamerB(ZTResultCode code) {
  switch (code) {
    case 7001: return u"B::eFirst";
    case 7002: return u"B::eSecond";
    default: return nullptr;
  }
}
const char16_t* greedyNamer(ZTResultCode) { return u"Greedy::eAll"; }

class ZTResultCodeNamerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (ZTResultCodeNamer namer : {multicastNamer, brokerNamerA, brokerNamerB, greedyNamer})
      ztUnregisterResultCodeNamer(namer);
  }
};

TEST_F(ZTResultCodeNamerTest, AProviderNamesCodesOfItsRangeAndLeavesTheRestToTheRangeText) {
  ztRegisterResultCodeNamer(multicastNamer);
  EXPECT_EQ(text(ztResultCodeName(6005)), u"ZTMulticastError::eGroupFull");
  EXPECT_EQ(text(ztResultCodeName(6006)), u"multicast error code");
  // Only the full lookup asks providers.
  EXPECT_EQ(ztBuiltinResultCodeName(6005), nullptr);
}

TEST_F(ZTResultCodeNamerTest, TheFirstRegisteredProviderThatAnswersWins) {
  ztRegisterResultCodeNamer(brokerNamerA);
  ztRegisterResultCodeNamer(brokerNamerB);
  EXPECT_EQ(text(ztResultCodeName(7001)), u"A::eFirst");
  EXPECT_EQ(text(ztResultCodeName(7002)), u"B::eSecond");
  EXPECT_EQ(text(ztResultCodeName(7003)), u"broker error code");

  ztUnregisterResultCodeNamer(brokerNamerA);
  EXPECT_EQ(text(ztResultCodeName(7001)), u"B::eFirst");
  ztUnregisterResultCodeNamer(brokerNamerB);
  EXPECT_EQ(text(ztResultCodeName(7001)), u"broker error code");
}

TEST_F(ZTResultCodeNamerTest, BuiltinNamesCannotBeOverridden) {
  ztRegisterResultCodeNamer(greedyNamer);
  EXPECT_EQ(text(ztResultCodeName(ZTError::eNotFound)), u"ZTError::eNotFound");
  EXPECT_EQ(text(ztResultCodeName(ZTCCLError::eCease)), u"ZTCCLError::eCease");
  EXPECT_EQ(text(ztResultCodeName(-1)), u"Greedy::eAll");
}

TEST_F(ZTResultCodeNamerTest, NullAndRepeatedRegistrationsLeaveAWorkingList) {
  ztRegisterResultCodeNamer(nullptr);
  EXPECT_EQ(text(ztResultCodeName(6005)), u"multicast error code");
  ztRegisterResultCodeNamer(multicastNamer);
  ztRegisterResultCodeNamer(multicastNamer);
  ztUnregisterResultCodeNamer(nullptr);
  EXPECT_EQ(text(ztResultCodeName(6005)), u"ZTMulticastError::eGroupFull");
  // One removal takes the provider out, however often it was registered.
  ztUnregisterResultCodeNamer(multicastNamer);
  EXPECT_EQ(text(ztResultCodeName(6005)), u"multicast error code");
  // Removing a provider that is not registered changes nothing.
  ztRegisterResultCodeNamer(brokerNamerB);
  ztUnregisterResultCodeNamer(brokerNamerA);
  EXPECT_EQ(text(ztResultCodeName(7002)), u"B::eSecond");
}

struct HresultCase {
  uint32_t hr;
  bool rpcUnreachable;
};

TEST(ZTResultCodeMapping, RpcUnreachableLooksOnlyAtFacilityAndCode) {
  const HresultCase cases[] = {
      {0x800706BAu, true},   // server unavailable
      {0x800706BEu, true},   // call failed
      {0x800706BFu, true},   // call failed, did not execute
      {0x000706BAu, true},   // the severity bit is not looked at
      {0xE00706BAu, true},   // nor are the bits above the facility
      {0x80010108u, true},   // any RPC facility code
      {0x00010001u, true},
      {0x80010000u, true},
      {0x800706BBu, false},  // another Win32 RPC number
      {0x800706B9u, false},
      {0x80070005u, false},
      {0x901706BAu, false},  // facility 0x1017: all 13 facility bits count
      {0x90010108u, false},  // facility 0x1001 is not RPC
      {0x801706BAu, false},
      {0x800806BAu, false},
      {0x00000000u, false},
      {0x80004005u, false},
      {0x000006BAu, false},  // a bare Win32 number has facility 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(isRpcUnreachable(static_cast<pal::HRESULT>(c.hr)), c.rpcUnreachable) << std::hex << c.hr;
}

struct MapCase {
  int64_t from;  // wide enough for HRESULTs written as unsigned
  ZTResultCode to;
};

TEST(ZTResultCodeMapping, HresultsMapToTheirCodes) {
  const MapCase cases[] = {
      {0x00000000, ZTError::eNoError},
      {0x00000001, ZTStatus::eNo},
      {0x80004001, ZTError::eNotImplemented},
      {0x80004002, ZTError::eNotFound},
      {0x80004003, ZTError::eNullPointer},
      {0x80004004, ZTError::eUserCanceled},
      {0x8000FFFF, ZTError::eUnexpected},
      {0x8002000B, ZTError::eBadIndex},
      {0x80070005, ZTError::eNoAccess},
      {0x80070006, ZTError::eBadHandle},
      {0x8007000E, ZTError::eNoMemory},
      {0x80070057, ZTError::eBadParameter},
      {0x800706BA, ZTCCLError::eServerException},
      {0x800706BF, ZTCCLError::eServerException},
      {0x80010108, ZTCCLError::eServerException},
      {0x80004005, ZTError::eSomeError},
      {0x80070008, ZTError::eSomeError},  // only E_OUTOFMEMORY's number means no memory
      {0x80070002, ZTError::eSomeError},  // the Win32 table is not consulted
      {0x00000002, ZTError::eSomeError},
      {0x00070005, ZTError::eSomeError},  // success-severity form of E_ACCESSDENIED
  };
  for (const auto& c : cases)
    EXPECT_EQ(ztCodeFromHRESULT(static_cast<pal::HRESULT>(static_cast<uint32_t>(c.from))), c.to)
        << std::hex << c.from;
}

TEST(ZTResultCodeMapping, Win32ErrorsMapToTheirCodes) {
  const MapCase cases[] = {
      {0, ZTError::eNoError},
      {2, ZTError::eNotFound},       {3, ZTError::eNotFound},       {126, ZTError::eNotFound},
      {127, ZTError::eNotFound},     {1060, ZTError::eNotFound},
      {4, ZTError::eTooMany},        {100, ZTError::eTooMany},      {152, ZTError::eTooMany},
      {214, ZTError::eTooMany},
      {5, ZTError::eNoAccess},       {110, ZTError::eNoAccess},
      {6, ZTError::eBadHandle},
      {8, ZTError::eNoMemory},       {14, ZTError::eNoMemory},
      {19, ZTError::eWriteProtect},
      {21, ZTError::eNotReady},
      {29, ZTError::eIOError},       {30, ZTError::eIOError},       {1117, ZTError::eIOError},
      {1127, ZTError::eIOError},
      {32, ZTError::eInUse},         {33, ZTError::eInUse},
      {39, ZTError::eDiskFull},      {112, ZTError::eDiskFull},
      {54, ZTError::eBusy},          {142, ZTError::eBusy},         {148, ZTError::eBusy},
      {170, ZTError::eBusy},         {231, ZTError::eBusy},
      {80, ZTError::eExists},        {183, ZTError::eExists},       {1073, ZTError::eExists},
      {87, ZTError::eBadParameter},
      {120, ZTError::eNotImplemented},
      {154, ZTError::eTooLong},      {206, ZTError::eTooLong},
      {1072, ZTError::eBadStatus},
      {1, ZTError::eSomeError},      {7, ZTError::eSomeError},      {258, ZTError::eSomeError},
      {1722, ZTError::eSomeError},   {-1, ZTError::eSomeError},     {0x10002, ZTError::eSomeError},
  };
  for (const auto& c : cases) EXPECT_EQ(ztCodeFromWin32(static_cast<int32_t>(c.from)), c.to) << c.from;
}

TEST(ZTResultCodeMapping, CLibraryErrorsMapInTheWindowsNumbering) {
  const MapCase cases[] = {
      {0, ZTError::eNoError},
      {1, ZTError::eNoAccess},      {13, ZTError::eNoAccess},     {30, ZTError::eNoAccess},
      {2, ZTError::eNotFound},      {3, ZTError::eNotFound},      {6, ZTError::eNotFound},
      {5, ZTError::eIOError},
      {9, ZTError::eBadHandle},
      {12, ZTError::eNoMemory},
      {16, ZTError::eBusy},
      {17, ZTError::eExists},
      {22, ZTError::eBadParameter},
      {23, ZTError::eTooMany},      {24, ZTError::eTooMany},      {31, ZTError::eTooMany},
      {28, ZTError::eDiskFull},
      {34, ZTError::eBadIndex},
      {38, ZTError::eTooLong},
      {42, ZTError::eBadSequence},
      {80, ZTStatus::eTruncated},
      // Linux's numbers for ENAMETOOLONG and EILSEQ mean nothing here.
      {36, ZTError::eSomeError},    {84, ZTError::eSomeError},
      {4, ZTError::eSomeError},     {11, ZTError::eSomeError},    {131, ZTError::eSomeError},
      {-1, ZTError::eSomeError},
  };
  for (const auto& c : cases) EXPECT_EQ(ztCodeFromCRTError(static_cast<int32_t>(c.from)), c.to) << c.from;
}

TEST(ZTResultCodeMapping, LinuxErrnosReachTheirCodesThroughBothPlatformNumberings) {
  struct Case {
    int posixErrno;
    ZTResultCode viaCrt;
    ZTResultCode viaWin32;
  };
  const Case cases[] = {
      {0, ZTError::eNoError, ZTError::eNoError},
      {ENOENT, ZTError::eNotFound, ZTError::eNotFound},
      {EACCES, ZTError::eNoAccess, ZTError::eNoAccess},
      {EEXIST, ZTError::eExists, ZTError::eExists},
      {ENOSPC, ZTError::eDiskFull, ZTError::eDiskFull},
      {EBUSY, ZTError::eBusy, ZTError::eBusy},
      {EMFILE, ZTError::eTooMany, ZTError::eTooMany},
      {EIO, ZTError::eIOError, ZTError::eIOError},
      {ENAMETOOLONG, ZTError::eTooLong, ZTError::eTooLong},
      {EROFS, ZTError::eNoAccess, ZTError::eWriteProtect},
      {EILSEQ, ZTError::eBadSequence, ZTError::eSomeError},
      {ENOMEDIUM, ZTError::eIOError, ZTError::eNotReady},
      {ETXTBSY, ZTError::eSomeError, ZTError::eInUse},
      {EPROTO, ZTError::eSomeError, ZTError::eSomeError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ztCodeFromCRTError(pal::crtErrorFromErrno(c.posixErrno)), c.viaCrt) << c.posixErrno;
    EXPECT_EQ(ztCodeFromWin32(static_cast<int32_t>(pal::win32ErrorFromErrno(c.posixErrno))), c.viaWin32)
        << c.posixErrno;
  }
}

TEST(ZTResultCodeMapping, AWin32NumberAgreesWithItsHresultForm) {
  for (uint32_t error : {pal::win32::ERROR_ACCESS_DENIED_, pal::win32::ERROR_INVALID_HANDLE_,
                         pal::win32::ERROR_OUTOFMEMORY_, pal::win32::ERROR_INVALID_PARAMETER_})
    EXPECT_EQ(ztCodeFromHRESULT(pal::hrFromWin32(error)), ztCodeFromWin32(static_cast<int32_t>(error))) << error;
  EXPECT_EQ(ztCodeFromHRESULT(pal::hrFromWin32(pal::win32::ERROR_SUCCESS_)), ZTError::eNoError);
  EXPECT_EQ(ztCodeFromHRESULT(pal::hrFromWin32(pal::win32::RPC_S_CALL_FAILED_)), ZTCCLError::eServerException);
}

}  // namespace
