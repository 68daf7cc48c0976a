// A loopback stand-in for a multicast session server: it accepts TCP connections on 127.0.0.1,
// answers the connect exchange (join, connect, resume) with codecs of its own (JoinWire.h), and
// then runs the comm core's transport layers over the connection, so that keep-alives flow both
// ways.
//
// Answers: a join gets a new participant id (1000 up), the server time in ms, a link channel of
// 2,000,000,000 up, a session token and a server connection token; a resume gets the server
// connection token again. That token is derived from a secret, the session, the participant and
// the neighbour's nonce. A resume names no link channel: it goes on with the participant's link
// as its join or connect made it (ServerLink.h: link channels, agreement, transport numbering),
// which the stand-in keeps while it runs. A restarted stand-in has lost those, as any server that
// restarts has: it refuses a resume of a participant it never saw with 6009, and the endpoint's
// session ends. Refusals: 6000 for another session, 6009 for a participant that left or that
// the stand-in does not know, 6016 for a
// dismissed one, 6018 once the session ended. The test steers these through a control file of
// lines "leave <pid>", "dismiss <pid>" and "end", read as they are appended; each closes the
// connections concerned, so the endpoint hears the code on its next attempt. "drop <pid>" only
// closes the participant's connections, and the endpoint resumes. An endpoint that
// publishes its clean leave is released the same way.
//
// The user channels of the endpoints are routed by the server's engine between their links
// (ServerLink.h): a root's epochs and packets to every subscribed leaf, a fan-in leaf's to the
// root, a shared channel's among its members.
//
// With a certificate and key, every accepted connection first runs the server side of the project's
// TLS connection (handshake, then version exchange), and the exchange and the transport go over its
// records; a client that does not start with TLS is closed. With the wire front instead
// (WireFront.h), a connection is taken as the comm process's own sessions make it: TLS, the JEDI
// pings, then the io stack's TLS (without a certificate only the pings are peeled).
//
// Once joined, a connection carries the session's replicated state (ServerState.h): the server's
// records and every participant's, merged, with strobes of its clock; the control file may also
// raise a participant's record ("role <pid> <n>", "authority <pid> <n>") and script commands
// ("command <name> <value>").
//
// With the relay option it is no session server but the same poll loop forwarding bytes between
// pairs of connections: the plain-socket baseline of a packet through the stand-in.
//
// One thread, one poll loop; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ServerLink.h"
#include "../common/WireFront.h"
#include "net/tls/CConn.h"
#include "JoinWire.h"

namespace standin {

struct McastOptions {
  uint16_t port = 0;  // 0: any free port
  int32_t serverId = 1;
  int64_t sessionId = 1;
  std::string secret = "stand-in";
  std::string readyFile;    // gets the port once listening
  std::string controlFile;  // lines appended by the test
  std::string certFile;     // with keyFile: TLS on every connection
  std::string keyFile;
  bool wireFront = false;   // the comm process's own front (WireFront.h) instead of the io stack's TLS alone
  // A plain relay for latency baselines: connections are paired in the order they come and each
  // one's bytes are written to its partner as they arrive; no exchange, no session.
  bool relay = false;
  // A second listener without TLS or front, for participants that connect straight (the expert
  // stand-in): -1 none, 0 any free port; plainReadyFile gets its port.
  int32_t plainPort = -1;
  std::string plainReadyFile;
};

class McastStandIn {
 public:
  explicit McastStandIn(McastOptions options);
  ~McastStandIn();
  McastStandIn(const McastStandIn&) = delete;
  McastStandIn& operator=(const McastStandIn&) = delete;

  // Listens and writes the ready file; false when it cannot (or the TLS identity is unusable).
  bool start();
  // One pass of the loop, waiting at most `waitMs` for the sockets.
  void runOnce(int32_t waitMs);
  uint16_t port() const { return port_; }
  // A restarted stand-in starts higher, so that new participants do not meet resumed ones.
  void setFirstParticipant(int32_t first) { nextParticipant_ = first; }

  // What the stand-in answers to a request; exposed for its own tests.
  JoinAnswer answer(const JoinRequest& request);
  ServerState& state() { return *state_; }
  // One control line; exposed for its own tests.
  void control(const std::string& line);

 private:
  struct Connection {
    int32_t socket = -1;
    ZTMemBlock received;  // before the exchange finished
    std::vector<uint8_t> pending;
    ServerLink* link = nullptr;  // the participant's, in links_
    std::shared_ptr<comm::dodiv::tls::CConn> tls;  // null without TLS
    std::unique_ptr<WireFront> front;              // the wire front, when it is on
    int32_t participant = 0;
    int32_t partner = -1;  // relay: the paired connection's socket
    bool closing = false;  // close once pending is sent
  };

  void accept(int32_t listener, bool plain);
  static void writeReady(const std::string& file, uint16_t port);
  void pairForRelay(Connection& connection);
  bool relay(Connection& connection, const uint8_t* data, uint32_t size);
  // False when the connection is to go.
  bool receive(Connection& connection);
  bool exchange(Connection& connection);
  // Plaintext from the peer: the exchange first, then the transport.
  bool consume(Connection& connection, const uint8_t* data, uint32_t size);
  bool receiveTls(Connection& connection, const uint8_t* data, uint32_t size);
  // Plaintext to the peer, through TLS when it runs.
  bool queue(Connection& connection, const uint8_t* data, size_t size);
  bool startTls();
  bool send(Connection& connection);
  void pullTransport(Connection& connection);
  void readControl();
  // The transport and state of a connection that joined; false when they cannot be had.
  bool startLink(Connection& connection, const JoinRequest& request);
  // The participant's link: a new one for a join or connect, the kept one for a resume.
  ServerLink* linkFor(int32_t participant, const JoinRequest& request, ZTResult& result);
  void closeParticipant(int32_t participant);
  void leaveParticipant(int32_t participant);
  std::vector<uint8_t> serverToken(int32_t participant, const std::vector<uint8_t>& nonce) const;

  McastOptions options_;
  std::unique_ptr<ServerState> state_;
  std::shared_ptr<comm::dodiv::tls::CBareConnMgr> tlsMgr_;
  int32_t listener_ = -1;
  int32_t plainListener_ = -1;
  uint16_t port_ = 0;
  std::map<int32_t, std::unique_ptr<Connection>> connections_;
  int32_t nextParticipant_ = 1000;
  std::set<int32_t> left_;
  std::set<int32_t> dismissed_;
  // Every participant's link, kept beyond its connections so that a resume goes on with it.
  std::map<int32_t, std::unique_ptr<ServerLink>> links_;
  bool ended_ = false;
  // Rounds left until an ended session's connections close: the end goes out first.
  int32_t endingRounds_ = 0;
  size_t controlRead_ = 0;
};

}  // namespace standin
