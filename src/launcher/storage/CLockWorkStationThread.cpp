#include "launcher/storage/CLockWorkStationThread.h"

#include "launcher/storage/Preferences.h"
#include "pal/base/PalLastError.h"

CLockWorkStationThread::CLockWorkStationThread() : ZTThread(u"callLockWorkStation", ZTComMode::eNone) {}

ZTResult CLockWorkStationThread::run() {
  locked_ = Preferences::lockWorkStation();
  error_ = locked_ ? 0 : pal::lastError();
  return ZTError::eNoError;
}
