// The typed inputs of a view collection. An input's source view is where its input mappers put
// arriving elements; with filters it also keeps a filtered view of what they let through, a copy
// wherever a filter changed an element, so the two views never share a changed element.
// Collections read the visible view: the filtered one when there is one, else the source view.
//
// LocalViewInput holds the local participant's own elements; ManagedViewInput is filled by one
// input mapper (another participant's state channel, or a tie). Agent thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "session/dstate/BaseViewInput.h"
#include "session/dstate/ComposedView.h"

namespace comm::session::mcast::dstate {

template <class E>
class ComposedViewInputMapper : public BaseViewInputMapper {
 public:
  // Fills `view`; the keys that changed join `changed`.
  virtual ZTResult _pull(ComposedView<E>& view, KeySet<E>& changed) = 0;
};

// May replace the element or set it to null (dropped).
template <class E>
class IViewFilter {
 public:
  virtual ~IViewFilter() = default;
  virtual ZTResult filter(std::shared_ptr<E>& element) = 0;
};

// Whose state an input carries. preferred is 1 on the tied input that carries the other
// endpoints' composed view: composers prefer inputs whose flag is 0.
struct ViewSource {
  int32_t participantId = 0;
  int32_t sourceKind = 0;
  uint8_t preferred = 0;
};

template <class E>
class ComposedViewInput : public BaseViewInput {
 public:
  ComposedViewInput(int32_t participantId, int32_t sourceKind)
      : source_{participantId, sourceKind, 0}, view_(std::make_shared<ComposedView<E>>()) {}

  ZTResult pull(BaseViewInputMapper& mapper) override {
    KeySet<E> changed;
    const ZTResult r = static_cast<ComposedViewInputMapper<E>&>(mapper)._pull(*view_, changed);
    if (!changed.empty()) {
      KeySet<E>::setUnion(pending_, changed, pending_);
      net().notify(0);
    }
    return r;
  }
  bool hasPending() const override { return !pending_.empty(); }
  ZTResult applyPending() override {
    ZTResult kept = ZTError::eNoError;
    for (const auto& key : pending_) {
      const ZTResult r = apply(key);
      if (r.isError()) kept = r;
    }
    return kept;
  }
  void markAll() override { KeySet<E>::setUnion(pending_, view_->keys(), pending_); }
  void clearPending() override { pending_.clear(); }
  // One key pending, with a notification.
  void markKey(const typename E::Key& key) {
    pending_.insert(key);
    net().notify(0);
  }
  void reapplyFiltered() {
    KeySet<E>::setUnion(pending_, filteredKeys_, pending_);
    net().notify(0);
  }
  ZTResult apply(const typename E::Key& key);

  void addSource(const std::shared_ptr<ComposedViewInputMapper<E>>& mapper) { BaseViewInput::addSource(mapper); }
  // The first filter makes the filtered view.
  void addFilter(const std::shared_ptr<IViewFilter<E>>& filter) {
    if (!filter) return;
    filters_.push_back(filter);
    if (!filtered_) filtered_ = std::make_shared<ComposedView<E>>();
  }

  const std::shared_ptr<ComposedView<E>>& sourceView() const { return view_; }
  const std::shared_ptr<ComposedView<E>>& visibleView() const { return filtered_ ? filtered_ : view_; }
  const KeySet<E>& pending() const { return pending_; }
  const KeySet<E>& filteredKeys() const { return filteredKeys_; }
  const ViewSource& source() const { return source_; }
  void setPreferred(uint8_t preferred) { source_.preferred = preferred; }

 private:
  ViewSource source_;
  std::shared_ptr<ComposedView<E>> view_;
  std::shared_ptr<ComposedView<E>> filtered_;
  std::vector<std::shared_ptr<IViewFilter<E>>> filters_;
  KeySet<E> pending_;
  KeySet<E> filteredKeys_;  // keys whose element a filter changed or dropped
};

template <class E>
ZTResult ComposedViewInput<E>::apply(const typename E::Key& key) {
  if (!filtered_) return ZTError::eNoError;
  const std::shared_ptr<E> in = view_->find(key);
  if (!in) {
    filtered_->erase(key);
    filteredKeys_.erase(key);
    return ZTError::eNoError;
  }
  std::shared_ptr<E> out = in;
  ZTResult result = ZTError::eNoError;
  for (const auto& filter : filters_) {
    const ZTResult r = filter->filter(out);
    if (r.isError()) result = r;
    if (!out) break;
  }
  if (out == in)
    filteredKeys_.erase(key);
  else
    filteredKeys_.insert(key);
  if (result.isError() && !out) return result;
  const std::shared_ptr<E> existing = filtered_->find(key);
  if (!out) {
    filtered_->erase(key);
  } else if (existing) {
    if (existing != out) *existing = *out;
  } else {
    std::shared_ptr<E> stored = out;
    if (out == in) stored = std::shared_ptr<E>(new (std::nothrow) E(*in));
    if (!stored) return ZTError::eNoMemory;
    const ZTResult inserted = filtered_->insert(stored);
    if (inserted.isError()) return inserted;
  }
  return result;
}

template <class E>
class LocalViewInput : public ComposedViewInput<E> {
 public:
  using ComposedViewInput<E>::ComposedViewInput;
};

template <class E>
class ManagedViewInput : public ComposedViewInput<E> {
 public:
  ManagedViewInput(int32_t participantId, int32_t sourceKind, const std::shared_ptr<ComposedViewInputMapper<E>>& mapper,
                   const std::shared_ptr<IViewFilter<E>>& filter = nullptr)
      : ComposedViewInput<E>(participantId, sourceKind) {
    this->addFilter(filter);
    this->addSource(mapper);
  }
};

}  // namespace comm::session::mcast::dstate
