#include "runtime/platform/ZTPlatform.h"

#include <atomic>
#include <cstdarg>
#include <bit>
#include <cstring>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/modules/PalModules.h"
#include "pal/registry/PalRegistry.h"
#include "pal/base/PalTypes.h"
#include "pal/wait/PalWait.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/platform/ZTSystemApi.h"
#include "runtime/processes/ZTWindowsSecurity.h"

namespace {

constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformWindows9x = 1;
constexpr uint32_t kPlatformNT = 2;
constexpr uint8_t kWorkstation = 1;

constexpr uint16_t kSuiteEnterprise = 0x2;
constexpr uint16_t kSuiteDatacenter = 0x80;
constexpr uint16_t kSuitePersonal = 0x200;
constexpr uint16_t kSuiteBlade = 0x400;
constexpr uint16_t kSuiteStorageServer = 0x2000;
constexpr uint16_t kSuiteComputeServer = 0x4000;
constexpr uint16_t kSuiteHomeServer = 0x8000;

// Appends printf-style text (the runtime's dialect: %s is 16-bit text).
void appendFormatted(ZTString& name, const char16_t* format, ...) {
  ZTString text;
  va_list args;
  va_start(args, format);
  const bool ok = !text.formatV(format, args).isError();
  va_end(args);
  if (ok) name += text;
}

struct VersionRecord {
  pal::OsVersionInfo info;
  bool extendedValid = false;
  std::atomic<bool> filled{false};
};

// Reached from the runtime's own static initialisation, so it cannot be a plain global.
VersionRecord& versionSlot() {
  static VersionRecord record;
  return record;
}
std::atomic<const ZTPlatformOverrides*> gOverrides{nullptr};

ZTCriticalSection& versionLock() {
  static ZTCriticalSection lock;
  return lock;
}

// The filled record, or null when the system gives none.
const VersionRecord* versionRecord() {
  VersionRecord& record = versionSlot();
  if (record.filled.load(std::memory_order_acquire)) return &record;
  ZTGuard<ZTCriticalSection> guard(&versionLock());
  if (!record.filled.load(std::memory_order_relaxed)) {
    const ZTPlatformOverrides* o = gOverrides.load(std::memory_order_acquire);
    bool ok = true;
    if (o != nullptr && o->version != nullptr) {
      record.info = *o->version;
      record.extendedValid = o->extendedValid;
    } else if (pal::getVersion(record.info, true)) {
      record.extendedValid = true;
    } else {
      record.extendedValid = false;
      ok = pal::getVersion(record.info, false);
    }
    if (!ok) return nullptr;
    if (record.info.platformId == kPlatformWindows9x) record.info.buildNumber &= 0xFFFFu;
    record.filled.store(true, std::memory_order_release);
  }
  return &record;
}

// The second unit of the service-pack text, 0 when it is shorter.
char16_t servicePackMark(const pal::OsVersionInfo& v) { return v.servicePack.size() >= 2 ? v.servicePack[1] : 0; }

// The number of "Service Pack %d" as a scan would read it; false when the text does not match.
bool scanServicePack(const std::u16string& text, int32_t& number) {
  static const std::u16string prefix = u"Service Pack ";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  size_t i = prefix.size();
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = (value * 10 + (text[i] - u'0')) & 0xFFFFFFFF;
  number = static_cast<int32_t>(static_cast<uint32_t>(negative ? -value : value));
  return true;
}

bool localMachineKeyExists(const char16_t* path) {
  pal::RegKey key;
  return pal::RegKey::open(pal::RegRoot::LocalMachine, path, pal::reg::KEY_READ_, key) == pal::win32::ERROR_SUCCESS_;
}

// A string value of a local-machine key; false when it cannot be read.
bool readLocalMachineString(const char16_t* path, const char16_t* name, ZTString& out) {
  pal::RegKey key;
  if (pal::RegKey::open(pal::RegRoot::LocalMachine, path, pal::reg::KEY_READ_, key) != pal::win32::ERROR_SUCCESS_)
    return false;
  uint32_t type = 0, size = 0;
  if (key.queryValue(name, &type, nullptr, &size) != pal::win32::ERROR_SUCCESS_) return false;
  if (type != pal::reg::REG_SZ_ && type != pal::reg::REG_EXPAND_SZ_) return false;
  std::vector<char16_t> units(size / 2 + 1, u'\0');
  if (key.queryValue(name, &type, units.data(), &size) != pal::win32::ERROR_SUCCESS_) return false;
  units.resize(size / 2);
  units.push_back(u'\0');
  out = units.data();
  return true;
}

void appendEditionWords(ZTString& name, const pal::OsVersionInfo& v) {
  const uint32_t major = v.majorVersion, minor = v.minorVersion;
  const uint16_t suite = v.suiteMask;
  const bool special = (suite & (kSuiteStorageServer | kSuiteHomeServer)) != 0;
  if (v.productType == kWorkstation) {
    if (major == 4)
      name += u" Workstation 4.0";
    else
      name += (suite & kSuitePersonal) ? u" Home Edition" : u" Professional";
    if (ZTPlatform::isWindows64())
      name += u" x64 Edition";
    else if (ZTPlatform::isItanium())
      name += u" Itanium Edition";
    return;
  }
  if (v.productType != 2 && v.productType != 3) return;
  if (major == 4 && minor == 0) {
    name += (suite & kSuiteEnterprise) ? u" Server 4.0, Enterprise Edition" : u" Server 4.0";
  } else if (major == 5 && minor == 0) {
    name += (suite & kSuiteDatacenter)   ? u" Datacenter Server"
            : (suite & kSuiteEnterprise) ? u" Advanced Server"
                                         : u" Server";
  } else if ((major == 5 && minor == 2) || major >= 6) {
    if (suite & kSuiteDatacenter)
      name += u", Datacenter";
    else if (suite & kSuiteEnterprise)
      name += u", Enterprise";
    else if (suite & kSuiteBlade)
      name += u", Web";
    else if (suite & kSuiteComputeServer)
      name += u", Compute Cluster";
    else if (!special)
      name += u", Standard";
    if (ZTPlatform::isWindows64())
      name += u" x64 Edition";
    else if (ZTPlatform::isItanium())
      name += u" Itanium Edition";
    else if (!special)
      name += u" Edition";
  }
}

void appendNTName(ZTString& name, const VersionRecord& r) {
  const pal::OsVersionInfo& v = r.info;
  const uint32_t major = v.majorVersion, minor = v.minorVersion;
  const bool workstation = v.productType == kWorkstation;
  if ((major >= 6 || (major == 5 && minor == 2)) && !workstation) {
    if (v.suiteMask & kSuiteStorageServer)
      name += u" Storage Server";
    else if (v.suiteMask & kSuiteHomeServer)
      name += u" Home Server";
    else
      name += u" Server";
  }

  if (major <= 4)
    name += u" NT";
  else if (major == 5 && minor == 0)
    name += u" 2000";
  else if (major == 5 && minor == 1)
    name += u" XP";
  else if (major == 5 && minor == 2)
    name += workstation ? u" XP" : u" 2003";
  else if (major == 6 && minor == 0)
    name += workstation ? u" Vista" : u" 2008";
  else if (major == 6 && minor == 1)
    name += workstation ? u" 7" : u" 2008 R2";
  else
    appendFormatted(name, u" %u.%u", major, minor);

  if (r.extendedValid) {
    appendEditionWords(name, v);
  } else {
    ZTString productType;
    if (readLocalMachineString(u"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", u"ProductType", productType)) {
      if (productType.compareNoCase(u"LANMANNT").getCode() == ZTStatus::eEqualTo)
        name += u" Server";
      else if (productType.compareNoCase(u"SERVERNT").getCode() == ZTStatus::eEqualTo)
        name += u" Advanced Server";
      else
        name += u" Professional";
    }
    // Without the value there is no edition to name; the version still follows.
    appendFormatted(name, u" %d.%d", static_cast<int32_t>(major), static_cast<int32_t>(minor));
  }

  ZTString servicePack(v.servicePack.c_str());
  if (major == 4 && servicePack.compareNoCase(u"Service Pack 6").getCode() == ZTStatus::eEqualTo &&
      localMachineKeyExists(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009"))
    servicePack = u"Service Pack 6a";
  name += u" ";
  appendFormatted(name, u"%s (Build %d)", servicePack.c_str(), static_cast<int32_t>(v.buildNumber));
}

// False when this is not the current process's own answer (no table, or the call failed).
bool askIsWow64Process(bool& wow64) {
  ZTKernel32SystemApi* api = ztKernel32SystemApi();
  if (api == nullptr || !api->isUsable() || api->IsWow64Process == nullptr) return false;
  const pal::Handle self = pal::openProcess(static_cast<int32_t>(pal::currentProcessId()));
  const bool ok = self && api->IsWow64Process(self, &wow64);
  if (self) pal::closeHandle(self);
  if (!ok) ztLog(ZTLogLevel::eError, nullptr, nullptr, u"IsWow64Process() failed.");
  return ok;
}

template <typename Function>
Function* kernel32Proc(const char* name) {
  const pal::ModuleHandle kernel32 = pal::moduleHandle(u"kernel32");
  return kernel32 ? reinterpret_cast<Function*>(pal::moduleProc(kernel32, name)) : nullptr;
}

}  // namespace

bool ZTPlatform::isWindows2000(bool orLater) {
  const VersionRecord* r = versionRecord();
  if (r == nullptr || r->info.platformId != kPlatformNT) return false;
  const uint32_t major = r->info.majorVersion, minor = r->info.minorVersion;
  return orLater ? major >= 5 : (major == 5 && minor == 0);
}

bool ZTPlatform::isWindowsXP(bool orLater) {
  const VersionRecord* r = versionRecord();
  if (r == nullptr || r->info.platformId != kPlatformNT) return false;
  const uint32_t major = r->info.majorVersion, minor = r->info.minorVersion;
  return orLater ? (major > 5 || (major == 5 && minor >= 1)) : (major == 5 && minor == 1);
}

bool ZTPlatform::isWindows2003(bool orLater) {
  const VersionRecord* r = versionRecord();
  if (r == nullptr || r->info.platformId != kPlatformNT) return false;
  const uint32_t major = r->info.majorVersion, minor = r->info.minorVersion;
  return orLater ? (major > 5 || (major == 5 && minor >= 2)) : (major == 5 && minor == 2);
}

bool ZTPlatform::isWindowsVista(bool orLater) {
  const VersionRecord* r = versionRecord();
  if (r == nullptr || r->info.platformId != kPlatformNT) return false;
  const uint32_t major = r->info.majorVersion, minor = r->info.minorVersion;
  return orLater ? major >= 6 : (major == 6 && minor == 0);
}

bool ZTPlatform::isWow64() {
  if (!isWindowsXP(true)) return false;
  bool wow64 = false;
  return askIsWow64Process(wow64) && wow64;
}

bool ZTPlatform::getNativeArchitecture(uint16_t& architecture) {
  // Asked of every process, not only under WOW64: a native 64-bit process must see its machine too.
  if (!isWindowsXP(true)) return false;
  const ZTPlatformOverrides* o = gOverrides.load(std::memory_order_acquire);
  if (o != nullptr && o->nativeArchitecture != -1) {
    if (o->nativeArchitecture < 0) return false;
    architecture = static_cast<uint16_t>(o->nativeArchitecture);
    return true;
  }
  auto* getNativeSystemInfo = kernel32Proc<void(pal::SystemInfo*)>("GetNativeSystemInfo");
  if (getNativeSystemInfo == nullptr) return false;
  pal::SystemInfo info;
  getNativeSystemInfo(&info);
  architecture = info.processorArchitecture;
  return true;
}

bool ZTPlatform::isWindows64() {
  uint16_t a = 0;
  return getNativeArchitecture(a) && a == pal::arch::kAmd64;
}

bool ZTPlatform::isItanium() {
  uint16_t a = 0;
  return getNativeArchitecture(a) && a == pal::arch::kIa64;
}

bool ZTPlatform::isAny64Bit() { return isWindows64() || isItanium(); }

int32_t ZTPlatform::getServicePack() {
  const VersionRecord* r = versionRecord();
  if (r == nullptr) return 0;
  if (r->info.platformId == kPlatformNT && r->extendedValid) return r->info.servicePackMajor;
  int32_t number = 0;
  return scanServicePack(r->info.servicePack, number) ? number : -1;
}

ZTResult ZTPlatform::getVersion(int32_t& major, int32_t& minor, int32_t& servicePack) {
  const VersionRecord* r = versionRecord();
  if (r == nullptr) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  const pal::OsVersionInfo& v = r->info;
  major = static_cast<int32_t>(v.majorVersion);
  minor = static_cast<int32_t>(v.minorVersion);
  servicePack = 0;
  if (v.platformId == kPlatformWindows9x) {
    const char16_t mark = servicePackMark(v);
    if (major == 4 && minor == 0 && (mark == u'B' || mark == u'C')) servicePack = 1;
    if (major == 4 && minor == 10 && mark > 0x40) servicePack = 1;
  } else if (v.platformId == kPlatformNT) {
    servicePack = getServicePack();
  }
  return ZTError::eNoError;
}

ZTString ZTPlatform::getOSName() {
  ZTString name(u"Microsoft Windows");
  const VersionRecord* r = versionRecord();
  if (r == nullptr) return name;
  const pal::OsVersionInfo& v = r->info;
  if (v.platformId == kPlatformNT) {
    appendNTName(name, *r);
  } else if (v.platformId == kPlatformWindows9x) {
    const char16_t mark = servicePackMark(v);
    if (v.minorVersion == 0) {
      if (v.majorVersion != 4) return name;
      name += u" 95";
      if (mark == u'C' || mark == u'B') name += u" OSR2";
    } else if (v.minorVersion == 10 && v.majorVersion == 4) {
      name += u" 98";
      if (mark > 0x40) name += u" SE";
    } else if (v.minorVersion == 90 && v.majorVersion == 4) {
      name += u" Millennium Edition";
    }
  } else if (v.platformId == kPlatformWin32s) {
    name += u" Win32s";
  }
  return name;
}

ZTString ZTPlatform::getLanguageString() { return ZTString(pal::userLanguageName().c_str()); }

ZTResult ZTPlatform::getComputerName(ZTString& name) {
  std::u16string host;
  if (!pal::computerName(host)) {
    name.clear();
    ZTResult r = ztResultFromWin32(u"GetComputerName", static_cast<int32_t>(pal::lastError()));
    r.setCode(ZTError::eNotFound);
    return r;
  }
  name = host.c_str();
  return ZTError::eNoError;
}

ZTResult ZTPlatform::getUserName(ZTString& name, bool displayName) {
  // A LocalSystem caller asks as the session's (else the console's) user; anyone else, or when
  // no such user is there, gets its own name.
  ZTImpersonator impersonator(ZTImpersonationMode::eOwnThenConsole);
  (void)impersonator.start();
  const ZTPlatformOverrides* o = gOverrides.load(std::memory_order_acquire);
  auto* source = o != nullptr && o->userName != nullptr ? o->userName : &pal::userName;
  std::u16string text;
  if (!source(displayName ? pal::name_format::kDisplay : pal::name_format::kSamCompatible, text)) {
    const uint32_t error = pal::lastError();
    name.clear();
    if (displayName && error == pal::win32::ERROR_NONE_MAPPED_) return ZTError::eNoError;
    ZTResult r = ztResultFromWin32(u"GetUserNameEx", static_cast<int32_t>(error));
    r.setCode(ZTError::eNotFound);
    return r;
  }
  const size_t slash = text.find(u'\\');
  if (slash != std::u16string::npos) text.erase(0, slash + 1);
  name = text.c_str();
  return ZTError::eNoError;
}

ZTResult ZTPlatform::getProcessorCounts(uint32_t& cores, uint32_t& logical) {
  ZTProcessorSources sources;
  sources.logicalProcessorInformation =
      kernel32Proc<bool(pal::LogicalProcessorInformation*, uint32_t*)>("GetLogicalProcessorInformation");
  pal::SystemInfo info;
  pal::getSystemInfo(&info);
  sources.numberOfProcessors = info.numberOfProcessors;
  sources.cpuid = &pal::cpuid;
  return countProcessors(sources, cores, logical);
}

ZTResultCode ZTPlatform::countProcessors(const ZTProcessorSources& sources, uint32_t& cores, uint32_t& logical) {
  cores = 0;
  logical = 0;
  if (sources.logicalProcessorInformation != nullptr) {
    uint32_t length = 0;
    if (!sources.logicalProcessorInformation(nullptr, &length) &&
        pal::lastError() == pal::win32::ERROR_INSUFFICIENT_BUFFER_ && length > 0) {
      ZTMemBlock block;
      if (block.resize(length) == ZTError::eNoError) {
        auto* records = reinterpret_cast<pal::LogicalProcessorInformation*>(block.data());
        if (sources.logicalProcessorInformation(records, &length)) {
          const uint32_t count = length / sizeof(pal::LogicalProcessorInformation);
          for (uint32_t i = 0; i < count; ++i) {
            if (records[i].relationship != pal::kRelationProcessorCore) continue;
            ++cores;
            logical += static_cast<uint32_t>(std::popcount(records[i].processorMask));
          }
        }
      }
    }
    if (cores != 0 && logical != 0) return ZTError::eNoError;
  }

  logical = sources.numberOfProcessors;
  uint32_t perPackage = 1;
  uint32_t regs[4] = {};
  if (sources.cpuid != nullptr && sources.cpuid(0, regs)) {
    const uint32_t vendor[3] = {regs[1], regs[3], regs[2]};  // ebx, edx, ecx
    const bool intel = std::memcmp(vendor, "GenuineIntel", 12) == 0;
    uint32_t leaf1[4] = {};
    if (intel && sources.cpuid(1, leaf1)) {
      const uint32_t family = (leaf1[0] >> 8) & 0xF;
      const uint32_t extendedFamily = (leaf1[0] >> 20) & 0xFF;
      const bool hyperThreading = (leaf1[3] & (1u << 28)) != 0;
      if ((family == 0xF || extendedFamily != 0) && hyperThreading) perPackage = (leaf1[1] >> 16) & 0xFF;
    }
  }
  // A processor that reports no count per package still has at least one.
  if (perPackage == 0) perPackage = 1;
  cores = logical / perPackage;
  return cores != 0 && logical != 0 ? ZTError::eNoError : ZTError::eSomeError;
}

int32_t ZTPlatform::getModuleVersion(const char16_t* moduleName, uint32_t& versionMS, uint32_t& versionLS) {
  versionMS = 0;
  versionLS = 0;
  return 0;
}

void ZTPlatform::setOverridesForTesting(const ZTPlatformOverrides* overrides) {
  ZTGuard<ZTCriticalSection> guard(&versionLock());
  gOverrides.store(overrides, std::memory_order_release);
  versionSlot().filled.store(false, std::memory_order_release);
}
