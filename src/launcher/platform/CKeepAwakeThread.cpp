#include "launcher/platform/CKeepAwakeThread.h"

#include "pal/base/PalLastError.h"
#include "pal/security/PalLockSession.h"
#include "runtime/core/ZTLog.h"

CKeepAwakeThread::CKeepAwakeThread(Inhibit inhibit)
    : ZTThread(u"unattendedThread", ZTComMode::eMultiThreaded), inhibit_(std::move(inhibit)) {}

CKeepAwakeThread::~CKeepAwakeThread() {
  stop();
  join(-1, false, false);
}

ZTResult CKeepAwakeThread::run() {
  const int held = inhibit_ ? inhibit_() : -1;
  // Unattended support goes on without it: the machine may only fall asleep meanwhile.
  if (held < 0)
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - the machine cannot be kept awake (%u)",
          u"CUnattendedThread::run()", inhibit_ ? pal::lastError() : 0u);
  const ZTResult stopped = waitForStop(-1);
  pal::releaseInhibitor(held);
  return stopped;
}
