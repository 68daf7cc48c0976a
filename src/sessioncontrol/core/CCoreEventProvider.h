// CCoreEventProvider: how a consumer receives core events. The consumer declares what it wants
// (addListener with a filter spec), which subscriptions wait for others
// (addPrerequisite), then starts the provider once; each distinct filter spec is one filter
// registered with its source manager. The provider keeps the consumer by weak reference: events
// that arrive after the consumer is gone are dropped.
//
// Configuration after start answers 2021.
#pragma once

#include <map>
#include <memory>

#include "runtime/sync/ZTMutex.h"
#include "sessioncontrol/core/CCoreListenerFilter.h"

class CCoreEventProvider : public ICoreEventListener, public std::enable_shared_from_this<CCoreEventProvider> {
 public:
  static std::shared_ptr<CCoreEventProvider> create(CCoreSession& core,
                                                    const std::shared_ptr<ICoreEventListener>& consumer);
  // Breaks the links between waiting and awaited filters before they go.
  ~CCoreEventProvider() override;

  ZTResult addListener(const CCoreEventFilterSpec& spec);
  ZTResult addPrerequisite(const CCoreEventFilterSpec& waiting, const CCoreEventFilterSpec& awaited);
  // Registers every filter with its source; a failed registration leaves that filter silent.
  ZTResult start();

  // The filter of a filter spec, or none; what a filter is handed arrives as from its source.
  std::shared_ptr<CCoreListenerFilter> findFilter(const CCoreEventFilterSpec& spec);

  // The delivery face of the filters.
  ZTResult handleCoreEvent(const CCoreEvent& event) override;

 private:
  CCoreEventProvider(CCoreSession& core, const std::shared_ptr<ICoreEventListener>& consumer);
  std::shared_ptr<CCoreListenerFilter> filterFor(const CCoreEventFilterSpec& spec);

  CCoreSession& core_;
  // Ordered by the filter specs' order, which is what tells two filter specs apart.
  std::map<CCoreEventFilterSpec, std::shared_ptr<CCoreListenerFilter>> filters_;
  std::weak_ptr<ICoreEventListener> consumer_;
  bool started_ = false;
  ZTMutex lock_;
};
