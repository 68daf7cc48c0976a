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

void DescriptorMonitor::wakeDescriptors(const DriveTaskMap& drive, std::vector<pal::net::PollEntry>& out) const {
  for (const auto& entry : drive) {
    const IMonitoredDescriptor* descriptor = find(entry.first);
    if (!descriptor) continue;
    const std::shared_ptr<dodiv::JSocket>* held = descriptor->heldSocket();
    const std::shared_ptr<dodiv::JSocket> socket = held ? *held : descriptor->getSocket();
    if (socket) out.push_back({socket->handle(), pal::net::kReadable | pal::net::kFailed, 0});
  }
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
  // Every pass that asks the pool watches and unwatches its sockets: codes only, and a result
  // made for the first failure.
  ZTResultCode first = ZTError::eNoError;
  for (int64_t id : ids) {
    IMonitoredDescriptor* descriptor = find(id);
    if (!descriptor) continue;
    const std::shared_ptr<dodiv::JSocket>* held = descriptor->heldSocket();
    std::shared_ptr<dodiv::JSocket> asked;
    if (!held) asked = descriptor->getSocket();
    const std::shared_ptr<dodiv::JSocket>& socket = held ? *held : asked;
    const ZTResultCode code =
        socket ? pool_->watchSocket(socket, descriptor->monitorCallback(), events) : ZTError::eNullPointer;
    if (code > ZTError::eNoError && first == ZTError::eNoError) first = code;
  }
  return first == ZTError::eBusy ? dodiv::JScheduler::fullTable() : ZTResult(first);
}

TVQ_HOT_PATH bool DescriptorMonitor::skipsPool(size_t known, size_t count, uint32_t& skipped) const {
  // Each pass of the pool is a system call. Every id already marked: the answer is known without
  // one. Some marked: they are work enough for this pass, and the others are asked about on every
  // kPollEvery-th pass. Never while the pool has work of its own (sockets others watch, such as a
  // connect, due timers, completions), which would otherwise wait as long as the ids stay busy.
  const bool allMarked = count > 0 && known == count;
  // The pool's turn has come for the unmarked ids: its own work need not be looked at.
  const bool due = known == 0 || (!allMarked && skipped + 1 >= kPollEvery);
  if (!due && pool_->monitoredSockets() == 0 && !pool_->hasDueWork()) {
    if (!allMarked) ++skipped;
    return true;
  }
  skipped = 0;
  return false;
}

TVQ_HOT_PATH bool DescriptorMonitor::askPool(const DescriptorIds& ids, const MarkedIds& marked, int32_t sleep,
                                             uint32_t events, size_t known, ZTResult& result) {
  // A marked id is ready work already: what the pool would say of its socket changes nothing, so
  // only the others are watched, and each pass polls fewer sockets. The list is taken for the
  // pass (a handler run in it may ask the pool again) and handed back afterwards.
  DescriptorIds watched;
  watched.swap(watched_);
  watched.clear();
  for (int64_t id : ids)
    if (known == 0 || !marked.contains(id)) watched.push_back(id);
  result = monitorAll(watched, events);
  bool asked = !result.isError();
  if (asked) {
    // Ids already marked are ready work: the pass must not wait for more.
    pool_->runOnce(known > 0 ? 0 : sleep);
    result = monitorAll(watched, 0);
  }
  watched_.swap(watched);
  return asked;
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::poll(const DescriptorIds& ids, int32_t sleep, uint32_t events,
                                 MarkedIds& marked, uint32_t& skipped, DescriptorIds& out) {
  if (!pool_) return ZTError::eNotReady;
  size_t known = 0;
  if (marked.size() > 0)
    for (int64_t id : ids) known += marked.contains(id) ? 1 : 0;
  if (skipsPool(known, ids.size(), skipped)) {
    takeMarks(ids, marked, out);
    return ZTError::eNoError;
  }
  ZTResult result;
  if (!askPool(ids, marked, sleep, events, known, result)) return result;
  takeMarks(ids, marked, out);
  return result;
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::select(const DriveTaskMap& drive, int32_t sleep, uint32_t events,
                                                MarkedIds& marked, uint32_t& skipped, DescriptorIds& ids,
                                                DescriptorIds& taken, DescriptorTaskList& ready) {
  if (!pool_) return ZTError::eNotReady;
  size_t known = 0;
  if (marked.size() > 0)
    for (const auto& entry : drive) known += marked.contains(entry.first) ? 1 : 0;
  if (skipsPool(known, drive.size(), skipped)) {
    // No pass of the pool, so no handler ran and the drive tasks are those asked about: each
    // marked one is ready, in their order.
    if (marked.size() > 0)
      for (const auto& entry : drive)
        if (marked.take(entry.first)) ready.push_back(entry.second);
    return ZTError::eNoError;
  }
  // Handlers run during the pool's pass may change the drive tasks: the ids asked about are
  // copied first, and the ready tasks looked up afterwards.
  ids.clear();
  for (const auto& entry : drive) ids.push_back(entry.first);
  ZTResult result;
  if (!askPool(ids, marked, sleep, events, known, result)) return result;
  taken.clear();
  takeMarks(ids, marked, taken);
  if (result.isError()) return result;
  for (int64_t id : taken) {
    auto it = findDescriptor(drive, id);
    if (it != drive.end()) ready.push_back(it->second);
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::selectReadable(const DriveTaskMap& drive, int32_t sleep, DescriptorIds& ids,
                                                        DescriptorIds& taken, DescriptorTaskList& ready) {
  return select(drive, sleep, JSocketEvent::eReadable | JSocketEvent::eException, readable_, readSkipped_, ids, taken,
                ready);
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::selectWritable(const DriveTaskMap& drive, DescriptorIds& ids,
                                                        DescriptorIds& taken, DescriptorTaskList& ready) {
  return select(drive, 0, JSocketEvent::eWritable | JSocketEvent::eException, writable_, writeSkipped_, ids, taken,
                ready);
}

TVQ_HOT_PATH void DescriptorMonitor::takeMarks(const DescriptorIds& ids, MarkedIds& marked, DescriptorIds& out) {
  // Only the asked ids' marks are taken: a socket marked while it had nothing to do keeps its
  // mark for when it has.
  if (marked.size() > 0)
    for (int64_t id : ids)
      if (marked.take(id)) out.push_back(id);
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::pollReadable(const DescriptorIds& ids, int32_t sleep, DescriptorIds& out) {
  return poll(ids, sleep, JSocketEvent::eReadable | JSocketEvent::eException, readable_, readSkipped_, out);
}

TVQ_HOT_PATH ZTResult DescriptorMonitor::pollWritable(const DescriptorIds& ids, int32_t sleep, DescriptorIds& out) {
  return poll(ids, sleep, JSocketEvent::eWritable | JSocketEvent::eException, writable_, writeSkipped_, out);
}

TVQ_HOT_PATH
ZTResult ReadPolicy::select(const DriveTaskMap& drive, int32_t sleep, DescriptorTaskList& ready, int64_t& waited) {
  if (sleep == 0) {
    waited = 0;
    return monitor_->selectReadable(drive, 0, ids_, marked_, ready);
  }
  // The clock is read only when the pass may wait.
  stats::Stopwatch watch;
  watch.start();
  ZTResult result = monitor_->selectReadable(drive, sleep, ids_, marked_, ready);
  waited = watch.elapsedMicros();
  return result;
}

TVQ_HOT_PATH
ZTResult WritePolicy::select(const DriveTaskMap& drive, int32_t, DescriptorTaskList& ready, int64_t& waited) {
  waited = 0;
  if (drive.empty()) return ZTError::eNoError;
  return monitor_->selectWritable(drive, ids_, marked_, ready);
}

}  // namespace comm::io::schedule
