// DescriptorMonitor: the sockets of one scheduling thread, watched through the network layer's
// socket monitor. Devices register here and mark themselves readable or writable when the
// monitor reports their socket; the read and write policies collect those marks.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "net/sched/JScheduler.h"
#include "net/socket/JSocket.h"
#include "comm/io/schedule/DescriptorSchedule.h"

namespace comm::io::schedule {

class IMonitoredDescriptor {
 public:
  virtual ~IMonitoredDescriptor() = default;
  virtual int64_t descriptorId() const = 0;
  virtual std::shared_ptr<dodiv::JSocket> getSocket() const = 0;
  // The socket as the descriptor holds it, for the pool passes that watch it for a moment
  // without a counted copy each time; null: ask getSocket.
  virtual const std::shared_ptr<dodiv::JSocket>* heldSocket() const { return nullptr; }
  virtual dodiv::JSocketHandler* monitorCallback() = 0;
};

using DescriptorIds = std::vector<int64_t>;

// The ids marked ready, kept sorted in a vector: a socket is marked after every read and write,
// and a vector that keeps its capacity makes a mark cost no allocation.
class MarkedIds {
 public:
  void insert(int64_t id) {
    // A socket is marked again and again while it stays busy: the last mark is tested first.
    if (!ids_.empty() && ids_.back() == id) return;
    insertSorted(id);
  }
  // A thread marks few sockets: a scan of the list is cheaper than a binary search.
  bool contains(int64_t id) const { return find(id) != ids_.end(); }
  // True when the id was marked; the mark is then gone.
  bool take(int64_t id) {
    auto at = find(id);
    if (at == ids_.end()) return false;
    ids_.erase(at);
    return true;
  }
  size_t size() const { return ids_.size(); }

 private:
  void insertSorted(int64_t id);
  std::vector<int64_t>::const_iterator find(int64_t id) const {
    auto at = ids_.begin();
    while (at != ids_.end() && *at < id) ++at;
    return at != ids_.end() && *at == id ? at : ids_.end();
  }

  std::vector<int64_t> ids_;
};

class DescriptorMonitor {
 public:
  // While some ids are marked, the pool is asked about the others on every kPollEvery-th pass:
  // an unmarked socket waits one pass at most.
  static constexpr uint32_t kPollEvery = 2;
  // The pool, once init made it.
  dodiv::JScheduler* pool() { return pool_.get(); }
  ZTResult init();
  int64_t newDescriptorId() { return ++lastId_; }
  void markReadable(int64_t id) { readable_.insert(id); }
  void markWritable(int64_t id) { writable_.insert(id); }
  // Watches the ids' sockets for one pass of the pool and moves the marked ids into `out`.
  ZTResult pollReadable(const DescriptorIds& ids, int32_t sleep, DescriptorIds& out);
  ZTResult pollWritable(const DescriptorIds& ids, int32_t sleep, DescriptorIds& out);
  // As pollReadable (pollWritable) over the drive tasks' ids, appending the drive tasks whose ids
  // were marked to `ready`: the policies' pass. `ids` and `taken` are lists the caller keeps.
  ZTResult selectReadable(const DriveTaskMap& drive, int32_t sleep, DescriptorIds& ids, DescriptorIds& taken,
                          DescriptorTaskList& ready);
  ZTResult selectWritable(const DriveTaskMap& drive, DescriptorIds& ids, DescriptorIds& taken,
                          DescriptorTaskList& ready);
  // The sockets of the drive tasks' ids, watched for input by an idle wait.
  void wakeDescriptors(const DriveTaskMap& drive, std::vector<pal::net::PollEntry>& out) const;
  ZTResult add(IMonitoredDescriptor* descriptor);
  void remove(IMonitoredDescriptor* descriptor);
  ZTResult monitorAll(const DescriptorIds& ids, uint32_t events);

 private:
  IMonitoredDescriptor* find(int64_t id) const;
  ZTResult poll(const DescriptorIds& ids, int32_t sleep, uint32_t events, MarkedIds& marked,
                uint32_t& skipped, DescriptorIds& out);
  // True when this pass needs no pass of the pool: `known` of the `count` ids are marked.
  bool skipsPool(size_t known, size_t count, uint32_t& skipped) const;
  // One pass of the pool with the ids not in `marked` watched for `events` during it; false (and
  // `result` the failure) when they could not be watched.
  bool askPool(const DescriptorIds& ids, const MarkedIds& marked, int32_t sleep, uint32_t events, size_t known,
               ZTResult& result);
  ZTResult select(const DriveTaskMap& drive, int32_t sleep, uint32_t events, MarkedIds& marked, uint32_t& skipped,
                  DescriptorIds& ids, DescriptorIds& taken, DescriptorTaskList& ready);
  static void takeMarks(const DescriptorIds& ids, MarkedIds& marked, DescriptorIds& out);

  std::unique_ptr<dodiv::JScheduler> pool_;
  // The ids a pool pass watches, kept for the next pass.
  DescriptorIds watched_;
  MarkedIds readable_;
  MarkedIds writable_;
  uint32_t readSkipped_ = 0;
  uint32_t writeSkipped_ = 0;
  // Registered descriptors by id, not owned; few per thread, so a flat list.
  std::vector<std::pair<int64_t, IMonitoredDescriptor*>> descriptors_;
  int64_t lastId_ = 0;
};

class ReadPolicy : public IDescriptorPolicy {
 public:
  explicit ReadPolicy(DescriptorMonitor* monitor) : monitor_(monitor) {}
  ZTResult monitor(int64_t) override { return ZTError::eNoError; }
  ZTResult unmonitor(int64_t) override { return ZTError::eNoError; }
  ZTResult select(const DriveTaskMap& drive, int32_t sleep, DescriptorTaskList& ready, int64_t& waited) override;
  void wakeDescriptors(const DriveTaskMap& drive, std::vector<pal::net::PollEntry>& out) const override {
    monitor_->wakeDescriptors(drive, out);
  }

 private:
  DescriptorMonitor* monitor_;
  DescriptorIds ids_;
  DescriptorIds marked_;
};

class WritePolicy : public IDescriptorPolicy {
 public:
  explicit WritePolicy(DescriptorMonitor* monitor) : monitor_(monitor) {}
  ZTResult monitor(int64_t) override { return ZTError::eNoError; }
  ZTResult unmonitor(int64_t) override { return ZTError::eNoError; }
  ZTResult select(const DriveTaskMap& drive, int32_t sleep, DescriptorTaskList& ready, int64_t& waited) override;

 private:
  DescriptorMonitor* monitor_;
  DescriptorIds ids_;
  DescriptorIds marked_;
};

}  // namespace comm::io::schedule
