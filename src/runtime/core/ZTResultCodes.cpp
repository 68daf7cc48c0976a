#include "runtime/core/ZTResultCodes.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "pal/text/PalErrorText.h"

namespace {

// Spelling each name from its own tokens keeps the text and the constant from drifting apart.
#define ZT_CODE_NAME(domain, constant) \
  case domain::constant:               \
    return u"" #domain "::" #constant;

// The built-in codes lie in these ranges; the name-to-code search walks them.
struct CodeSpan {
  ZTResultCode first, last;
};
constexpr CodeSpan kBuiltinSpans[] = {
    {1000, 1007}, {1500, 1502}, {2000, 2036},   {3000, 3007},   {3500, 3502},
    {4000, 4005}, {9000, 9010}, {10500, 10503}, {12500, 12521},
};

struct RangeText {
  ZTResultCode end;  // exclusive; the range starts at the previous entry's end
  const char16_t* text;
};
constexpr const char16_t* kUnrecognized = u"unrecognized error code";
constexpr RangeText kRangeTexts[] = {
    {1000, kUnrecognized},
    {1500, u"unrecognized status code"},
    {2000, u"network status code"},
    {2001, kUnrecognized},  // 2000 is always named
    {3000, u"unrecognized basic error code"},
    {3500, u"unrecognized thread error code"},
    {4000, kUnrecognized},
    {5000, u"network error code"},
    {6000, u"compression error code"},
    {7000, u"multicast error code"},
    {8000, u"broker error code"},
    {9000, u"rpc error code"},
    {10000, u"security error code"},
    {10500, u"screen sharing error code"},
    {11000, u"windows security error code"},
    {12000, u"voip error code"},
    {12500, u"device error code"},
    {13000, u"component connection error code"},
};

std::vector<ZTResultCodeNamer>& namers() {
  static std::vector<ZTResultCodeNamer> list;
  return list;
}

bool sameText(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

const char16_t* ztBuiltinResultCodeName(ZTResultCode code) {
  switch (code) {
    ZT_CODE_NAME(ZTStatus, eNo)
    ZT_CODE_NAME(ZTStatus, eYes)
    ZT_CODE_NAME(ZTStatus, eLessThan)
    ZT_CODE_NAME(ZTStatus, eGreaterThan)
    ZT_CODE_NAME(ZTStatus, eEqualTo)
    ZT_CODE_NAME(ZTStatus, eInProgress)
    ZT_CODE_NAME(ZTStatus, eTruncated)
    ZT_CODE_NAME(ZTStatus, eNeedData)

    ZT_CODE_NAME(ZTNetworkStatus, eFlushNone)
    ZT_CODE_NAME(ZTNetworkStatus, eFlushSome)
    ZT_CODE_NAME(ZTNetworkStatus, eFlushAll)

    ZT_CODE_NAME(ZTError, eNoError)
    ZT_CODE_NAME(ZTError, eSomeError)
    ZT_CODE_NAME(ZTError, eNullPointer)
    ZT_CODE_NAME(ZTError, eBadHandle)
    ZT_CODE_NAME(ZTError, eNoMemory)
    ZT_CODE_NAME(ZTError, eBadParameter)
    ZT_CODE_NAME(ZTError, eNoAccess)
    ZT_CODE_NAME(ZTError, eNotInitialized)
    ZT_CODE_NAME(ZTError, eNotFound)
    ZT_CODE_NAME(ZTError, eExists)
    ZT_CODE_NAME(ZTError, eIOError)
    ZT_CODE_NAME(ZTError, eTooMany)
    ZT_CODE_NAME(ZTError, eBusy)
    ZT_CODE_NAME(ZTError, eIncomplete)
    ZT_CODE_NAME(ZTError, eEnd)
    ZT_CODE_NAME(ZTError, eDiskFull)
    ZT_CODE_NAME(ZTError, eBadIndex)
    ZT_CODE_NAME(ZTError, eBadFormat)
    ZT_CODE_NAME(ZTError, eNotImplemented)
    ZT_CODE_NAME(ZTError, eBadStatus)
    ZT_CODE_NAME(ZTError, eUnexpected)
    ZT_CODE_NAME(ZTError, ePreconditionFailed)
    ZT_CODE_NAME(ZTError, eVerifyFailed)
    ZT_CODE_NAME(ZTError, eRPC)
    ZT_CODE_NAME(ZTError, eTimeout)
    ZT_CODE_NAME(ZTError, eBadProtocol)
    ZT_CODE_NAME(ZTError, eInvalidType)
    ZT_CODE_NAME(ZTError, eUserCanceled)
    ZT_CODE_NAME(ZTError, eInUse)
    ZT_CODE_NAME(ZTError, eWriteProtect)
    ZT_CODE_NAME(ZTError, eNotReady)
    ZT_CODE_NAME(ZTError, eExpected)
    ZT_CODE_NAME(ZTError, eTooLong)
    ZT_CODE_NAME(ZTError, eBadSequence)
    ZT_CODE_NAME(ZTError, eBadState)
    ZT_CODE_NAME(ZTError, eErrorCount)

    ZT_CODE_NAME(ZTThreadError, eNotInitialized)
    ZT_CODE_NAME(ZTThreadError, eNotRunning)
    ZT_CODE_NAME(ZTThreadError, eCantJoinCurrent)
    ZT_CODE_NAME(ZTThreadError, eWaitFailed)
    ZT_CODE_NAME(ZTThreadError, eWaitAbandoned)
    ZT_CODE_NAME(ZTThreadError, eCanceled)
    ZT_CODE_NAME(ZTThreadError, eWaitObject)

    ZT_CODE_NAME(ZTProcessError, eStillRunning)
    ZT_CODE_NAME(ZTProcessError, eCurrentProcess)
    ZT_CODE_NAME(ZTProcessError, eSignaled)

    ZT_CODE_NAME(ZTNetworkError, eSocketError)
    ZT_CODE_NAME(ZTNetworkError, eUnknownHost)
    ZT_CODE_NAME(ZTNetworkError, eConnectError)
    ZT_CODE_NAME(ZTNetworkError, eSSLError)
    ZT_CODE_NAME(ZTNetworkError, eHTTPError)
    ZT_CODE_NAME(ZTNetworkError, eAuthError)

    ZT_CODE_NAME(ZTSecurityError, eBadCertificate)
    ZT_CODE_NAME(ZTSecurityError, eCertificateExpired)
    ZT_CODE_NAME(ZTSecurityError, eBadAlgorithm)
    ZT_CODE_NAME(ZTSecurityError, eBadKeySize)
    ZT_CODE_NAME(ZTSecurityError, eBadBlockSize)
    ZT_CODE_NAME(ZTSecurityError, eIntegrityFailed)
    ZT_CODE_NAME(ZTSecurityError, eAuthFailed)
    ZT_CODE_NAME(ZTSecurityError, eCertificateNotYetValid)
    ZT_CODE_NAME(ZTSecurityError, eNotYetValid)
    ZT_CODE_NAME(ZTSecurityError, eExpired)

    ZT_CODE_NAME(ZTWindowsSecurityError, eDenyOnly)
    ZT_CODE_NAME(ZTWindowsSecurityError, eDisabled)
    ZT_CODE_NAME(ZTWindowsSecurityError, eRestricted)
    ZT_CODE_NAME(ZTWindowsSecurityError, eNotAdmin)

    ZT_CODE_NAME(ZTCCLError, eNullIpcAdapter)
    ZT_CODE_NAME(ZTCCLError, eDeadObject)
    ZT_CODE_NAME(ZTCCLError, eNotRetained)
    ZT_CODE_NAME(ZTCCLError, eServerException)
    ZT_CODE_NAME(ZTCCLError, eParamSerializationFailed)
    ZT_CODE_NAME(ZTCCLError, eParamUnserializationFailed)
    ZT_CODE_NAME(ZTCCLError, eIpcCallToInprocMethod)
    ZT_CODE_NAME(ZTCCLError, eMalwareClientAuthenticationFailed)
    ZT_CODE_NAME(ZTCCLError, eUnexpectedNilResult)
    ZT_CODE_NAME(ZTCCLError, eCease)

    default:
      return nullptr;
  }
}

#undef ZT_CODE_NAME

bool ztBuiltinResultCodeFromName(const char16_t* name, ZTResultCode* code) {
  if (name == nullptr) return false;
  for (const CodeSpan& span : kBuiltinSpans) {
    for (ZTResultCode c = span.first; c <= span.last; ++c) {
      const char16_t* candidate = ztBuiltinResultCodeName(c);
      if (candidate != nullptr && sameText(candidate, name)) {
        if (code != nullptr) *code = c;
        return true;
      }
    }
  }
  return false;
}

const char16_t* ztResultCodeRangeText(ZTResultCode code) {
  for (const RangeText& range : kRangeTexts)
    if (code < range.end) return range.text;
  return kUnrecognized;
}

const char16_t* ztResultCodeName(ZTResultCode code) {
  if (const char16_t* name = ztBuiltinResultCodeName(code)) return name;
  for (ZTResultCodeNamer namer : namers())
    if (const char16_t* name = namer(code)) return name;
  return ztResultCodeRangeText(code);
}

void ztRegisterResultCodeNamer(ZTResultCodeNamer namer) {
  auto& list = namers();
  // A second registration would only make the same provider answer twice.
  if (namer == nullptr || std::find(list.begin(), list.end(), namer) != list.end()) return;
  list.push_back(namer);
}

void ztUnregisterResultCodeNamer(ZTResultCodeNamer namer) {
  auto& list = namers();
  list.erase(std::remove(list.begin(), list.end(), namer), list.end());
}

bool isRpcUnreachable(pal::HRESULT hr) {
  constexpr uint32_t kFacilityRpc = 1;
  constexpr uint32_t kFacilityWin32 = 7;
  const uint32_t facility = pal::hrFacility(hr);
  if (facility == kFacilityRpc) return true;
  if (facility != kFacilityWin32) return false;
  switch (pal::hrCode(hr)) {
    case pal::win32::RPC_S_SERVER_UNAVAILABLE_:
    case pal::win32::RPC_S_CALL_FAILED_:
    case pal::win32::RPC_S_CALL_FAILED_DNE_:
      return true;
    default:
      return false;
  }
}

ZTResultCode ztCodeFromHRESULT(pal::HRESULT hr) {
  // A peer that cannot be reached is reported the same way whatever the exact number.
  if (isRpcUnreachable(hr)) return ZTCCLError::eServerException;
  switch (hr) {
    case pal::hr::S_OK_: return ZTError::eNoError;
    case pal::hr::S_FALSE_: return ZTStatus::eNo;
    case pal::hr::E_NOTIMPL_: return ZTError::eNotImplemented;
    case pal::hr::E_NOINTERFACE_: return ZTError::eNotFound;
    case pal::hr::E_POINTER_: return ZTError::eNullPointer;
    case pal::hr::E_ABORT_: return ZTError::eUserCanceled;
    case pal::hr::E_UNEXPECTED_: return ZTError::eUnexpected;
    case pal::hr::DISP_E_BADINDEX_: return ZTError::eBadIndex;
    case pal::hr::E_ACCESSDENIED_: return ZTError::eNoAccess;
    case pal::hr::E_HANDLE_: return ZTError::eBadHandle;
    case pal::hr::E_OUTOFMEMORY_: return ZTError::eNoMemory;
    case pal::hr::E_INVALIDARG_: return ZTError::eBadParameter;
    default: return ZTError::eSomeError;
  }
}

ZTResultCode ztCodeFromWin32(int32_t error) {
  switch (error) {
    case 0: return ZTError::eNoError;
    case 2:     // ERROR_FILE_NOT_FOUND
    case 3:     // ERROR_PATH_NOT_FOUND
    case 126:   // ERROR_MOD_NOT_FOUND
    case 127:   // ERROR_PROC_NOT_FOUND
    case 1060:  // ERROR_SERVICE_DOES_NOT_EXIST
      return ZTError::eNotFound;
    case 4:    // ERROR_TOO_MANY_OPEN_FILES
    case 100:  // ERROR_TOO_MANY_SEMAPHORES
    case 152:  // ERROR_TOO_MANY_SEM_REQUESTS
    case 214:  // ERROR_TOO_MANY_MODULES
      return ZTError::eTooMany;
    case 5:    // ERROR_ACCESS_DENIED
    case 110:  // ERROR_OPEN_FAILED
      return ZTError::eNoAccess;
    case 6: return ZTError::eBadHandle;  // ERROR_INVALID_HANDLE
    case 8:                              // ERROR_NOT_ENOUGH_MEMORY
    case 14:                             // ERROR_OUTOFMEMORY
      return ZTError::eNoMemory;
    case 19: return ZTError::eWriteProtect;  // ERROR_WRITE_PROTECT
    case 21: return ZTError::eNotReady;      // ERROR_NOT_READY
    case 29:                                 // ERROR_WRITE_FAULT
    case 30:                                 // ERROR_READ_FAULT
    case 1117:                               // ERROR_IO_DEVICE
    case 1127:                               // ERROR_DISK_OPERATION_FAILED
      return ZTError::eIOError;
    case 32:  // ERROR_SHARING_VIOLATION
    case 33:  // ERROR_LOCK_VIOLATION
      return ZTError::eInUse;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return ZTError::eDiskFull;
    case 54:   // ERROR_NETWORK_BUSY
    case 142:  // ERROR_BUSY_DRIVE
    case 148:  // ERROR_PATH_BUSY
    case 170:  // ERROR_BUSY
    case 231:  // ERROR_PIPE_BUSY
      return ZTError::eBusy;
    case 80:    // ERROR_FILE_EXISTS
    case 183:   // ERROR_ALREADY_EXISTS
    case 1073:  // ERROR_SERVICE_EXISTS
      return ZTError::eExists;
    case 87: return ZTError::eBadParameter;     // ERROR_INVALID_PARAMETER
    case 120: return ZTError::eNotImplemented;  // ERROR_CALL_NOT_IMPLEMENTED
    case 154:                                   // ERROR_LABEL_TOO_LONG
    case 206:                                   // ERROR_FILENAME_EXCED_RANGE
      return ZTError::eTooLong;
    case 1072: return ZTError::eBadStatus;  // ERROR_SERVICE_MARKED_FOR_DELETE
    default: return ZTError::eSomeError;
  }
}

ZTResultCode ztCodeFromCRTError(int32_t error) {
  namespace crt = pal::crt;
  switch (error) {
    case 0: return ZTError::eNoError;
    case crt::EPERM_:
    case crt::EACCES_:
    case crt::EROFS_:
      return ZTError::eNoAccess;
    case crt::ENOENT_:
    case crt::ESRCH_:
    case crt::ENXIO_:
      return ZTError::eNotFound;
    case crt::EIO_: return ZTError::eIOError;
    case crt::EBADF_: return ZTError::eBadHandle;
    case crt::ENOMEM_: return ZTError::eNoMemory;
    case crt::EBUSY_: return ZTError::eBusy;
    case crt::EEXIST_: return ZTError::eExists;
    case crt::EINVAL_: return ZTError::eBadParameter;
    case crt::ENFILE_:
    case crt::EMFILE_:
    case crt::EMLINK_:
      return ZTError::eTooMany;
    case crt::ENOSPC_: return ZTError::eDiskFull;
    case crt::ERANGE_: return ZTError::eBadIndex;
    case crt::ENAMETOOLONG_: return ZTError::eTooLong;
    case crt::EILSEQ_: return ZTError::eBadSequence;
    case crt::STRUNCATE_: return ZTStatus::eTruncated;
    default: return ZTError::eSomeError;
  }
}
