#include "runtime/platform/ZTLoadLibrary.h"

#include <atomic>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTLog.h"

namespace {

// Constructions under way; only decides whether a load failure is logged, so it needs no lock.
std::atomic<int32_t> gNesting{0};

ZTResult loadFailure() {
  ZTResult r = ztResultFromWin32(u"LoadLibrary", static_cast<int32_t>(pal::lastError()));
  r.setCode(ZTError::eNotFound);
  return r;
}

}  // namespace

ZTLoadLibrary::ZTLoadLibrary(const char16_t* name, bool fromExecutableFolder, int32_t directoryKind) : name_(name) {
  const bool outermost = gNesting.fetch_add(1) == 0;
  const ZTResult r = load(fromExecutableFolder, directoryKind);
  if (r.isError() && outermost) {
    r.log(r.getCode() == ZTError::eNotFound ? ZTLogLevel::eDebug : ZTLogLevel::eWarning, u"%s failed",
          u"ZTLoadLibrary::ZTLoadLibrary()");
  }
  gNesting.fetch_sub(1);
}

ZTLoadLibrary::~ZTLoadLibrary() {
  if (module_) pal::freeModule(module_);
  module_ = pal::ModuleHandle();
}

ZTResult ZTLoadLibrary::load(bool fromExecutableFolder, int32_t directoryKind) {
  if (module_ || usable_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (fromExecutableFolder) {
    module_ = loadFromExecutableFolder(name_.c_str());
    if (!module_) return loadFailure();
  } else {
    const ZTResult r = loadLibrary(name_.c_str(), directoryKind, &module_);
    if (r.isError()) return r;
  }
  usable_ = true;
  return ZTError::eNoError;
}

ZTResult ZTLoadLibrary::loadLibrary(const char16_t* name, int32_t directoryKind, pal::ModuleHandle* module) {
  if (name == nullptr || module == nullptr) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  std::u16string path;
  if (directoryKind == kWindowsDirectory) path = pal::windowsDirectory();
  if (directoryKind == kSystemDirectory) path = pal::systemDirectory();
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  path += name;
  *module = pal::loadModule(path);
  return *module ? ZTResult(ZTError::eNoError) : loadFailure();
}

pal::ModuleHandle ZTLoadLibrary::loadFromExecutableFolder(const char16_t* name) {
  if (name == nullptr) return pal::ModuleHandle();
  const std::string& exe = pal::executablePath();
  const size_t slash = exe.rfind('/');
  if (slash != std::string::npos) {
    const pal::ModuleHandle beside = pal::loadModule(pal::utf8ToUtf16(exe.substr(0, slash + 1)) + name);
    if (beside) return beside;
  }
  return pal::loadModule(name);
}

pal::ProcAddress ZTLoadLibrary::getProcAddress(const char* name) {
  if (!usable_) return nullptr;
  const pal::ProcAddress p = pal::moduleProc(module_, name);
  if (p == nullptr) ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s:GetProcAddress(%hs) returned NULL", name_.c_str(), name);
  usable_ = p != nullptr;
  return p;
}
