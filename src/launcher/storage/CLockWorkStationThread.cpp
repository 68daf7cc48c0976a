#include "launcher/storage/CLockWorkStationThread.h"

#include "launcher/storage/Preferences.h"

CLockWorkStationThread::CLockWorkStationThread() : ZTThread(u"callLockWorkStation", ZTComMode::eNone) {}

ZTResult CLockWorkStationThread::run() {
  Preferences::lockWorkStation();
  return ZTError::eNoError;
}
