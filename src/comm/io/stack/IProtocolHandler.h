// A protocol handler sits in an io stack between the device stack and the stack above it (the
// crypto handler is one). The io stack keeps its handlers in order, the first added lowest.
#pragma once

#include <memory>

#include "comm/stack/IStack.h"

namespace comm::io::stack {

class IoStack;

class IProtocolHandler : public comm::stack::IStack {
 public:
  // The io stack the handler sits in, asked of its owner; empty while it has no owner.
  virtual std::shared_ptr<IoStack> device() = 0;
  // Nothing the handler holds is still waiting to go out.
  virtual bool isDrained() const = 0;
  // The handler's closing exchange is over (a handler without one is finished at once).
  virtual bool isFinished() const = 0;
};

}  // namespace comm::io::stack
