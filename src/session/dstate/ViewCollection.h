// ComposedViewCollection: composes, key by key, what all its inputs hold into its outputs. The
// typed inputs and outputs are kept beside the engine's registrations, in the same order.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "session/dstate/BaseViewCollection.h"
#include "session/dstate/ViewInputs.h"
#include "session/dstate/ViewOutputs.h"

namespace comm::session::mcast::dstate {

// The typed lists must change only together with the base registrations, which is why each add and
// remove updates both. Rendering reads the inputs' pending keys but does not clear them here.
template <class E>
class ComposedViewCollection : public BaseViewCollection {
 public:
  // Moves an input already in to the end and marks all its keys pending.
  void addInput(const std::shared_ptr<ComposedViewInput<E>>& input) {
    if (!input) return;
    // Position matters: composers keep the earlier entry when preference and participant id tie,
    // so adding an input again can cost it such a tie.
    eraseFrom(typedInputs_, *input);
    typedInputs_.push_back(input);
    BaseViewCollection::addInput(input);
  }
  void removeInput(const ComposedViewInput<E>& input) {
    eraseFrom(typedInputs_, input);
    BaseViewCollection::removeInput(input);
  }
  void addOutput(const std::shared_ptr<ComposedViewOutput<E>>& output) {
    if (!output) return;
    eraseFrom(typedOutputs_, *output);
    typedOutputs_.push_back(output);
    BaseViewCollection::addOutput(output);
  }
  void removeOutput(const ComposedViewOutput<E>& output) {
    eraseFrom(typedOutputs_, output);
    BaseViewCollection::removeOutput(output);
  }

  ZTResult render() override {
    if (typedInputs_.empty() || typedOutputs_.empty()) return ZTError::eNoError;
    KeySet<E> keys;
    // A key pending in several inputs is composed once: {1, 2} and {2, 3} give 1, 2 and 3.
    for (const auto& input : typedInputs_) KeySet<E>::setUnion(keys, input->pending(), keys);
    ZTResult kept = ZTError::eNoError;
    for (const auto& key : keys) {
      const ZTResult r = compose(key);
      // A failed key does not stop the rest; the last error is the one returned.
      if (r.isError()) kept = r;
    }
    return kept;
  }
  ZTResult compose(const typename E::Key& key) {
    VersionList<E> list;
    list.reserve(typedInputs_.size());
    // Every input gets an entry, even with a null element, so list positions match typedInputs_. A
    // filtered input shows a changed key only after its applyPending has run, so that must come
    // before this. The entry's input pointer is not owning and must not outlive the input.
    for (const auto& input : typedInputs_) list.push_back({input.get(), input->visibleView()->find(key)});
    ZTResult kept = ZTError::eNoError;
    for (const auto& output : typedOutputs_) {
      // All outputs receive the same list, and one failing does not keep the key from the others.
      const ZTResult r = output->update(key, list);
      if (r.isError()) kept = r;
    }
    return kept;
  }

  const std::vector<std::shared_ptr<ComposedViewInput<E>>>& typedInputs() const { return typedInputs_; }
  const std::vector<std::shared_ptr<ComposedViewOutput<E>>>& typedOutputs() const { return typedOutputs_; }

 private:
  template <class T>
  static void eraseFrom(std::vector<std::shared_ptr<T>>& list, const T& item) {
    // Matches by address, not by value, and keeps the remaining entries in order; an absent item
    // changes nothing.
    list.erase(std::remove_if(list.begin(), list.end(), [&item](const auto& e) { return e.get() == &item; }),
               list.end());
  }

  std::vector<std::shared_ptr<ComposedViewInput<E>>> typedInputs_;
  std::vector<std::shared_ptr<ComposedViewOutput<E>>> typedOutputs_;
};

}  // namespace comm::session::mcast::dstate
