// A stand-in for the high user process in the hand-over tests: takes the hand-over mutex named by
// FdCustomerSyncMutexName, as the high process does, holds it for StayMs (default 300) and ends
// with 0; 2009 when the mutex is taken already, 2005 without the key.
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/core/ZTClock.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/sync/ZTMutex.h"

int main() {
  ZTRuntimeInit runtime;
  const ZTString name = processParameter(u"FdCustomerSyncMutexName");
  if (name.empty()) return ZTError::eBadParameter;
  ZTMutex handOver(name.c_str(), ZTSyncScope::eGlobal);
  const ZTResultCode got = handOver.tryLock();
  if (got != ZTStatus::eYes && got != ZTThreadError::eWaitAbandoned) return ZTError::eExists;
  int32_t stayMs = 300;
  if (processParameter(u"StayMs").toInt32(stayMs).isError()) stayMs = 300;
  ZTSleep(stayMs);
  handOver.unlock();
  return 0;
}
