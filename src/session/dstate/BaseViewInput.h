// The input side of a view collection as the processing engine sees it: an input and the input
// mappers (its sources) that fill it. The element-typed inputs and mappers derive from these;
// the engine drives only what is declared here.
//
// An input's changed step marks all its keys pending and notifies its net, which reaches the
// collections it is registered with and, through them, the engine. Sources are registered
// through the typed input only, so an input's pull() is only ever handed sources of its own
// element type.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"
#include "session/dstate/NotifyRegistry.h"
#include "session/base/NotifyNet.h"

namespace comm::session::mcast::dstate {

class BaseViewInputMapper {
 public:
  BaseViewInputMapper() = default;
  BaseViewInputMapper(const BaseViewInputMapper&) = delete;
  BaseViewInputMapper& operator=(const BaseViewInputMapper&) = delete;
  virtual ~BaseViewInputMapper() = default;
  // After every pass: the mapper may pull again in the next one.
  virtual void rearm() = 0;
  notify::NotifyNet<int64_t>& net() { return net_; }

 private:
  notify::NotifyNet<int64_t> net_;
};

class BaseViewInput {
 public:
  BaseViewInput() : sources_(net_, [this](BaseViewInputMapper&) { changed(); }) {}
  BaseViewInput(const BaseViewInput&) = delete;
  BaseViewInput& operator=(const BaseViewInput&) = delete;
  virtual ~BaseViewInput() = default;

  // Fills the input from one of its sources; 2000 or the source's failure.
  virtual ZTResult pull(BaseViewInputMapper& source) = 0;
  virtual bool hasPending() const = 0;
  // Takes in the pending keys; 2000 or the last failure.
  virtual ZTResult applyPending() = 0;
  virtual void markAll() = 0;
  virtual void clearPending() = 0;

  void changed() {
    markAll();
    net_.notify(0);
  }
  void removeSource(const BaseViewInputMapper& source) { sources_.remove(source); }
  const NotifyRegistry<BaseViewInputMapper>& sources() const { return sources_; }
  notify::NotifyNet<int64_t>& net() { return net_; }

 protected:
  // The input then runs its changed step.
  void addSource(const std::shared_ptr<BaseViewInputMapper>& source) { sources_.add(source); }

 private:
  notify::NotifyNet<int64_t> net_;
  NotifyRegistry<BaseViewInputMapper> sources_;
};

}  // namespace comm::session::mcast::dstate
