// A loopback stand-in for the service's gateway server: it accepts TCP connections on 127.0.0.1,
// reads the rpc connect request (version 14, after the join signature) with the session layer's
// codec and answers it, then runs the gateway's end of the rpc transport (GatewayChain) over the
// connection and answers the requests of channels 3 to 5 on the channel they came on with the
// scripted services (GatewayHandlers.h).
//
// A first connect (kind 1) gets a new server connection name and a token derived from a secret
// and that name; a reconnect (kind 2) is taken when its token is the one the name gives, so a
// restarted stand-in (same secret) takes back what its predecessor handed out. A wrong token is
// answered 2022 and the connection closed. A connection whose peer stops answering (the
// keep-alive's time-out) or whose bytes do not read is closed.
//
// Before the exchange a connection may carry what the comm process's own connections put in
// front of it: TLS, JEDI pings and a second TLS layer (WireFront.h); with --cert and --key the
// stand-in takes them off.
//
// One thread, one poll loop; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GatewayChain.h"
#include "GatewayHandlers.h"
#include "../common/WireFront.h"
#include "runtime/core/ZTMemBlock.h"
#include "session/mcast/ConnectRequest.h"

namespace standin {

struct GatewayOptions {
  uint16_t port = 0;  // 0: any free port
  int32_t serverId = 1;
  std::string secret = "stand-in";
  std::string readyFile;                      // gets the port once listening
  std::string recordFile;                     // gets one line per log batch and statistics row
  std::vector<uint32_t> authors{1, 2, 3, 4};  // the client neighbour ids whose channels are served
  std::string certFile;                       // with keyFile: the TLS identity (WireFront.h)
  std::string keyFile;
  GatewayScript script;
};

class GatewayStandIn {
 public:
  explicit GatewayStandIn(GatewayOptions options);
  ~GatewayStandIn();
  GatewayStandIn(const GatewayStandIn&) = delete;
  GatewayStandIn& operator=(const GatewayStandIn&) = delete;

  // Listens and writes the ready file; false when it cannot.
  bool start();
  // One pass of the loop, waiting at most `waitMs` for the sockets.
  void runOnce(int32_t waitMs);
  uint16_t port() const { return port_; }
  // The server's own request to the clients: `procedure` of `service` with `params`, sent on the
  // service channel (2) of every neighbour that has sent requests on a connection, as the presence service
  // pushes a request to the computer bound to it; the clients' answers are recorded. How many
  // channels it went to.
  size_t pushRequest(const ZTString& service, const ZTString& procedure, const ZTContainer& params);

  // The answer to a connect request; exposed for the stand-in's own tests.
  comm::session::rpc::ConnectResponse answer(const comm::session::rpc::ConnectProperties& request);

 private:
  struct Connection {
    int32_t socket = -1;
    ZTMemBlock received;  // before the exchange finished
    std::unique_ptr<WireFront> front;
    std::vector<uint8_t> pending;  // on the wire
    std::unique_ptr<GatewayChain> chain;
    std::string name;      // the server connection name it was given or took back
    bool closing = false;  // close once pending is sent
    uint8_t rpcVersion = 3;  // of the last request the client sent, which its own requests take
    std::set<uint32_t> speaking;  // the neighbours that sent requests: the ones the client has
  };

  void accept();
  bool receive(Connection& connection);
  bool exchange(Connection& connection);
  bool consume(Connection& connection, const uint8_t* data, uint32_t size);
  void serve(Connection& connection);
  bool send(Connection& connection);
  // Plaintext of the exchange or the chain, through the connection's front.
  bool queue(Connection& connection, const uint8_t* data, size_t size);
  bool startTls();
  ZTMemBlock token(const ZTString& connectionName) const;
  void record(const std::string& line) const;

  GatewayOptions options_;
  GatewayHandlers handlers_;
  std::shared_ptr<comm::dodiv::tls::CBareConnMgr> tls_;
  int32_t listener_ = -1;
  uint16_t port_ = 0;
  std::map<int32_t, std::unique_ptr<Connection>> connections_;
  int32_t nextConnection_ = 1;
  int32_t nextPushId_ = 1;
};

}  // namespace standin
