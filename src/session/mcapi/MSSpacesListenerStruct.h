// MSSpacesListenerStruct: the delivery queue of one shared-space listener, shared by all the
// registrations of that listener (space and objects) and counted by them. Callbacks run on the
// queue's own thread strictly in queue order.
#pragma once

#include <cstdint>
#include <memory>

#include "session/mcapi/IMSharedObjListener.h"
#include "session/mcapi/MListenerStruct.h"

class MSharedObjLeaf;

namespace MSharedObjCallbackKind {
inline constexpr int32_t eChanged = 0;
inline constexpr int32_t eCreated = 1;
inline constexpr int32_t eDestroyed = 2;
}  // namespace MSharedObjCallbackKind

class MSSpacesListenerStruct : public comm::mcapi::MListenerStruct {
 public:
  MSSpacesListenerStruct(const ZTString& name, const std::shared_ptr<IMSharedObjListener>& listener);
  ~MSSpacesListenerStruct() override { stopWorker(); }

  // The object is shared, never changed after it was stored; each delivery hands out a copy.
  ZTResult queueCallback(int32_t kind, const std::shared_ptr<const MSharedObjLeaf>& object);
  ZTResult deliverCallback(int32_t kind, const std::shared_ptr<const MSharedObjLeaf>& object);

  // Registrations that share the queue.
  int32_t useCount = 0;

 private:
  std::weak_ptr<IMSharedObjListener> listener_;
};
