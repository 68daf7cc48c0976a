// Stack events: control between stacks. A sender builds an event as a local object and passes it
// by reference; a receiver that must keep one clones it. Type numbers are fixed (0 to 9).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTResult.h"

namespace comm::stack {

class IStack;

namespace EventType {
inline constexpr int32_t eStart = 0;
inline constexpr int32_t eNotify = 1;
inline constexpr int32_t eClose = 2;
inline constexpr int32_t eError = 3;
inline constexpr int32_t eAttach = 4;
inline constexpr int32_t eDetach = 5;
inline constexpr int32_t eLayerAdded = 6;
inline constexpr int32_t ePeerInfo = 7;
inline constexpr int32_t eRebind = 8;
inline constexpr int32_t eShutdown = 9;
}  // namespace EventType

class IStackEvent {
 public:
  virtual int32_t type() const = 0;
  virtual ~IStackEvent() = default;
  // A heap copy: 2000, or 2004 without memory.
  virtual ZTResult clone(std::unique_ptr<IStackEvent>& out) const = 0;
};

template <class Derived, int32_t Type>
class StackEventBase : public IStackEvent {
 public:
  int32_t type() const override { return Type; }
  ZTResult clone(std::unique_ptr<IStackEvent>& out) const override {
    out.reset(new (std::nothrow) Derived(static_cast<const Derived&>(*this)));
    return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
  }
};

// Layers start their clocks and timers.
class StartEvent : public StackEventBase<StartEvent, EventType::eStart> {};

// Something is ready to be pulled; the payload is the sender's path (link ids from the root).
class NotifyEvent : public StackEventBase<NotifyEvent, EventType::eNotify> {
 public:
  explicit NotifyEvent(const std::vector<int64_t>* path) : path_(path) {}
  const std::vector<int64_t>* payload() const { return path_; }

 private:
  const std::vector<int64_t>* path_;
};

template <class Derived, int32_t Type>
class CodeEvent : public StackEventBase<Derived, Type> {
 public:
  explicit CodeEvent(int32_t code) : code_(code) {}
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

// Close with this result.
class CloseEvent : public CodeEvent<CloseEvent, EventType::eClose> {
 public:
  using CodeEvent::CodeEvent;
};
// A failure that ends the connection.
class ErrorEvent : public CodeEvent<ErrorEvent, EventType::eError> {
 public:
  using CodeEvent::CodeEvent;
};
class AttachEvent : public StackEventBase<AttachEvent, EventType::eAttach> {};
class DetachEvent : public StackEventBase<DetachEvent, EventType::eDetach> {};

class LayerAddedEvent : public StackEventBase<LayerAddedEvent, EventType::eLayerAdded> {
 public:
  explicit LayerAddedEvent(std::shared_ptr<IStack> layer) : layer_(std::move(layer)) {}
  const std::shared_ptr<IStack>& layer() const { return layer_; }

 private:
  std::shared_ptr<IStack> layer_;
};

// Who the peer is, for a layer above the crypto handler; the record belongs to that handler.
class PeerInfoEvent : public StackEventBase<PeerInfoEvent, EventType::ePeerInfo> {
 public:
  PeerInfoEvent(bool verified, std::shared_ptr<const void> peer) : verified_(verified), peer_(std::move(peer)) {}
  bool verified() const { return verified_; }
  const std::shared_ptr<const void>& peer() const { return peer_; }

 private:
  bool verified_;
  std::shared_ptr<const void> peer_;
};

// The connection's addresses are known or changed; the payload is the new socket key.
class RebindEvent : public StackEventBase<RebindEvent, EventType::eRebind> {
 public:
  explicit RebindEvent(const void* socketKey) : key_(socketKey) {}
  const void* payload() const { return key_; }

 private:
  const void* key_;
};

}  // namespace comm::stack

namespace comm::io::stack {
// Orderly shutdown: flush, then close.
class ShutdownEvent : public comm::stack::StackEventBase<ShutdownEvent, comm::stack::EventType::eShutdown> {};
}  // namespace comm::io::stack
