// ZTPlatform: facts about the operating system and the machine: version and edition, WOW64 and
// the native architecture, the user's language, computer and user names, processor counts.
//
// The version record is read once per process (pal/PalSystemInfo.h: an emulated NT 6.1
// workstation) under a lock and read without one afterwards. Everything else is asked anew on
// each call. All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "pal/system/PalSystemInfo.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// Stand-ins for the system's answers, for tests.
struct ZTPlatformOverrides {
  // A version record to use instead of the system's, with whether its extended fields count.
  const pal::OsVersionInfo* version = nullptr;
  bool extendedValid = true;
  // The answer of getNativeArchitecture: -1 the system's, -2 none, else the architecture.
  int32_t nativeArchitecture = -1;
  // Instead of pal::userName.
  bool (*userName)(uint32_t format, std::u16string& name) = nullptr;
};

// Where getProcessorCounts takes its facts from.
struct ZTProcessorSources {
  // GetLogicalProcessorInformation, or null when the system has none.
  bool (*logicalProcessorInformation)(pal::LogicalProcessorInformation* buffer, uint32_t* length) = nullptr;
  uint32_t numberOfProcessors = 0;
  bool (*cpuid)(uint32_t leaf, uint32_t regs[4]) = nullptr;
};

class ZTPlatform {
 public:
  // The exact form asks for that version alone, orLater for it or anything newer. False when the
  // version record cannot be read.
  static bool isWindows2000(bool orLater);
  static bool isWindowsXP(bool orLater);
  static bool isWindows2003(bool orLater);
  static bool isWindowsVista(bool orLater);

  static bool isWow64();
  // The machine's processor architecture (pal::arch), on Windows XP or later.
  static bool getNativeArchitecture(uint16_t& architecture);
  static bool isWindows64();
  static bool isItanium();
  static bool isAny64Bit();

  // -1 when the service-pack text does not name one; 0 without a version record.
  static int32_t getServicePack();
  static ZTResult getVersion(int32_t& major, int32_t& minor, int32_t& servicePack);
  static ZTString getOSName();

  static ZTString getLanguageString();
  static ZTResult getComputerName(ZTString& name);
  // The user name without any "domain\" prefix; the display name may be empty (eNoError).
  static ZTResult getUserName(ZTString& name, bool displayName);
  static ZTResult getProcessorCounts(uint32_t& cores, uint32_t& logical);
  static ZTResultCode countProcessors(const ZTProcessorSources& sources, uint32_t& cores, uint32_t& logical);
  // Nonzero with the two halves of the file version; libraries here carry no version resource,
  // so the answer is 0 with both halves 0.
  static int32_t getModuleVersion(const char16_t* moduleName, uint32_t& versionMS, uint32_t& versionLS);

  // Null restores the system's answers; the version record is read again on next use.
  static void setOverridesForTesting(const ZTPlatformOverrides* overrides);
};
