// SessionContextBase: the empty base of the customer UI's session contexts. Every question
// answers false here; a context overrides what it supports.
#pragma once

#include <cstdint>

namespace uilib {

class SessionContextBase {
 public:
  virtual ~SessionContextBase() = default;
  virtual bool hasCapability(int32_t capability) const {
    (void)capability;
    return false;
  }
  // Whether input (chat lines, files) may be sent in the session now.
  virtual bool isReady() const { return false; }
  virtual bool isConnected() const { return false; }
  virtual bool isViewing() const { return false; }
  virtual bool isControlling() const { return false; }
};

}  // namespace uilib
