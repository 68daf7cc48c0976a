// The listener list of a host or plug-in: listeners in slots with 1-based ids, each slot with its
// own serial queue on the process's executor, so that one listener receives its notifications in
// the order they were posted and the notifier never waits for a listener.
//
// The manager never keeps a listener alive: a slot holds a weak reference. A listener its owner
// released keeps its slot (its notifications do nothing) until it is removed. A freed slot is
// reused: a new listener takes the first slot without a listener, so ids are reused lowest
// first.
//
// All operations take the manager's lock; callbacks run on executor threads, never under it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "processes/listeners/ZTThreadPoolCompositeExtension.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTDynamicThreadPool.h"
#include "runtime/threads/ZTTask.h"

// What a slot holds of its listener.
class IListenerEntry {
 public:
  virtual ~IListenerEntry() = default;
  // The listener while it lives, else empty.
  virtual std::shared_ptr<void> lockListener() const = 0;
};

class ListenersManagerCommonBase {
 public:
  ListenersManagerCommonBase(const ZTString& name, std::shared_ptr<ZTDynamicThreadPool> executor);
  virtual ~ListenersManagerCommonBase();
  ListenersManagerCommonBase(const ListenersManagerCommonBase&) = delete;
  ListenersManagerCommonBase& operator=(const ListenersManagerCommonBase&) = delete;

  // 2008 for an id outside the list; the slot stays and is free afterwards.
  virtual ZTResult removeListener(int32_t id);

  // Slots from the first up to the first free one (or the end).
  int32_t getListenerCount();
  const ZTString& name() const { return name_; }

 protected:
  using TaskMaker = std::shared_ptr<ZTTask> (*)(const std::shared_ptr<IListenerEntry>& entry, const void* context);

  // 2021 for no entry; with `unique`, 2009 when a live entry holds the same listener.
  ZTResult addEntry(const std::shared_ptr<IListenerEntry>& entry, const void* listener, bool unique, int32_t& id);
  // Empties every slot holding the listener: 2000, or 2008 when none did.
  ZTResult removeEntry(const void* listener);
  // 2021 for no listener; 1001 when registered, 1000 when not.
  ZTResult findEntry(const void* listener);
  // One task per slot with a listener, made by `make`, queued on the slot's serial queue; a
  // refused task is dropped.
  void post(TaskMaker make, const void* context);

 private:
  struct Slot {
    std::shared_ptr<IListenerEntry> holder;
    std::shared_ptr<ZTThreadPoolCompositeExtension> batcher;
  };
  // Listeners locked while the lock is held; declared before the guard, so that a listener whose
  // last owner let go meanwhile (a proxy, which calls its peer as it goes) is destroyed after the
  // lock is released.
  using Locked = std::vector<std::shared_ptr<void>>;

  // Under the lock.
  int32_t countLocked() const;
  bool holds(const Slot& slot, const void* listener, Locked& locked) const;

  std::vector<Slot> entries_;
  ZTString name_;
  ZTMutex lock_;
  std::shared_ptr<ZTDynamicThreadPool> executor_;
};
