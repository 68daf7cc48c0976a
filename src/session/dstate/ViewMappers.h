// The output and input mappers that do not touch a channel: a tie that feeds one collection's
// output into another collection's input, the event mapper that tells the session what changed,
// and the listener mapper of the helpers that watch a composed view. Agent thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "comm/logging/CommLog.h"
#include "comm/logging/LogTag.h"
#include "session/dstate/ViewInputs.h"
#include "session/dstate/ViewOutputs.h"
#include "session/base/EventMgr.h"

namespace comm::session::mcast::dstate {

// The pushed elements wait in the tie (shared, never cloned) until the tied input pulls them.
template <class E>
class TiedOutputMapper : public ComposedViewOutputMapper<E> {
  struct Tie {
    ComposedView<E> view;
    KeySet<E> pending;
    std::shared_ptr<logging::deprecated::MCLogTag> logTag;
  };

 public:
  class TiedInputMapper : public ComposedViewInputMapper<E> {
   public:
    explicit TiedInputMapper(std::shared_ptr<Tie> tie) : tie_(std::move(tie)) {}
    void rearm() override {}
    ZTResult _pull(ComposedView<E>& target, KeySet<E>& changed) override;

   private:
    std::shared_ptr<Tie> tie_;
  };

  explicit TiedOutputMapper(std::shared_ptr<logging::deprecated::MCLogTag> logTag)
      : tie_(std::make_shared<Tie>()), input_(std::make_shared<TiedInputMapper>(tie_)) {
    tie_->logTag = std::move(logTag);
  }
  void setVersion(uint16_t) override {}
  ZTResult _push(const ComposedView<E>& view, const KeySet<E>& keys) override {
    KeySet<E>::setUnion(tie_->pending, keys, tie_->pending);
    tie_->view.clear();
    for (const auto& key : tie_->pending)
      if (auto element = view.find(key)) tie_->view.insert(element);
    input_->net().notify(0);
    return ZTError::eNoError;
  }
  const std::shared_ptr<TiedInputMapper>& inputMapper() const { return input_; }

 private:
  std::shared_ptr<Tie> tie_;
  std::shared_ptr<TiedInputMapper> input_;
};

template <class E>
ZTResult TiedOutputMapper<E>::TiedInputMapper::_pull(ComposedView<E>& target, KeySet<E>& changed) {
  if (tie_->pending.empty()) return ZTError::eNoError;
  for (const auto& key : tie_->pending) {
    const std::shared_ptr<E> element = tie_->view.find(key);
    if (!element) {
      target.erase(key);
    } else if (target.insert(element).isError()) {
      target.erase(key);
      target.insert(element);
      if (tie_->logTag)
        logging::logLevel(ZTLogLevel::eWarning, *tie_->logTag,
                          u"TiedOutputMapper::_pull: element mismatch between views");
    }
    changed.insert(key);
  }
  tie_->pending.clear();
  return ZTError::eNoError;
}

// Ev: an ElementEvent over E. Only the outputs of ids 1 (source 0) and 2 (source 1) raise events.
template <class E, class Ev>
class EventOutputMapper : public ComposedViewOutputMapper<E> {
 public:
  EventOutputMapper(std::shared_ptr<logging::deprecated::MCLogTag> logTag, IEventMgr* eventMgr, int32_t source)
      : logTag_(std::move(logTag)), eventMgr_(eventMgr), source_(source) {}
  // 2005, no mapper, for an output id other than 1 and 2.
  static ZTResult create(std::shared_ptr<logging::deprecated::MCLogTag> logTag, IEventMgr* eventMgr, int32_t outputId,
                         std::shared_ptr<EventOutputMapper>& out) {
    out.reset();
    if (outputId != 1 && outputId != 2) return ZTError::eBadParameter;
    out.reset(new (std::nothrow) EventOutputMapper(std::move(logTag), eventMgr, outputId - 1));
    return out ? ZTError::eNoError : ZTError::eNoMemory;
  }
  void setVersion(uint16_t) override {}
  ZTResult _push(const ComposedView<E>& view, const KeySet<E>& keys) override {
    EventList events;
    ZTResult r = ZTError::eNoError;
    const std::shared_ptr<ComposedView<E>> changed = view.subset(keys);
    if (!changed)
      r = ZTError::eNoMemory;
    else
      r = Ev::template makeAll<Ev>(*changed, source_, events);
    const ZTResult posted = eventMgr_ ? eventMgr_->postEvents(events) : ZTResult(ZTError::eNotInitialized);
    if (!r.isError()) r = posted;
    if (r.isError() && logTag_)
      logging::logResult(r, ZTLogLevel::eError, *logTag_,
                         u"EventOutputMapper::_push: failed to create one or more events for source %d", source_);
    return r;
  }

 private:
  std::shared_ptr<logging::deprecated::MCLogTag> logTag_;
  IEventMgr* eventMgr_;
  int32_t source_;
};

template <class E>
class IComposedViewListener {
 public:
  virtual ~IComposedViewListener() = default;
  virtual void handleViewChange(int32_t viewId, const ComposedView<E>& view, const KeySet<E>& keys) = 0;
};

template <class E>
class ListenerOutputMapper : public ComposedViewOutputMapper<E> {
 public:
  // The listener may be null; it must outlive the mapper.
  ListenerOutputMapper(int32_t viewId, IComposedViewListener<E>* listener) : viewId_(viewId), listener_(listener) {}
  void setVersion(uint16_t) override {}
  ZTResult _push(const ComposedView<E>& view, const KeySet<E>& keys) override {
    if (listener_) listener_->handleViewChange(viewId_, view, keys);
    return ZTError::eNoError;
  }

 private:
  int32_t viewId_;
  IComposedViewListener<E>* listener_;
};

}  // namespace comm::session::mcast::dstate
