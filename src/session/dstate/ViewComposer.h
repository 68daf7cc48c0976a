// Composers decide, key by key, how the elements that several inputs hold for one key become the
// one composed element. The version list holds, per input in registration order, the element
// the input's visible view holds for the key (null when it holds none).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "session/dstate/ViewInputs.h"

namespace comm::session::mcast::dstate {

template <class E>
struct VersionEntry {
  const ComposedViewInput<E>* input = nullptr;
  std::shared_ptr<E> element;
};

template <class E>
using VersionList = std::vector<VersionEntry<E>>;

class BaseViewComposer {
 public:
  // While `avoidPreferred` is set, a result is never built from a best entry of the tied input.
  explicit BaseViewComposer(bool avoidPreferred) : avoidPreferred_(avoidPreferred) {}
  virtual ~BaseViewComposer() = default;

  // Whether the candidate beats the current best: an input without the preference flag wins,
  // then the lower source participant id; at equal ids the current best stays.
  static bool beats(const ViewSource& candidate, const ViewSource& best) {
    if (candidate.preferred != best.preferred) return candidate.preferred == 0;
    return candidate.participantId < best.participantId;
  }
  bool avoidPreferred() const { return avoidPreferred_; }

 protected:
  // Whether composing from this best entry must stop (none, or the tied input while avoided).
  bool skipBest(const ViewSource* best) const { return !best || (avoidPreferred_ && best->preferred != 0); }

 private:
  bool avoidPreferred_;
};

template <class E>
class ComposedViewComposer : public BaseViewComposer {
 public:
  using BaseViewComposer::BaseViewComposer;
  // `current` may be replaced (or made); `changed` tells the output to publish the key.
  virtual ZTResult compose(const VersionList<E>& list, std::shared_ptr<E>& current, bool& changed) = 0;

 protected:
  // The index of the best entry with an element, or list.size().
  static size_t bestEntry(const VersionList<E>& list) {
    size_t best = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i].element) continue;
      if (best == list.size() || beats(list[i].input->source(), list[best].input->source())) best = i;
    }
    return best;
  }
};

}  // namespace comm::session::mcast::dstate
