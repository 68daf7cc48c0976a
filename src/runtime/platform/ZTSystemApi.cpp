#include "runtime/platform/ZTSystemApi.h"

#include "runtime/core/ZTLazyInstance.h"
#include "runtime/platform/ZTPlatform.h"

ZTKernel32DiskApi::ZTKernel32DiskApi() : ZTLoadLibrary(u"KERNEL32.DLL") {
  bind("GetDiskFreeSpaceExW", GetDiskFreeSpaceExW);
}

ZTKernel32MemoryApi::ZTKernel32MemoryApi() { bind("GlobalMemoryStatusEx", GlobalMemoryStatusEx); }

ZTKernel32SystemApi::ZTKernel32SystemApi() {
  bind("IsWow64Process", IsWow64Process);
  bind("WTSGetActiveConsoleSessionId", WTSGetActiveConsoleSessionId);
  bind("GetVolumePathNamesForVolumeNameW", GetVolumePathNamesForVolumeNameW);
}

ZTKernel32ProcessApi::ZTKernel32ProcessApi() { bind("QueryFullProcessImageNameW", QueryFullProcessImageNameW); }

ZTKernel32Wow64Api::ZTKernel32Wow64Api() {
  bind("Wow64DisableWow64FsRedirection", Wow64DisableWow64FsRedirection);
  bind("Wow64RevertWow64FsRedirection", Wow64RevertWow64FsRedirection);
}

ZTPsapiApi::ZTPsapiApi() : ZTLoadLibrary(u"PSAPI.DLL") {
  bind("EnumProcessModules", EnumProcessModules);
  bind("GetModuleFileNameExW", GetModuleFileNameExW);
  bind("GetModuleBaseNameW", GetModuleBaseNameW);
  bind("GetModuleInformation", GetModuleInformation);
  bind("EnumProcesses", EnumProcesses);
}

ZTPsapiImageApi::ZTPsapiImageApi() { bind("GetProcessImageFileNameW", GetProcessImageFileNameW); }

ZTAdvapi32Api::ZTAdvapi32Api() : ZTLoadLibrary(u"ADVAPI32.DLL") {
  bind("GetKernelObjectSecurity", GetKernelObjectSecurity);
  bind("MakeAbsoluteSD", MakeAbsoluteSD);
  bind("SetSecurityDescriptorDacl", SetSecurityDescriptorDacl);
  bind("SetKernelObjectSecurity", SetKernelObjectSecurity);
  bind("GetTokenInformation", GetTokenInformation);
  bind("EqualSid", EqualSid);
  bind("OpenProcessToken", OpenProcessToken);
  bind("LookupAccountSidW", LookupAccountSidW);
  bind("LookupPrivilegeValueW", LookupPrivilegeValueW);
  bind("ImpersonateLoggedOnUser", ImpersonateLoggedOnUser);
  bind("RevertToSelf", RevertToSelf);
  bind("DuplicateTokenEx", DuplicateTokenEx);
  bind("AllocateAndInitializeSid", AllocateAndInitializeSid);
  bind("IsValidSid", IsValidSid);
  bind("GetLengthSid", GetLengthSid);
  bind("CopySid", CopySid);
  bind("GetAclInformation", GetAclInformation);
  bind("GetAce", GetAce);
  bind("AddAce", AddAce);
  bind("GetSecurityInfo", GetSecurityInfo);
  bind("FreeSid", FreeSid);
  bind("SetSecurityInfo", SetSecurityInfo);
  bind("InitializeAcl", InitializeAcl);
  bind("GetSidIdentifierAuthority", GetSidIdentifierAuthority);
  bind("GetSidSubAuthorityCount", GetSidSubAuthorityCount);
  bind("GetSidSubAuthority", GetSidSubAuthority);
  bind("AdjustTokenPrivileges", AdjustTokenPrivileges);
  // Older systems lack these; their absence there must not make the table unusable.
  if (ZTPlatform::isWindows2000(true)) {
    bind("CheckTokenMembership", CheckTokenMembership);
    bind("IsTokenRestricted", IsTokenRestricted);
    bind("ConvertSidToStringSidW", ConvertSidToStringSidW);
  }
}

ZTAdvapi32LsaApi::ZTAdvapi32LsaApi() {
  bind("LsaOpenPolicy", LsaOpenPolicy);
  bind("LsaRetrievePrivateData", LsaRetrievePrivateData);
  bind("LsaFreeMemory", LsaFreeMemory);
  bind("LsaClose", LsaClose);
  bind("LsaStorePrivateData", LsaStorePrivateData);
  bind("LsaNtStatusToWinError", LsaNtStatusToWinError);
}

ZTAdvapi32RegistryApi::ZTAdvapi32RegistryApi() {
  bind("RegQueryReflectionKey", RegQueryReflectionKey);
  bind("RegEnableReflectionKey", RegEnableReflectionKey);
  bind("RegDisableReflectionKey", RegDisableReflectionKey);
  bind("RegDeleteKeyExW", RegDeleteKeyExW);
}

ZTShlwapiApi::ZTShlwapiApi() : ZTLoadLibrary(u"shlwapi.dll") {
  bind("SHDeleteKeyW", SHDeleteKeyW);
  bind("PathStripPathW", PathStripPathW);
  bind("PathRemoveExtensionW", PathRemoveExtensionW);
  bind("PathRenameExtensionW", PathRenameExtensionW);
}

ZTWtsApi::ZTWtsApi() : ZTLoadLibrary(u"wtsapi32.dll") {
  bind("WTSQueryUserToken", WTSQueryUserToken);
  bind("WTSRegisterSessionNotification", WTSRegisterSessionNotification);
  bind("WTSUnRegisterSessionNotification", WTSUnRegisterSessionNotification);
  bind("WTSEnumerateSessionsW", WTSEnumerateSessionsW);
  bind("WTSEnumerateProcessesW", WTSEnumerateProcessesW);
  bind("WTSQuerySessionInformationW", WTSQuerySessionInformationW);
  bind("WTSSendMessageW", WTSSendMessageW);
  bind("WTSFreeMemory", WTSFreeMemory);
  bind("WTSDisconnectSession", WTSDisconnectSession);
}

ZTDbgHelpApi::ZTDbgHelpApi() : ZTLoadLibrary(u"dbghelp.dll", true) {
  bind("SymInitialize", SymInitialize);
  bind("SymCleanup", SymCleanup);
  bind("SymGetModuleBase64", SymGetModuleBase64);
  bind("SymGetModuleInfo64", SymGetModuleInfo64);
  bind("SymGetSymFromAddr64", SymGetSymFromAddr64);
  bind("SymGetLineFromAddr64", SymGetLineFromAddr64);
  bind("SymGetOptions", SymGetOptions);
  bind("SymSetOptions", SymSetOptions);
  bind("SymLoadModule64", SymLoadModule64);
  bind("SymFromAddr", SymFromAddr);
}

namespace {
constinit ZTLazyInstance<ZTKernel32DiskApi> gKernel32Disk;
constinit ZTLazyInstance<ZTKernel32MemoryApi> gKernel32Memory;
constinit ZTLazyInstance<ZTKernel32SystemApi> gKernel32System;
constinit ZTLazyInstance<ZTKernel32ProcessApi> gKernel32Process;
constinit ZTLazyInstance<ZTKernel32Wow64Api> gKernel32Wow64;
constinit ZTLazyInstance<ZTPsapiApi> gPsapi;
constinit ZTLazyInstance<ZTPsapiImageApi> gPsapiImage;
constinit ZTLazyInstance<ZTAdvapi32Api> gAdvapi32;
constinit ZTLazyInstance<ZTAdvapi32LsaApi> gAdvapi32Lsa;
constinit ZTLazyInstance<ZTAdvapi32RegistryApi> gAdvapi32Registry;
constinit ZTLazyInstance<ZTShlwapiApi> gShlwapi;
constinit ZTLazyInstance<ZTWtsApi> gWts;
constinit ZTLazyInstance<ZTDbgHelpApi> gDbgHelp;
}  // namespace

ZTKernel32DiskApi* ztKernel32DiskApi() { return gKernel32Disk.get(); }
ZTKernel32MemoryApi* ztKernel32MemoryApi() { return gKernel32Memory.get(); }
ZTKernel32SystemApi* ztKernel32SystemApi() { return gKernel32System.get(); }
ZTKernel32ProcessApi* ztKernel32ProcessApi() { return gKernel32Process.get(); }
ZTKernel32Wow64Api* ztKernel32Wow64Api() { return gKernel32Wow64.get(); }
ZTPsapiApi* ztPsapiApi() { return gPsapi.get(); }
ZTPsapiImageApi* ztPsapiImageApi() { return gPsapiImage.get(); }
ZTAdvapi32Api* ztAdvapi32Api() { return gAdvapi32.get(); }
ZTAdvapi32LsaApi* ztAdvapi32LsaApi() { return gAdvapi32Lsa.get(); }
ZTAdvapi32RegistryApi* ztAdvapi32RegistryApi() { return gAdvapi32Registry.get(); }
ZTShlwapiApi* ztShlwapiApi() { return gShlwapi.get(); }
ZTWtsApi* ztWtsApi() { return gWts.get(); }
ZTDbgHelpApi* ztDbgHelpApi() { return gDbgHelp.get(); }

void ztDestroyKernel32DiskApi() { gKernel32Disk.destroy(); }
void ztDestroyKernel32MemoryApi() { gKernel32Memory.destroy(); }
void ztDestroyKernel32SystemApi() { gKernel32System.destroy(); }
void ztDestroyKernel32ProcessApi() { gKernel32Process.destroy(); }
void ztDestroyKernel32Wow64Api() { gKernel32Wow64.destroy(); }
void ztDestroyPsapiApi() { gPsapi.destroy(); }
void ztDestroyPsapiImageApi() { gPsapiImage.destroy(); }
void ztDestroyAdvapi32Api() { gAdvapi32.destroy(); }
void ztDestroyAdvapi32LsaApi() { gAdvapi32Lsa.destroy(); }
void ztDestroyAdvapi32RegistryApi() { gAdvapi32Registry.destroy(); }
void ztDestroyShlwapiApi() { gShlwapi.destroy(); }
void ztDestroyWtsApi() { gWts.destroy(); }
void ztDestroyDbgHelpApi() { gDbgHelp.destroy(); }

void ztDestroySystemApiTables() {
  ztDestroyKernel32DiskApi();
  ztDestroyKernel32MemoryApi();
  ztDestroyKernel32SystemApi();
  ztDestroyKernel32ProcessApi();
  ztDestroyKernel32Wow64Api();
  ztDestroyPsapiApi();
  ztDestroyPsapiImageApi();
  ztDestroyAdvapi32Api();
  ztDestroyAdvapi32LsaApi();
  ztDestroyAdvapi32RegistryApi();
  ztDestroyShlwapiApi();
  ztDestroyWtsApi();
  ztDestroyDbgHelpApi();
}
