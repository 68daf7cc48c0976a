// The typed outputs of a view collection. A composed output keeps its own view, composed key by
// key from the inputs' version lists (by its composer, or, without one, only marked as changed),
// and hands its changed keys to its output mappers after every pass. A direct output publishes
// another view (the local input's) as it is. Agent thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "session/dstate/BaseViewOutput.h"
#include "session/dstate/ComposedView.h"
#include "session/dstate/ViewComposer.h"

namespace comm::session::mcast::dstate {

template <class E>
class ComposedViewOutputMapper : public BaseViewOutputMapper {
 public:
  // Publishes the keys of `keys`; keys that `view` lacks were deleted.
  virtual ZTResult _push(const ComposedView<E>& view, const KeySet<E>& keys) = 0;
};

template <class E>
class ComposedViewOutput : public BaseViewOutput {
 public:
  // The id names the collection the output belongs to.
  ComposedViewOutput(int32_t id, std::shared_ptr<ComposedViewComposer<E>> composer)
      : id_(id), view_(std::make_shared<ComposedView<E>>()), keySource_(view_), composer_(std::move(composer)) {}

  ZTResult flush(BaseViewOutputMapper& mapper) override {
    if (changed_.empty()) return ZTError::eNoError;
    return deliver(static_cast<ComposedViewOutputMapper<E>&>(mapper), changed_);
  }
  void markAll() override { KeySet<E>::setUnion(changed_, keySource_->keys(), changed_); }
  void clearChanges() override { changed_.clear(); }
  // The key leaves the key source and is still delivered, so mappers learn of the deletion.
  void remove(const typename E::Key& key) {
    keySource_->erase(key);
    changed_.insert(key);
  }
  ZTResult deliver(ComposedViewOutputMapper<E>& mapper, const KeySet<E>& keys) {
    return mapper._push(*keySource_, keys);
  }
  ZTResult update(const typename E::Key& key, const VersionList<E>& list) {
    if (!composer_) {
      changed_.insert(key);
      return ZTError::eNoError;
    }
    std::shared_ptr<E> current = view_->find(key);
    const bool had = current != nullptr;
    bool changed = false;
    const ZTResult r = composer_->compose(list, current, changed);
    if (r.isError()) return r;
    if (changed && current) {
      if (!had) {
        const ZTResult inserted = view_->insert(current);
        if (inserted.isError()) return inserted;
      }
      changed_.insert(key);
    }
    return ZTError::eNoError;
  }
  void addMapper(const std::shared_ptr<ComposedViewOutputMapper<E>>& mapper) { BaseViewOutput::addMapper(mapper); }

  int32_t id() const { return id_; }
  const std::shared_ptr<ComposedView<E>>& view() const { return view_; }
  const std::shared_ptr<ComposedView<E>>& keySource() const { return keySource_; }
  const KeySet<E>& changed() const { return changed_; }

 protected:
  ComposedViewOutput(int32_t id, std::shared_ptr<ComposedView<E>> source)
      : id_(id), view_(std::make_shared<ComposedView<E>>()), keySource_(std::move(source)) {}
  KeySet<E> changed_;

 private:
  int32_t id_;
  std::shared_ptr<ComposedView<E>> view_;
  std::shared_ptr<ComposedView<E>> keySource_;
  std::shared_ptr<ComposedViewComposer<E>> composer_;
};

template <class E>
class DirectViewOutput : public ComposedViewOutput<E> {
 public:
  DirectViewOutput(int32_t id, std::shared_ptr<ComposedView<E>> source)
      : ComposedViewOutput<E>(id, std::move(source)) {}
  void touch(const typename E::Key& key) { this->changed_.insert(key); }
};

}  // namespace comm::session::mcast::dstate
