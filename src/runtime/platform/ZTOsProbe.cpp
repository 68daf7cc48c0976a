#include "runtime/platform/ZTOsProbe.h"

#include "pal/modules/PalModules.h"
#include "pal/registry/PalRegistry.h"
#include "pal/system/PalSystemInfo.h"
#include "pal/base/PalTypes.h"
#include "pal/wait/PalWait.h"

namespace {

constexpr int32_t kUnknown = -1;
constexpr int32_t kComputing = -2;

std::atomic<int32_t> gWindows2000{kUnknown};
std::atomic<int32_t> gWindowsXP{kUnknown};
std::atomic<int32_t> gWindowsVista{kUnknown};
std::atomic<int32_t> gWindows64{kUnknown};
std::atomic<int32_t> gWinPE{kUnknown};

bool basicVersion(pal::OsVersionInfo& v) { return pal::getVersion(v, false); }

bool computeWindows2000() {
  pal::OsVersionInfo v;
  return basicVersion(v) && v.majorVersion > 4;
}

bool computeWindowsXP() {
  pal::OsVersionInfo v;
  return basicVersion(v) && (v.majorVersion > 5 || (v.majorVersion == 5 && v.minorVersion != 0));
}

bool computeWindowsVista() {
  pal::OsVersionInfo v;
  return basicVersion(v) && v.platformId == 2 && v.majorVersion >= 6;
}

bool computeWindows64() {
  if (!ZTOsProbe::isWindowsXPOrLater()) return false;
  const pal::ModuleHandle kernel32 = pal::loadModule(u"KERNEL32.DLL");
  if (!kernel32) return false;
  bool answer = false;
  auto* isWow64Process =
      reinterpret_cast<bool (*)(pal::Handle, bool*)>(pal::moduleProc(kernel32, "IsWow64Process"));
  bool wow64 = false;
  const pal::Handle self = pal::openProcess(static_cast<int32_t>(pal::currentProcessId()));
  if (isWow64Process != nullptr && self && isWow64Process(self, &wow64) && wow64) {
    auto* getNativeSystemInfo =
        reinterpret_cast<void (*)(pal::SystemInfo*)>(pal::moduleProc(pal::moduleHandle(u"kernel32"), "GetNativeSystemInfo"));
    if (getNativeSystemInfo != nullptr) {
      pal::SystemInfo info;
      getNativeSystemInfo(&info);
      answer = info.processorArchitecture == pal::arch::kAmd64 || info.processorArchitecture == pal::arch::kIa64;
    }
  }
  if (self) pal::closeHandle(self);
  pal::freeModule(kernel32);
  return answer;
}

bool computeWinPE() {
  pal::RegKey key;
  return pal::RegKey::open(pal::RegRoot::LocalMachine, u"system\\currentcontrolset\\control\\minint",
                           pal::reg::KEY_READ_, key) == pal::win32::ERROR_SUCCESS_;
}

}  // namespace

namespace ZTOsProbe {

bool cachedAnswer(std::atomic<int32_t>& cell, bool (*compute)()) {
  int32_t seen = kUnknown;
  if (!cell.compare_exchange_strong(seen, kComputing) && (seen == 0 || seen == 1)) return seen == 1;
  int32_t computing = kComputing;
  cell.compare_exchange_strong(computing, compute() ? 1 : 0);
  return cell.load() == 1;
}

bool isWindows2000OrLater() { return cachedAnswer(gWindows2000, &computeWindows2000); }
bool isWindowsXPOrLater() { return cachedAnswer(gWindowsXP, &computeWindowsXP); }
bool isWindowsVistaOrLater() { return cachedAnswer(gWindowsVista, &computeWindowsVista); }
bool isWindows64() { return cachedAnswer(gWindows64, &computeWindows64); }
bool isWinPE() { return cachedAnswer(gWinPE, &computeWinPE); }

int32_t getOsClass() {
  if (isWinPE()) return 1;
  if (!isWindows2000OrLater()) return 2;
  return 0;
}

void resetForTesting() {
  for (auto* cell : {&gWindows2000, &gWindowsXP, &gWindowsVista, &gWindows64, &gWinPE}) cell->store(kUnknown);
}

}  // namespace ZTOsProbe
