// ViewProcessingEngine: runs the view collections of one state or channel helper once per
// session quantum, but only those notified of a change since the last pass. A pass has four
// phases over the chosen collections, in this order: pull (inputs from their sources, then the
// pending keys), render, reset (sources re-armed, pending keys dropped), push (outputs to their
// mappers, then their changes dropped). Every phase runs, also after an earlier one failed; the
// pass answers the first failing phase's result, logged once.
//
// Registering a collection notifies it, so a new collection runs in the next pass. A collection
// stays alive through a pass even if it leaves the engine during it. Used on the session's agent
// thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/logging/LogTag.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTResult.h"
#include "session/dstate/BaseViewCollection.h"
#include "session/dstate/NotifyRegistry.h"
#include "session/dstate/ViewProcessingStats.h"
#include "session/base/NotifyNet.h"

namespace comm::session::mcast::dstate {

class ViewProcessingEngine {
 public:
  using Entry = NotifyRegistry<BaseViewCollection>::Entry;

  // Null statistics: a record of the engine's own. Null tag: the comm library's default. Null
  // clock: the process clock (it must outlive the engine).
  explicit ViewProcessingEngine(std::shared_ptr<ViewProcessingStats> stats = nullptr,
                                std::shared_ptr<logging::deprecated::MCLogTag> logTag = nullptr,
                                pal::Clock* clock = nullptr);
  ViewProcessingEngine(const ViewProcessingEngine&) = delete;
  ViewProcessingEngine& operator=(const ViewProcessingEngine&) = delete;

  ZTResult process();

  void add(const std::shared_ptr<BaseViewCollection>& collection) { registry_.add(collection); }
  void remove(const BaseViewCollection& collection) { registry_.remove(collection); }
  const NotifyRegistry<BaseViewCollection>& collections() const { return registry_; }
  bool hasPending() const { return pending_.isNotified(); }
  // Marks every collection for the next pass.
  void notifyAll() { net_.notify(0); }
  const std::shared_ptr<ViewProcessingStats>& stats() const { return stats_; }
  // Forwards from here reach whoever runs the passes (the session scheduler).
  notify::NotifyNet<int64_t>& net() { return net_; }

 private:
  void collect(std::vector<Entry>& work);
  ZTResult pullPhase(const std::vector<Entry>& work);
  ZTResult renderPhase(const std::vector<Entry>& work);
  void resetPhase(const std::vector<Entry>& work);
  ZTResult pushPhase(const std::vector<Entry>& work);

  // The net first: the pending record listens to it and the registry makes its targets.
  notify::NotifyNet<int64_t> net_;
  notify::NotificationRecorder<int64_t> pending_;
  NotifyRegistry<BaseViewCollection> registry_;
  std::shared_ptr<ViewProcessingStats> stats_;
  std::shared_ptr<logging::deprecated::MCLogTag> logTag_;
  pal::Clock* clock_;
};

}  // namespace comm::session::mcast::dstate
