// EngineBinding: what every rpc peer controller does in the routing engine for its neighbour:
// the network peer (the next peer id) and the neighbour's channels 2 to 5, each subscribed by the
// network peer; carries 3 to 5 open at once. Releasing it removes the peer and the four channels.
#pragma once

#include <cstdint>

#include "session/rpc/RpcEngine.h"

namespace comm::session::rpc {

inline constexpr int32_t kServiceChannel = 2;
inline constexpr int32_t kFirstClientChannel = 3;
inline constexpr int32_t kLastClientChannel = 5;

class EngineBinding {
 public:
  EngineBinding(int32_t neighbourId, routing::rpc::RpcEngine& engine, routing::rpc::EngineFactory& factory)
      : neighbourId_(neighbourId), engine_(engine), factory_(factory) {}
  ~EngineBinding() { release(); }
  EngineBinding(const EngineBinding&) = delete;
  EngineBinding& operator=(const EngineBinding&) = delete;

  // The first failure stops it.
  ZTResult init();
  void release();
  int32_t peerId() const { return peerId_; }
  int32_t neighbourId() const { return neighbourId_; }
  routing::rpc::EnginePeer* peer() const;
  std::shared_ptr<routing::rpc::CarryState> carry(int32_t channel) const;
  // Carries 2 to 5 opened or closed.
  void openAll();
  void closeAll();

 private:
  int32_t neighbourId_;
  routing::rpc::RpcEngine& engine_;
  routing::rpc::EngineFactory& factory_;
  int32_t peerId_ = 0;
  bool bound_ = false;
};

}  // namespace comm::session::rpc
