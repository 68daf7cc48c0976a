#include "runtime/platform/ZTResourceLibrary.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTString.h"

namespace {

struct Loaded {
  std::mutex lock;
  std::unique_ptr<pal::ResourceModule> owned;
  std::atomic<const pal::ResourceModule*> module{nullptr};
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

}  // namespace

ZTResult ZTResourceLibrary::load(const char16_t* fileName) {
  if (fileName == nullptr) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  Loaded& l = loaded();
  std::lock_guard<std::mutex> guard(l.lock);
  if (l.owned) return ZTError::eExists;
  std::string why;
  std::unique_ptr<pal::ResourceModule> module = pal::ResourceModule::load(pal::utf16ToUtf8(fileName), &why);
  if (!module) {
    ZTResult r = ztResultFromWin32(u"LoadLibrary", static_cast<int32_t>(pal::lastError()));
    r.appendMessage(u"%hs", why.c_str());
    return r;
  }
  l.owned = std::move(module);
  l.module.store(l.owned.get(), std::memory_order_release);
  return ZTError::eNoError;
}

const pal::ResourceModule* ZTResourceLibrary::getModuleHandle() {
  const pal::ResourceModule* m = loaded().module.load(std::memory_order_acquire);
  return m != nullptr ? m : pal::ResourceModule::processModule();
}

void ZTResourceLibrary::unloadForTesting() {
  Loaded& l = loaded();
  std::lock_guard<std::mutex> guard(l.lock);
  l.module.store(nullptr, std::memory_order_release);
  l.owned.reset();
}
