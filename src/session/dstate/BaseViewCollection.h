// A view collection as the processing engine sees it: inputs it composes and outputs it fills.
// Its net is what its inputs reach it through and what it reaches the engine through. An input
// may be registered with several collections; collections, inputs and outputs are shared.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"
#include "session/dstate/BaseViewInput.h"
#include "session/dstate/BaseViewOutput.h"
#include "session/dstate/NotifyRegistry.h"
#include "session/dstate/UniqueShareList.h"
#include "session/base/NotifyNet.h"

namespace comm::session::mcast::dstate {

class BaseViewCollection {
 public:
  BaseViewCollection() : inputs_(net_, [](BaseViewInput& input) { input.changed(); }) {}
  BaseViewCollection(const BaseViewCollection&) = delete;
  BaseViewCollection& operator=(const BaseViewCollection&) = delete;
  virtual ~BaseViewCollection() = default;

  // Composes the inputs' pending keys into the outputs; 2000 or the last failure.
  virtual ZTResult render() = 0;

  // A null input is ignored; a new one runs its changed step, so all its keys are composed.
  void addInput(const std::shared_ptr<BaseViewInput>& input) { inputs_.add(input); }
  void removeInput(const BaseViewInput& input) { inputs_.remove(input); }
  // A null output is ignored; a new one makes every input run its changed step.
  void addOutput(const std::shared_ptr<BaseViewOutput>& output) {
    if (outputs_.append(output)) touchAll();
  }
  void removeOutput(const BaseViewOutput& output) { outputs_.erase(output); }
  void touchAll() {
    for (const auto& entry : inputs_.entries()) entry.item->changed();
  }

  const NotifyRegistry<BaseViewInput>& inputs() const { return inputs_; }
  const UniqueShareList<BaseViewOutput>& outputs() const { return outputs_; }
  notify::NotifyNet<int64_t>& net() { return net_; }

 private:
  notify::NotifyNet<int64_t> net_;
  NotifyRegistry<BaseViewInput> inputs_;
  UniqueShareList<BaseViewOutput> outputs_;
};

}  // namespace comm::session::mcast::dstate
