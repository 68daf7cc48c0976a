// The late-bound system API tables: each loads its system library and binds, in order, one
// member per function; a function that is not there leaves its member null and the table
// unusable from then on (later members stay null too). Callers test isUsable() before calling
// through a member (and, for the three later ADVAPI32 functions, the member itself).
//
// Members of functions the platform layer implements have that function's C++ signature; the
// others are untyped (pal::ProcAddress) until the layer implements them.
//
// Each table has one process-wide instance, created on first use by its getter and destroyed by
// its destroy function at runtime clean-up; after destruction a getter creates a new one.
#pragma once

#include <cstdint>

#include <string_view>

#include "pal/files/PalFiles.h"
#include "pal/wait/PalHandle.h"
#include "pal/modules/PalModules.h"
#include "pal/system/PalSystemInfo.h"
#include "runtime/platform/ZTLoadLibrary.h"

class ZTKernel32DiskApi : public ZTLoadLibrary {
 public:
  ZTKernel32DiskApi();
  bool (*GetDiskFreeSpaceExW)(std::u16string_view path, uint64_t& freeToCaller) = nullptr;
};

class ZTKernel32MemoryApi : public ZTKernel32DiskApi {
 public:
  ZTKernel32MemoryApi();
  bool (*GlobalMemoryStatusEx)(pal::MemoryStatus* status) = nullptr;
};

class ZTKernel32SystemApi : public ZTKernel32MemoryApi {
 public:
  ZTKernel32SystemApi();
  bool (*IsWow64Process)(pal::Handle process, bool* wow64) = nullptr;
  pal::ProcAddress WTSGetActiveConsoleSessionId = nullptr;
  pal::ProcAddress GetVolumePathNamesForVolumeNameW = nullptr;
};

class ZTKernel32ProcessApi : public ZTKernel32SystemApi {
 public:
  ZTKernel32ProcessApi();
  pal::ProcAddress QueryFullProcessImageNameW = nullptr;
};

class ZTKernel32Wow64Api : public ZTKernel32SystemApi {
 public:
  ZTKernel32Wow64Api();
  // The opaque value the first gives is what the second takes back.
  bool (*Wow64DisableWow64FsRedirection)(void** oldValue) = nullptr;
  bool (*Wow64RevertWow64FsRedirection)(void* oldValue) = nullptr;
};

class ZTPsapiApi : public ZTLoadLibrary {
 public:
  ZTPsapiApi();
  pal::ProcAddress EnumProcessModules = nullptr;
  pal::ProcAddress GetModuleFileNameExW = nullptr;
  pal::ProcAddress GetModuleBaseNameW = nullptr;
  pal::ProcAddress GetModuleInformation = nullptr;
  pal::ProcAddress EnumProcesses = nullptr;
};

class ZTPsapiImageApi : public ZTPsapiApi {
 public:
  ZTPsapiImageApi();
  pal::ProcAddress GetProcessImageFileNameW = nullptr;
};

class ZTAdvapi32Api : public ZTLoadLibrary {
 public:
  ZTAdvapi32Api();
  pal::ProcAddress GetKernelObjectSecurity = nullptr;
  pal::ProcAddress MakeAbsoluteSD = nullptr;
  pal::ProcAddress SetSecurityDescriptorDacl = nullptr;
  pal::ProcAddress SetKernelObjectSecurity = nullptr;
  pal::ProcAddress GetTokenInformation = nullptr;
  pal::ProcAddress EqualSid = nullptr;
  pal::ProcAddress OpenProcessToken = nullptr;
  pal::ProcAddress LookupAccountSidW = nullptr;
  pal::ProcAddress LookupPrivilegeValueW = nullptr;
  pal::ProcAddress ImpersonateLoggedOnUser = nullptr;
  pal::ProcAddress RevertToSelf = nullptr;
  pal::ProcAddress DuplicateTokenEx = nullptr;
  pal::ProcAddress AllocateAndInitializeSid = nullptr;
  pal::ProcAddress IsValidSid = nullptr;
  pal::ProcAddress GetLengthSid = nullptr;
  pal::ProcAddress CopySid = nullptr;
  pal::ProcAddress GetAclInformation = nullptr;
  pal::ProcAddress GetAce = nullptr;
  pal::ProcAddress AddAce = nullptr;
  pal::ProcAddress GetSecurityInfo = nullptr;
  pal::ProcAddress FreeSid = nullptr;
  pal::ProcAddress SetSecurityInfo = nullptr;
  pal::ProcAddress InitializeAcl = nullptr;
  pal::ProcAddress GetSidIdentifierAuthority = nullptr;
  pal::ProcAddress GetSidSubAuthorityCount = nullptr;
  pal::ProcAddress GetSidSubAuthority = nullptr;
  pal::ProcAddress AdjustTokenPrivileges = nullptr;
  // Bound only on Windows 2000 or later.
  pal::ProcAddress CheckTokenMembership = nullptr;
  pal::ProcAddress IsTokenRestricted = nullptr;
  pal::ProcAddress ConvertSidToStringSidW = nullptr;
};

class ZTAdvapi32LsaApi : public ZTAdvapi32Api {
 public:
  ZTAdvapi32LsaApi();
  pal::ProcAddress LsaOpenPolicy = nullptr;
  pal::ProcAddress LsaRetrievePrivateData = nullptr;
  pal::ProcAddress LsaFreeMemory = nullptr;
  pal::ProcAddress LsaClose = nullptr;
  pal::ProcAddress LsaStorePrivateData = nullptr;
  pal::ProcAddress LsaNtStatusToWinError = nullptr;
};

class ZTAdvapi32RegistryApi : public ZTAdvapi32LsaApi {
 public:
  ZTAdvapi32RegistryApi();
  pal::ProcAddress RegQueryReflectionKey = nullptr;
  pal::ProcAddress RegEnableReflectionKey = nullptr;
  pal::ProcAddress RegDisableReflectionKey = nullptr;
  pal::ProcAddress RegDeleteKeyExW = nullptr;
};

class ZTShlwapiApi : public ZTLoadLibrary {
 public:
  ZTShlwapiApi();
  pal::ProcAddress SHDeleteKeyW = nullptr;
  pal::ProcAddress PathStripPathW = nullptr;
  pal::ProcAddress PathRemoveExtensionW = nullptr;
  pal::ProcAddress PathRenameExtensionW = nullptr;
};

class ZTWtsApi : public ZTLoadLibrary {
 public:
  ZTWtsApi();
  pal::ProcAddress WTSQueryUserToken = nullptr;
  pal::ProcAddress WTSRegisterSessionNotification = nullptr;
  pal::ProcAddress WTSUnRegisterSessionNotification = nullptr;
  pal::ProcAddress WTSEnumerateSessionsW = nullptr;
  pal::ProcAddress WTSEnumerateProcessesW = nullptr;
  pal::ProcAddress WTSQuerySessionInformationW = nullptr;
  pal::ProcAddress WTSSendMessageW = nullptr;
  pal::ProcAddress WTSFreeMemory = nullptr;
  pal::ProcAddress WTSDisconnectSession = nullptr;
};

// Prefers the library beside the executable.
class ZTDbgHelpApi : public ZTLoadLibrary {
 public:
  ZTDbgHelpApi();
  pal::ProcAddress SymInitialize = nullptr;
  pal::ProcAddress SymCleanup = nullptr;
  pal::ProcAddress SymGetModuleBase64 = nullptr;
  pal::ProcAddress SymGetModuleInfo64 = nullptr;
  pal::ProcAddress SymGetSymFromAddr64 = nullptr;
  pal::ProcAddress SymGetLineFromAddr64 = nullptr;
  pal::ProcAddress SymGetOptions = nullptr;
  pal::ProcAddress SymSetOptions = nullptr;
  pal::ProcAddress SymLoadModule64 = nullptr;
  pal::ProcAddress SymFromAddr = nullptr;
};

// The process-wide instances. Getters never answer null.
ZTKernel32DiskApi* ztKernel32DiskApi();
ZTKernel32MemoryApi* ztKernel32MemoryApi();
ZTKernel32SystemApi* ztKernel32SystemApi();
ZTKernel32ProcessApi* ztKernel32ProcessApi();
ZTKernel32Wow64Api* ztKernel32Wow64Api();
ZTPsapiApi* ztPsapiApi();
ZTPsapiImageApi* ztPsapiImageApi();
ZTAdvapi32Api* ztAdvapi32Api();
ZTAdvapi32LsaApi* ztAdvapi32LsaApi();
ZTAdvapi32RegistryApi* ztAdvapi32RegistryApi();
ZTShlwapiApi* ztShlwapiApi();
ZTWtsApi* ztWtsApi();
ZTDbgHelpApi* ztDbgHelpApi();

void ztDestroyKernel32DiskApi();
void ztDestroyKernel32MemoryApi();
void ztDestroyKernel32SystemApi();
void ztDestroyKernel32ProcessApi();
void ztDestroyKernel32Wow64Api();
void ztDestroyPsapiApi();
void ztDestroyPsapiImageApi();
void ztDestroyAdvapi32Api();
void ztDestroyAdvapi32LsaApi();
void ztDestroyAdvapi32RegistryApi();
void ztDestroyShlwapiApi();
void ztDestroyWtsApi();
void ztDestroyDbgHelpApi();
// All of the above, in the order they are listed.
void ztDestroySystemApiTables();
