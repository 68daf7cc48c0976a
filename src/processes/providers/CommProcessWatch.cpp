#include "processes/providers/CommProcessWatch.h"

#include <array>
#include <atomic>
#include <cstdlib>

#include "pal/objcall/PalObjectCall.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTLog.h"

namespace {

// Gives the endpoint most of the time to close; the process ends after it in any case.
constexpr uint32_t kEndpointStopMs = CommProcessWatch::kEndWithinMs / 2;

[[noreturn]] void endWithoutComm(int32_t commPid) {
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - the comm process %d ended: this process ends",
        u"CommProcessWatch::watch()", commPid);
  const pal::Handle stopped = pal::makeEvent(pal::EventReset::Manual, false);
  std::thread([stopped] {
    pal::stopObjectCalls();
    pal::setEvent(stopped);
  }).detach();
  pal::waitOne(stopped, kEndpointStopMs);
  // No exit handlers: other threads may still be inside the objects they would destroy.
  std::_Exit(static_cast<int>(CommProcessWatch::kCommEndedExitCode));
}

}  // namespace

ZTResult CommProcessWatch::start() {
  if (thread_.joinable()) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  const pal::Handle comm = pal::openParentProcess();
  if (!comm) endWithoutComm(0);
  stopEvent_ = pal::makeEvent(pal::EventReset::Manual, false);
  if (!stopEvent_) {
    pal::closeHandle(comm);
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  thread_ = std::thread([this, comm, stop = stopEvent_] { watch(comm, stop); });
  return ZTError::eNoError;
}

void CommProcessWatch::stop() {
  if (!thread_.joinable()) return;
  pal::setEvent(stopEvent_);
  thread_.join();
  pal::closeHandle(stopEvent_);
  stopEvent_ = pal::Handle();
}

void CommProcessWatch::watch(pal::Handle comm, pal::Handle stop) {
  const std::array<pal::Handle, 2> handles{stop, comm};
  const uint32_t woken = pal::waitAny(handles, pal::win32::INFINITE_);
  int32_t pid = 0;
  pal::processIdOf(comm, pid);
  pal::closeHandle(comm);
  if (woken == pal::win32::WAIT_OBJECT_0_ + 1) endWithoutComm(pid);
}
