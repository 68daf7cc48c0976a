#include "launcher/platform/CustomerUtils.h"

#include <memory>

#include "pal/desktop/PalScreenSaver.h"
#include "runtime/core/ZTLog.h"

namespace CustomerUtils {

ZTResult getLastInputInfo(int64_t& ms) {
  const std::unique_ptr<pal::desktop::ScreenSaver> display = pal::desktop::openX11ScreenSaver(nullptr);
  uint64_t idle = 0;
  if (!display || !display->readIdleMillis(idle)) {
    const ZTResult r = ztErrorAt(ZTError::eNotImplemented, u"the display tells no idle time", ZT_HERE);
    r.logWarning(u"%s GetLastInputInfo failed", u"CustomerUtils::getLastInputInfo()");
    return r;
  }
  ms = static_cast<int64_t>(idle);
  return ZTError::eNoError;
}

}  // namespace CustomerUtils
