// The shape every object that crosses processes has. Plain remotable interfaces carry no ids;
// identified ones are known across the system by (process id, object id) and can hand out a fresh
// component-object pointer to themselves. A local object answers isProxy false and isAlive 1001;
// a proxy answers isProxy true and asks its peer.
#pragma once

#include <cstdint>

#include "processes/rpc/RpcObjectId.h"
#include "pal/objcall/PalUnknown.h"
#include "runtime/core/ZTResult.h"

class IRemotable {
 public:
  virtual ~IRemotable() = default;
  virtual bool isProxy() = 0;
  virtual ZTResult isAlive() = 0;
};

class IIdentifiedRemotable : public IRemotable {
 public:
  virtual int32_t getObjectId() = 0;
  virtual int32_t getProcessId() = 0;
  // A proxy: a new reference (the caller's) to a fresh adapter in the owning process, so that an
  // object handed on never travels as an adapter around a proxy. A local object: null.
  virtual pal::IUnknown* cloneIpcPointer() = 0;
};

// The local side of an identified interface I: its own id from the process-wide counter and this
// process's id.
template <class I>
class CRemotableObject : public I {
 public:
  CRemotableObject();
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  int32_t getObjectId() override { return objectId_; }
  int32_t getProcessId() override;
  pal::IUnknown* cloneIpcPointer() override { return nullptr; }

 private:
  int32_t objectId_;
};


template <class I>
CRemotableObject<I>::CRemotableObject() : objectId_(rpcNewObjectId()) {}

template <class I>
int32_t CRemotableObject<I>::getProcessId() {
  return rpcCurrentProcessId();
}
