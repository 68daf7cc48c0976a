#include "processes/monitor/CProcessMonitoringThread.h"

#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTLog.h"

CProcessMonitoringThread::CProcessMonitoringThread()
    : ZTThread(u"DependencyWatcher", ZTComMode::eMultiThreaded),
      mutexProcessInstanceMap_(u"CProcessMonitoringThread::_mutexProcessInstanceMap"),
      wakeUp_(u"CProcessMonitoringThread::_evWakeUp", 0) {}

CProcessMonitoringThread::~CProcessMonitoringThread() {
  stop();
  ZTGuard<ZTMutex> guard(&mutexProcessInstanceMap_);
  for (const auto& [handle, entry] : processes_) pal::closeHandle(pal::Handle(handle));
  processes_.clear();
}

ZTResult CProcessMonitoringThread::start() { return ZTThread::start(); }

void CProcessMonitoringThread::wake() {
  wakeUp_.set();
  interrupt();
}

ZTResult CProcessMonitoringThread::stop() {
  const ZTResult stopped = ZTThread::stop();
  if (stopped.isError()) return ztResultAt(stopped, ZT_HERE);
  wake();
  if (getState() == ZTThreadState::eRunning) joinElseTerminate(kStopJoinMs, false, kZTThreadExitJoinTimedOut);
  return ZTError::eNoError;
}

ZTResult CProcessMonitoringThread::registerProcess(const std::shared_ptr<CModuleNode>& node, uint32_t processId,
                                                   IModuleProcessHost* host, int32_t index) {
  if (!node) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const pal::Handle process = pal::openProcess(static_cast<int32_t>(processId));
  if (!process) {
    const uint32_t error = pal::lastError();
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Failed to open handle for module %s[%d], processId = %u",
          node->getName().c_str(), index, processId);
    return ztResultAt(ztResultFromWin32(u"OpenProcess", static_cast<int32_t>(error)), ZT_HERE);
  }
  {
    ZTGuard<ZTMutex> guard(&mutexProcessInstanceMap_);
    applyLateAnnouncements();
    if (processes_.find(process.value()) == processes_.end()) {
      node->setProcess(process, host, index);
      processes_[process.value()] = Entry{node, index};
    }
  }
  wake();
  return ZTError::eNoError;
}

ZTResult CProcessMonitoringThread::prepareProcessExit(const std::shared_ptr<CModuleNode>& node, int32_t index) {
  if (!node) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const ZTResult waited = ZTSync::waitForHandle(&mutexProcessInstanceMap_, kPrepareExitWaitMs);
  if (waited.isError()) {
    std::lock_guard<std::mutex> lock(lateLock_);
    lateAnnouncements_.push_back(Entry{node, index});
    return ztResultAt(waited, ZT_HERE);
  }
  node->clearProcess(index);
  mutexProcessInstanceMap_.unlock();
  return waited;
}

std::shared_ptr<CModuleNode> CProcessMonitoringThread::createNode(const ZTString& moduleFileName,
                                                                  const std::shared_ptr<ITerminationPolicy>& policy) {
  return std::make_shared<CModuleNode>(moduleFileName, policy);
}

void CProcessMonitoringThread::applyLateAnnouncements() {
  std::vector<Entry> late;
  {
    std::lock_guard<std::mutex> lock(lateLock_);
    late.swap(lateAnnouncements_);
  }
  for (const Entry& entry : late) entry.node->clearProcess(entry.index);
}

size_t CProcessMonitoringThread::watchedCount() {
  ZTGuard<ZTMutex> guard(&mutexProcessInstanceMap_);
  return processes_.size();
}

void CProcessMonitoringThread::handleExit(pal::Handle process) {
  ZTGuard<ZTMutex> guard(&mutexProcessInstanceMap_);
  applyLateAnnouncements();
  const auto it = processes_.find(process.value());
  if (it == processes_.end()) return;
  const Entry entry = it->second;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Process %s[%d] has exited", entry.node->getName().c_str(), entry.index);
  entry.node->processExited(process, entry.index);
  pal::closeHandle(process);
  processes_.erase(it);
}

ZTResult CProcessMonitoringThread::run() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Thread started.");
  while (!isStopping()) {
    std::vector<pal::Handle> handles;
    handles.reserve(kMaxWatched + 1);
    handles.push_back(wakeUp_.handle());
    {
      ZTGuard<ZTMutex> guard(&mutexProcessInstanceMap_);
      for (const auto& [handle, entry] : processes_) {
        if (static_cast<int32_t>(handles.size()) > kMaxWatched) {
          ztLogResultAt(ZTLogLevel::eError, ZTResult(ZTError::eTooMany), ZT_HERE);
          break;
        }
        handles.push_back(pal::Handle(handle));
      }
    }
    const uint32_t answer = pal::waitAny(handles, pal::win32::INFINITE_);
    if (answer == pal::win32::WAIT_FAILED_) {
      ztLogResultAt(ZTLogLevel::eError, ztResultFromWin32(u"WaitForMultipleObjects", static_cast<int32_t>(pal::lastError())),
                    ZT_HERE);
      pal::waitOne(wakeUp_.handle(), 500);
      continue;
    }
    const uint32_t index = answer - pal::win32::WAIT_OBJECT_0_;
    if (index == 0) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Woke up for update.");
    } else if (index < handles.size()) {
      handleExit(handles[index]);
    } else {
      pal::waitOne(wakeUp_.handle(), 500);
    }
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Exitting");
  return ZTError::eNoError;
}
