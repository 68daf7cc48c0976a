// IMSharedObjListener: what a plug-in implements to hear a shared space, as a space listener (every
// object of every participant) or as the listener of one object. Called only on the listener's own
// delivery thread, never under the space's lock; results are ignored.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTString.h"
#include "session/mcapi/IMSessionListener.h"

class MSharedObjLeaf;

class IMSharedObjListener : public comm::mcapi::IMListener {
 public:
  // A new state of an object, also its first one. The object is the listener's own copy.
  virtual ZTResult createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& object) = 0;
  // The object (owner, name) was removed.
  virtual ZTResult destroyMSharedObjEvent(int32_t owner, const ZTString& name) = 0;
};
