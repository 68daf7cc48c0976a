// What a join handler needs of an rpc endpoint session found in the session table: its
// neighbour manager, which takes the outcome of a connect exchange.
#pragma once

#include <cstdint>

#include "session/mcast/ConnectRequest.h"
#include "session/service/IServiceFactory.h"

namespace comm::session::rpc {

class INeighbourConnectSink {
 public:
  virtual ~INeighbourConnectSink() = default;
  virtual ZTResult handleConnect(int32_t peerNumber, const ConnectProperties& request,
                                 const ConnectResponse& response) = 0;
};

class IEPSession : public IBaseSession {
 public:
  using Request = ConnectProperties;
  using Response = ConnectResponse;
  using NeighbourMgr = INeighbourConnectSink;
  virtual INeighbourConnectSink* neighbourMgr() = 0;
};

}  // namespace comm::session::rpc
