// A binding made for the tests, of the size every binding has: an identified interface whose
// operations pass logging objects in both directions, and its implementation.
#pragma once

#include <memory>
#include <mutex>

#include "ipc/core/IpcBinding.h"
#include "ipc/core/LoggingIpc.h"
#include "ipc/core/tests/IpcFakes.h"

namespace ipctest {

// Sets up a complete test binding: a relay interface, the traits that describe it to the binding
// templates, a proxy for the calling process and an implementation for the serving one. A method
// called on the proxy goes out under its position in kOps and ends in the method of the same name
// on the implementation. The implementation shares one target under a mutex and owns one logging
// object. The marshaler and the factories are registered by namespace-scope constants, so
// including the header is enough.
class IRelay : public IIdentifiedRemotable {
 public:
  // Replaces whatever was kept before. A null target clears it, after which logThroughKept answers
  // eNotFound.
  virtual ZTResult keep(const std::shared_ptr<ILogging>& target) = 0;
  // Answers eNoError even when nothing is kept, so the caller has to test the pointer.
  virtual ZTResult kept(std::shared_ptr<ILogging>& target) = 0;
  // Calls the kept target's log with the text and answers its result.
  virtual ZTResult logThroughKept(const ZTString& text) = 0;
  // The relay's own logging object, the same one each time.
  virtual ZTResult own(std::shared_ptr<ILogging>& logging) = 0;
  // A listener registration that keeps nothing itself: its adapter keeps the listener's proxy.
  virtual ZTResult subscribe(const std::shared_ptr<ILogging>& listener) = 0;
  virtual ZTResult unsubscribe(const std::shared_ptr<ILogging>& listener) = 0;
};

struct RelayIpc {
  using Interface = IRelay;
  static constexpr const char16_t* kName = u"IRelay";
  static constexpr const char* kComName = "IRelayIpcAdapter";
  // {3C7E0AE0-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0AE0, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  // {3C7E0AE1-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kInterfaceId = {0x3C7E0AE1, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  // The position in this tuple is the number the proxy passes to call<N>: keep is 0, unsubscribe
  // is 5. Entries and proxy must change together. keep, subscribe and unsubscribe take the same
  // argument type, so a mix-up among them could still compile and reach the wrong operation.
  static constexpr auto kOps = std::make_tuple(ipcOp<&IRelay::keep>(u"keep"), ipcOp<&IRelay::kept>(u"kept"),
                                               ipcOp<&IRelay::logThroughKept>(u"logThroughKept"),
                                               ipcOp<&IRelay::own>(u"own"),
                                               ipcOp<&IRelay::subscribe>(u"subscribe", IpcKeep::eRetain),
                                               ipcOp<&IRelay::unsubscribe>(u"unsubscribe", IpcKeep::eRelease));
};

class CRelayIpcProxy final : public CIpcProxy<RelayIpc> {
 public:
  ZTResult keep(const std::shared_ptr<ILogging>& target) override { return call<0>(target); }
  ZTResult kept(std::shared_ptr<ILogging>& target) override { return call<1>(target); }
  ZTResult logThroughKept(const ZTString& text) override { return call<2>(text); }
  ZTResult own(std::shared_ptr<ILogging>& logging) override { return call<3>(logging); }
  ZTResult subscribe(const std::shared_ptr<ILogging>& listener) override { return call<4>(listener); }
  ZTResult unsubscribe(const std::shared_ptr<ILogging>& listener) override { return call<5>(listener); }
};

// Being inline, each constant is one object per program however many sources include the header,
// so its initializer runs once.
inline const bool gRelayIpcMarshaler = ipcMarshalerFlag<RelayIpc>();
inline const RpcFactoryRegistration gRelayIpcFactories = ipcRegisterFactories<RelayIpc, CRelayIpcProxy>(u"Relay");

class FakeRelay : public CRemotableObject<IRelay> {
 public:
  ZTResult keep(const std::shared_ptr<ILogging>& target) override {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = target;
    return ZTError::eNoError;
  }
  ZTResult kept(std::shared_ptr<ILogging>& target) override {
    std::lock_guard<std::mutex> lock(mutex_);
    target = target_;
    return ZTError::eNoError;
  }
  ZTResult logThroughKept(const ZTString& text) override {
    std::shared_ptr<ILogging> target;
    // Copies the pointer through kept, which drops the lock before the call goes out. The target
    // may be a proxy to another process, and holding mutex_ meanwhile would block every keep and
    // kept.
    kept(target);
    if (!target) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    return target->log(1, u"t", u"relay", u"c", text, 0);
  }
  ZTResult own(std::shared_ptr<ILogging>& logging) override {
    logging = own_;
    return ZTError::eNoError;
  }
  ZTResult subscribe(const std::shared_ptr<ILogging>&) override { return ZTError::eNoError; }
  ZTResult unsubscribe(const std::shared_ptr<ILogging>&) override { return ZTError::eNoError; }

 private:
  std::mutex mutex_;
  std::shared_ptr<ILogging> target_;
  // Made once with the relay, so that clients can check that repeated calls to own give one and
  // the same proxy.
  std::shared_ptr<ILogging> own_ = std::make_shared<FakeLogging>();
};

}  // namespace ipctest
