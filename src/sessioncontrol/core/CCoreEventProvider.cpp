/*
 * Collects a consumer's subscriptions as filters, links those that wait for others, and registers
 * them all with their sources in one step. Events then flow from a source into a filter, from the
 * filter to this provider as its sink, and on to the consumer. The provider owns the filters while
 * they refer back to it weakly, so neither side keeps the other alive.
 */
#include "sessioncontrol/core/CCoreEventProvider.h"

#include <new>

#include "runtime/core/ZTLog.h"

std::shared_ptr<CCoreEventProvider> CCoreEventProvider::create(CCoreSession& core,
                                                               const std::shared_ptr<ICoreEventListener>& consumer) {
  // The constructor is private, so std::make_shared cannot be used; the nothrow form yields an
  // empty pointer when memory runs out.
  return std::shared_ptr<CCoreEventProvider>(new (std::nothrow) CCoreEventProvider(core, consumer));
}

CCoreEventProvider::CCoreEventProvider(CCoreSession& core, const std::shared_ptr<ICoreEventListener>& consumer)
    : core_(core), consumer_(consumer), lock_(u"CCoreEventProvider::_lock") {}

CCoreEventProvider::~CCoreEventProvider() {
  for (const auto& [spec, filter] : filters_) filter->clearDependents();
}

// Callers hold lock_. Looking up an unknown spec inserts an empty pointer, which is filled at
// once, so later calls with an equal spec share one filter.
std::shared_ptr<CCoreListenerFilter> CCoreEventProvider::filterFor(const CCoreEventFilterSpec& spec) {
  std::shared_ptr<CCoreListenerFilter>& filter = filters_[spec];
  if (!filter) filter = std::make_shared<CCoreListenerFilter>(core_, spec);
  return filter;
}

ZTResult CCoreEventProvider::addListener(const CCoreEventFilterSpec& spec) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (started_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Only this call gives a filter a sink. A filter created just as a prerequisite feeds its
  // dependents and delivers nothing itself.
  filterFor(spec)->setSink(shared_from_this());
  return ZTError::eNoError;
}

ZTResult CCoreEventProvider::addPrerequisite(const CCoreEventFilterSpec& waiting, const CCoreEventFilterSpec& awaited) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (started_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const std::shared_ptr<CCoreListenerFilter> waitingFilter = filterFor(waiting);
  const std::shared_ptr<CCoreListenerFilter> awaitedFilter = filterFor(awaited);
  // Both directions are needed: the waiting filter counts the specs it still lacks, and the
  // awaited filter knows whom to tell.
  waitingFilter->addPrerequisite(awaited);
  awaitedFilter->addDependent(waitingFilter);
  return ZTError::eNoError;
}

ZTResult CCoreEventProvider::start() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (started_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Never reset, so the set of filters is fixed from here on and a second start is refused.
  started_ = true;
  for (const auto& [spec, filter] : filters_) {
    const ZTResult r = filter->registerWithSource();
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
  return ZTError::eNoError;
}

std::shared_ptr<CCoreListenerFilter> CCoreEventProvider::findFilter(const CCoreEventFilterSpec& spec) {
  ZTGuard<ZTMutex> guard(&lock_);
  const auto found = filters_.find(spec);
  return found == filters_.end() ? nullptr : found->second;
}

// Works without lock_, so an event can be passed on while start still holds it.
ZTResult CCoreEventProvider::handleCoreEvent(const CCoreEvent& event) {
  const std::shared_ptr<ICoreEventListener> consumer = consumer_.lock();
  return consumer ? consumer->handleCoreEvent(event) : ZTResult(ZTError::eNoError);
}
