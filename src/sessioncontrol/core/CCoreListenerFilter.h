// CCoreListenerFilter: one subscription of an event provider. It registers with the one manager
// that raises its kind, passes on the events its filter spec matches and, when it waits for
// other subscriptions (its prerequisites), holds its own events back until each of those has
// produced one; it then delivers its own events combined (kind 22) with the latest event of each.
//
// Lock order: an awaited filter holds its lock while it tells the filters waiting for it, which
// take their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "runtime/sync/ZTMutex.h"
#include "sessioncontrol/core/CCoreEventFilterSpec.h"
#include "sessioncontrol/core/ICoreEventListener.h"

class CCoreSession;

class ICorePrerequisiteListener {
 public:
  virtual ~ICorePrerequisiteListener() = default;
  virtual ZTResult handlePrerequisiteEvent(const CCoreEventFilterSpec& spec, const CCoreEvent& event,
                                           bool& consumed) = 0;
};

class CCoreListenerFilter : public ICoreEventListener,
                            public ICorePrerequisiteListener,
                            public std::enable_shared_from_this<CCoreListenerFilter> {
 public:
  CCoreListenerFilter(CCoreSession& core, const CCoreEventFilterSpec& spec);
  // Unregisters from its source when it is still registered.
  ~CCoreListenerFilter() override;

  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  ZTResult handlePrerequisiteEvent(const CCoreEventFilterSpec& spec, const CCoreEvent& event, bool& consumed) override;

  // Registers with the source of the spec's kind once; other kinds have none.
  ZTResult registerWithSource();
  void setSink(const std::shared_ptr<ICoreEventListener>& sink);
  void addPrerequisite(const CCoreEventFilterSpec& spec);
  void addDependent(const std::shared_ptr<CCoreListenerFilter>& dependent);
  void clearDependents();
  const CCoreEventFilterSpec& spec() const { return spec_; }

 private:
  CCoreEvent combine(const CCoreEvent& own) const;

  CCoreSession& core_;
  CCoreEventFilterSpec spec_;
  std::weak_ptr<ICoreEventListener> sink_;
  CCoreEvent held_;
  std::set<CCoreEventFilterSpec> prerequisites_;
  std::vector<std::shared_ptr<CCoreListenerFilter>> dependents_;
  std::map<CCoreEventFilterSpec, CCoreEvent> prerequisiteEvents_;
  bool direct_ = true;
  int32_t registrationId_ = 0;
  // Set once registered: unregisters from the source while the source is still there.
  std::function<ZTResult()> unregister_;
  ZTMutex lock_;
};
