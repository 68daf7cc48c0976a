/*
 * Keeps the registry with one shared group per ISP list and passes the groups' work on to the
 * connector and the scheduler. Creating a server or monitor finds or makes the group for its key
 * and attaches the new object to it. Groups then come back with connects, sockets and timed tasks,
 * which are refused once the group has left the registry through groupEmpty. The process-wide
 * entry points copy the shared pointer from a mutex-guarded slot and work on the copy, so a
 * shutdown during a call cannot destroy the object under it.
 */
#include "net/ffo/CFFOMain.h"

#include <algorithm>

#include "net/ffo/CFFOConnector.h"
#include "net/ffo/CFFOGroup.h"
#include "net/ffo/CFFOMonitor.h"
#include "net/ffo/CFFOScheduler.h"
#include "net/ffo/CFFOServer.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

CFFOMain::CFFOMain(Threads threads)
    : connector_(std::make_unique<CFFOConnector>()),
      scheduler_(std::make_unique<CFFOScheduler>()),
      random_(static_cast<uint32_t>(ZTSystemTime::seconds())) {
  // A failed start is only logged: the object and its registry still exist, but that thread does
  // not run.
  if (threads != Threads::eStart) return;
  const ZTResult connector = connector_->start();
  if (connector.isError()) connector.logError(u"CFFOMain - the connector thread did not start");
  const ZTResult scheduler = scheduler_->start();
  if (scheduler.isError()) scheduler.logError(u"CFFOMain - the scheduler thread did not start");
}

// No strong reference is left at this point, so a group that asks for its main object already gets
// null. The registry goes last, after the scheduler and connector that work on its groups.
CFFOMain::~CFFOMain() {
  scheduler_.reset();
  connector_.reset();
  groups_.clear();
}

// The generator changes state on each call, so it has a mutex of its own; no other lock is taken
// under it, which lets getOrCreateGroup call this while holding the main lock.
uint32_t CFFOMain::random() {
  std::lock_guard<std::mutex> lock(randomMutex_);
  return static_cast<uint32_t>(random_());
}

size_t CFFOMain::groupCount() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return groups_.size();
}

// Search and insertion share one hold of the lock, so two callers with the same key cannot make
// two groups. The order of names matters: {A, B} and {B, A} are different keys.
ZTResult CFFOMain::getOrCreateGroup(const std::vector<ZTString>& isps, std::shared_ptr<CFFOGroup>& group) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  for (const auto& known : groups_) {
    if (known->hasKey(isps)) {
      group = known;
      return ZTError::eNoError;
    }
  }
  group = std::make_shared<CFFOGroup>(weak_from_this(), isps, static_cast<uint16_t>(random()));
  groups_.push_back(group);
  scheduler_->scheduleGroup(group);
  return ZTError::eNoError;
}

// Compares addresses only and never dereferences the argument.
bool CFFOMain::isKnownGroup(const CFFOGroup* group) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return std::any_of(groups_.begin(), groups_.end(), [group](const auto& known) { return known.get() == group; });
}

ZTResult CFFOMain::scheduleConnect(const std::shared_ptr<CFFOGroup>& group, const ZTString& isp, const ZTString& ip,
                                   const CFFOAddressPtr& address) {
  if (!isKnownGroup(group.get()))
    return ztErrorAt(ZTError::eNotFound, u"CFFOMain::scheduleConnect - orphaned group requested connection", ZT_HERE);
  return connector_->scheduleConnect(isp, ip, address, group);
}

ZTResult CFFOMain::cancelConnect(const CFFOGroup* group) {
  if (!isKnownGroup(group))
    return ztErrorAt(ZTError::eNotFound, u"CFFOMain::cancelConnect - orphaned group requested connect cancellation",
                     ZT_HERE);
  // Timed tasks are dropped along with the connects. They go first, so a connect requested by a
  // task before its removal is still caught by the connector's cancel.
  scheduler_->cancelTasks(group);
  connector_->cancel(group);
  return ZTError::eNoError;
}

ZTResult CFFOMain::scheduleSocket(const std::shared_ptr<CFFOGroup>& group, const ZTString& isp, const ZTString& ip,
                                  const std::shared_ptr<JSocket>& socket) {
  // The lock is held from the check to the scheduler call, so groupEmpty cannot remove the group
  // in between.
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (std::none_of(groups_.begin(), groups_.end(), [&group](const auto& known) { return known == group; }))
    return ztErrorAt(ZTError::eNotFound, u"FFO group not found", ZT_HERE);
  return scheduler_->scheduleSocket(group, isp, ip, socket);
}

// There is no registry check, because it would take the main lock under a group lock and reverse
// the lock order.
ZTResult CFFOMain::unscheduleSocket(const JSocket* socket) { return scheduler_->unscheduleSocket(socket); }

ZTResult CFFOMain::scheduleTask(const std::shared_ptr<CFFOGroup>& group, int64_t due,
                                const std::shared_ptr<IFFOTimedTask>& task) {
  if (!isKnownGroup(group.get())) return ztErrorAt(ZTError::eNotFound, u"FFO group not found", ZT_HERE);
  return scheduler_->scheduleTask(due, group, task);
}

void CFFOMain::groupEmpty(CFFOGroup* group) {
  std::shared_ptr<CFFOGroup> leaving;  // released after the lock
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    const auto it =
        std::find_if(groups_.begin(), groups_.end(), [group](const auto& known) { return known.get() == group; });
    if (it == groups_.end()) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s", u"CFFOMain::groupEmpty: FFO group not found");
      return;
    }
    // Another thread may have fetched this group and attached to it since the caller found it
    // empty, so emptiness is tested again under the main lock.
    if (group->hasMonitorsOrServers()) return;
    scheduler_->unscheduleGroup(group);
    leaving = *it;
    groups_.erase(it);
  }
  // The reference in leaving keeps the pointer valid for both cancels, even when the registry held
  // the last other one.
  scheduler_->cancelTasks(group);
  connector_->cancel(group);
}

ZTResult CFFOMain::createServer(const std::vector<ZTString>& isps, const std::vector<ZTString>& ips,
                                const std::vector<int32_t>& ports, bool enabled,
                                const std::shared_ptr<IFFOServerListener>& listener,
                                std::shared_ptr<IFFOServer>& server) {
  server.reset();
  if (!listener) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  // Each channel is one position of both lists: a server that does not name an address for every
  // ISP of its group cannot be probed.
  if (ips.size() != isps.size() || isps.empty()) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  auto made = std::make_shared<CFFOServer>(isps, ips, ports, enabled, listener);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Creating FFO server [%s] for [%s]", made->ipText().c_str(),
        made->ispText().c_str());
  std::shared_ptr<CFFOGroup> group;
  const ZTResult r = getOrCreateGroup(isps, group);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The server gets its group before the group learns of the server, so the link is set when
  // addServer runs. The group stores a plain pointer; ownership passes to the caller.
  made->attach(group);
  group->addServer(made.get());
  server = std::move(made);
  return ZTError::eNoError;
}

// Never creates a group. The reference returned keeps the object alive but not registered: after
// groupEmpty removes it, its requests for connects, sockets and tasks get eNotFound.
ZTResult CFFOMain::getGroup(const std::vector<ZTString>& isps, std::shared_ptr<IFFOGroup>& group) {
  group.reset();
  ZTGuard<ZTCriticalSection> guard(&lock_);
  for (const auto& known : groups_) {
    if (known->hasKey(isps)) {
      group = known;
      return ZTError::eNoError;
    }
  }
  return ztErrorAt(ZTError::eNotFound, u"Object not found", ZT_HERE);
}

ZTResult CFFOMain::createMonitor(const std::vector<ZTString>& isps, const std::shared_ptr<IFFOMonitorSink>& sink,
                                 std::shared_ptr<IFFOMonitor>& monitor) {
  monitor.reset();
  // Checked before the group lookup, so a refused call leaves no empty group behind.
  if (!sink) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  auto made = std::make_shared<CFFOMonitor>(weak_from_this(), isps, sink);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Creating FFO monitor for [%s]", made->instanceName().c_str());
  std::shared_ptr<CFFOGroup> group;
  const ZTResult r = getOrCreateGroup(isps, group);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  made->attach(group);
  monitor = std::move(made);
  return ZTError::eNoError;
}

// ---- the process's object ----

namespace {

struct MainSlot {
  std::mutex mutex;
  std::shared_ptr<CFFOMain> main;
};

MainSlot& mainSlot() {
  static MainSlot* slot = new MainSlot();  // outlives the other statics
  return *slot;
}

ZTResult notInitialized() { return ztErrorAt(ZTError::eNotInitialized, u"FFO not initialized", ZT_HERE); }

}  // namespace

ZTResult ffoInitialize() {
  MainSlot& slot = mainSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.main) return ztErrorAt(ZTError::eUnexpected, u"FFO already initialized", ZT_HERE);
  // Built while the mutex is held, so concurrent calls cannot make two objects, and a new thread
  // calling ffoMain waits until the slot is filled.
  slot.main = std::make_shared<CFFOMain>();
  return ZTError::eNoError;
}

void ffoShutdown() {
  std::shared_ptr<CFFOMain> main;
  {
    MainSlot& slot = mainSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    // From here on ffoMain returns null. If another thread is still inside an entry point, its
    // copy is the last one and the object is destroyed when that call ends.
    main.swap(slot.main);
  }
  // Destroyed outside the slot's mutex: its threads' last work may ask whether it is started.
  main.reset();
}

ZTResultCode ffoIsInitialized() { return ffoMain() ? ZTStatus::eYes : ZTStatus::eNo; }

std::shared_ptr<CFFOMain> ffoMain() {
  MainSlot& slot = mainSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.main;
}

ZTResult ffoCreateServer(const std::vector<ZTString>& isps, const std::vector<ZTString>& ips,
                         const std::vector<int32_t>& ports, bool enabled,
                         const std::shared_ptr<IFFOServerListener>& listener, std::shared_ptr<IFFOServer>& server) {
  const auto main = ffoMain();
  // On this path the output pointer is left as it was; createServer clears it only once it is
  // reached.
  if (!main) return notInitialized();
  return main->createServer(isps, ips, ports, enabled, listener, server);
}

ZTResult ffoGetGroup(const std::vector<ZTString>& isps, std::shared_ptr<IFFOGroup>& group) {
  const auto main = ffoMain();
  if (!main) return notInitialized();
  return main->getGroup(isps, group);
}

ZTResult ffoCreateMonitor(const std::vector<ZTString>& isps, const std::shared_ptr<IFFOMonitorSink>& sink,
                          std::shared_ptr<IFFOMonitor>& monitor) {
  const auto main = ffoMain();
  if (!main) return notInitialized();
  return main->createMonitor(isps, sink, monitor);
}

}  // namespace comm::dodiv
