#include "comm/io/schedule/DescriptorMonitor.h"

#include <algorithm>
#include <new>

#include "runtime/core/HotPath.h"
#include "comm/stats/PerfGuard.h"

namespace comm::io::schedule {

namespace JSocketEvent = dodiv::JSocketEvent;

TVQ_HOT_PATH void MarkedIds::insertSorted(int64_t id) {
  // Marks come mostly in rising id order: test the end first.
  if (ids_.empty() || ids_.back() < id) {
    ids_.push_back(id);
    return;
  }
  auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (at == ids_.end() || *at != id) ids_.insert(at, id);
}

ZTResult DescriptorMonitor::init() {
  if (pool_) return ZTError::eNoError;
  pool_.reset(new (std::nothrow) dodiv::JScheduler());
  return pool_ ? ZTError::eNoError : ZTError::eNoMemory;
}

ZTResult DescriptorMonitor::add(IMonitoredDescriptor* descriptor) {
  if (!descriptor || !descriptor->getSocket()) return ZTError::eNullPointer;
  const int64_t id = descriptor->descriptorId();
  for (auto& entry : descriptors_) {
    if (entry.first != id) continue;
    entry.second = descriptor;
    return ZTError::eNoError;
  }
  descriptors_.emplace_back(id, descriptor);
  return ZTError::eNoError;
}

IMonitoredDescriptor* DescriptorMonitor::find(int64_t id) const {
  for (const auto& entry : descriptors_)
    if (entry.first == id) return entry.second;
  return nullptr;
}

void DescriptorMonitor::remove(IMonitoredDescriptor* descriptor) {
  if (!descriptor) return;
  const int64_t id = descriptor->descriptorId();
  auto socket = descriptor->getSocket();
  if (pool_ && socket) pool_->monitorSocket(socket, descriptor->monitorCallback(), 0);
  auto same = [id](const auto& entry) { return entry.first == id; };
  descriptors_.erase(std::remove_if(descriptors_.begin(), descriptors_.end(), same), descriptors_.end());
  readable_.take(id);
  writable_.take(id);
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::monitorAll(const DescriptorIds& ids, uint32_t events) {
  ZTResult first = ZTError::eNoError;
  for (int64_t id : ids) {
    IMonitoredDescriptor* descriptor = find(id);
    if (!descriptor) continue;
    auto socket = descriptor->getSocket();
    if (!socket) {
      if (!first.isError()) first = ZTError::eNullPointer;
      continue;
    }
    ZTResult result = pool_->monitorSocket(socket, descriptor->monitorCallback(), events);
    if (result.isError() && !first.isError()) first = result;
  }
  return first;
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::poll(const DescriptorIds& ids, int32_t sleep, uint32_t events,
                                 MarkedIds& marked, uint32_t& skipped, DescriptorIds& out) {
  if (!pool_) return ZTError::eNotReady;
  size_t known = 0;
  if (marked.size() > 0)
    for (int64_t id : ids) known += marked.contains(id) ? 1 : 0;
  // Each pass of the pool is a system call. Every id already marked: the answer is known without
  // one. Some marked: they are work enough for this pass, and the others are asked about on every
  // kPollEvery-th pass. Never while the pool has work of its own (sockets others watch, such as a
  // connect, due timers, completions), which would otherwise wait as long as the ids stay busy.
  const bool allMarked = !ids.empty() && known == ids.size();
  const bool poolIdle = known > 0 && pool_->monitoredSockets() == 0 && !pool_->hasDueWork();
  const bool skip = poolIdle && (allMarked || ++skipped < kPollEvery);
  ZTResult result = ZTError::eNoError;
  if (!skip) {
    skipped = 0;
    result = monitorAll(ids, events);
    if (result.isError()) return result;
    // Ids already marked are ready work: the pass must not wait for more.
    pool_->runOnce(known > 0 ? 0 : sleep);
    result = monitorAll(ids, 0);
  }
  // Only the asked ids' marks are taken: a socket marked while it had nothing to do keeps its
  // mark for when it has.
  if (marked.size() > 0)
    for (int64_t id : ids)
      if (marked.take(id)) out.push_back(id);
  return result;
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::pollReadable(const DescriptorIds& ids, int32_t sleep, DescriptorIds& out) {
  return poll(ids, sleep, JSocketEvent::eReadable | JSocketEvent::eException, readable_, readSkipped_, out);
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::pollWritable(const DescriptorIds& ids, int32_t sleep, DescriptorIds& out) {
  return poll(ids, sleep, JSocketEvent::eWritable | JSocketEvent::eException, writable_, writeSkipped_, out);
}

namespace {

// Into a list the policy keeps, so that a pass allocates nothing.
TVQ_HOT_PATH const DescriptorIds& idsOf(const DriveTaskMap& drive, DescriptorIds& ids) {
  ids.clear();
  for (const auto& entry : drive) ids.push_back(entry.first);
  return ids;
}

TVQ_HOT_PATH void appendReady(const DriveTaskMap& drive, const DescriptorIds& marked, DescriptorTaskList& ready) {
  for (int64_t id : marked) {
    auto it = findDescriptor(drive, id);
    if (it != drive.end()) ready.push_back(it->second);
  }
}

}  // namespace

TVQ_HOT_PATH
ZTResult ReadPolicy::select(const DriveTaskMap& drive, int32_t sleep, DescriptorTaskList& ready, int64_t& waited) {
  marked_.clear();
  ZTResult result = ZTError::eNoError;
  if (sleep == 0) {
    waited = 0;
    result = monitor_->pollReadable(idsOf(drive, ids_), 0, marked_);
  } else {
    // The clock is read only when the pass may wait.
    stats::Stopwatch watch;
    watch.start();
    result = monitor_->pollReadable(idsOf(drive, ids_), sleep, marked_);
    waited = watch.elapsedMicros();
  }
  if (result.isError()) return result;
  appendReady(drive, marked_, ready);
  return ZTError::eNoError;
}

TVQ_HOT_PATH
ZTResult WritePolicy::select(const DriveTaskMap& drive, int32_t, DescriptorTaskList& ready, int64_t& waited) {
  waited = 0;
  if (drive.empty()) return ZTError::eNoError;
  marked_.clear();
  ZTResult result = monitor_->pollWritable(idsOf(drive, ids_), 0, marked_);
  if (result.isError()) return result;
  appendReady(drive, marked_, ready);
  return ZTError::eNoError;
}

}  // namespace comm::io::schedule
