// Facts about the system: the operating-system version the runtime branches on, the processor,
// memory, names of the machine and its user, and the user's language.
//
// The version is a fixed emulated Windows NT 6.1 workstation (build 7601, Service Pack 1), so
// that the runtime's version branches take their modern paths. Everything else is the host's own.
// This is a native process: it never runs under WOW64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pal/wait/PalHandle.h"

namespace pal {

// The fields of the Windows version record.
struct OsVersionInfo {
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  uint32_t platformId = 0;  // 0 Win32s, 1 Windows 9x, 2 NT
  std::u16string servicePack;
  // Extended fields.
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  uint16_t suiteMask = 0;
  uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
};

// Fills the record; `extended` asks for the extended fields too (they stay zero otherwise).
// Always true here.
bool getVersion(OsVersionInfo& info, bool extended);

namespace arch {
inline constexpr uint16_t kIntel = 0;
inline constexpr uint16_t kArm = 5;
inline constexpr uint16_t kIa64 = 6;
inline constexpr uint16_t kAmd64 = 9;
inline constexpr uint16_t kArm64 = 12;
inline constexpr uint16_t kUnknown = 0xFFFF;
}  // namespace arch

struct SystemInfo {
  uint16_t processorArchitecture = arch::kUnknown;
  uint32_t pageSize = 0;
  uint32_t numberOfProcessors = 0;  // online logical processors
};

// The host's processor architecture (arch::), page size and processor count. The native and
// the process's view are the same here.
void getSystemInfo(SystemInfo* info);

struct MemoryStatus {
  uint32_t memoryLoad = 0;  // percent of physical memory in use
  uint64_t totalPhys = 0;
  uint64_t availPhys = 0;
  uint64_t totalPageFile = 0;  // physical memory plus swap
  uint64_t availPageFile = 0;
  uint64_t totalVirtual = 0;  // the process's address space
  uint64_t availVirtual = 0;
};

// From sysinfo(2). False (ERROR_INVALID_PARAMETER_) for a null record.
bool globalMemoryStatus(MemoryStatus* status);

inline constexpr uint32_t kRelationProcessorCore = 0;

// One record per physical core: the mask of its logical processors (relative to their group of
// 64, as Windows numbers them).
struct LogicalProcessorInformation {
  uint64_t processorMask = 0;
  uint32_t relationship = kRelationProcessorCore;
};

// The Windows contract: `*length` is the buffer size in bytes on entry and the size needed or
// written on return; a buffer too small (or null) answers false with ERROR_INSUFFICIENT_BUFFER_.
// Read from /sys/devices/system/cpu; false with ERROR_NOT_READY_ when it holds no topology.
bool getLogicalProcessorInformation(LogicalProcessorInformation* buffer, uint32_t* length);

// Always succeeds with false for an open handle (there is no WOW64 here); false
// (ERROR_INVALID_PARAMETER_) for a null result.
bool isWow64Process(Handle process, bool* wow64);

// CPUID of `leaf` (eax, ebx, ecx, edx); false off x86, leaving `regs` alone.
bool cpuid(uint32_t leaf, uint32_t regs[4]);

// The host name up to its first '.'. False with ERROR_FILE_NOT_FOUND_ when it is empty.
bool computerName(std::u16string& name);

namespace name_format {
inline constexpr uint32_t kSamCompatible = 2;
inline constexpr uint32_t kDisplay = 3;
}  // namespace name_format

// The effective user's name. kSamCompatible: "<computer name>\<login>"; kDisplay: the full-name
// field of the password database (up to its first ','), false with ERROR_NONE_MAPPED_ when that
// is empty. False with ERROR_NONE_MAPPED_ when the user has no password entry, and
// ERROR_INVALID_PARAMETER_ for another format.
bool userName(uint32_t format, std::u16string& name);

// The English name of the user's language: the language of LC_ALL, LC_MESSAGES or LANG (the
// first one set), named through the ISO 639 tables of iso-codes. "English" for C, POSIX and no
// locale; the two- or three-letter code itself when the tables do not know it.
std::u16string userLanguageName();

namespace detail {
// The processor records from a copy of /sys/devices/system/cpu at `cpuDir`.
bool readProcessorCores(const std::string& cpuDir, std::vector<LogicalProcessorInformation>& out);
// The English name for a locale text ("de_DE.UTF-8"), from the iso-codes table at `isoJson`.
std::u16string languageNameForLocale(const std::string& locale, const std::string& isoJson);
}  // namespace detail

}  // namespace pal
