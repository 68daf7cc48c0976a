// Pieces of the tests that run the SSL connector stage against real peers: an attempt (TCP connect
// and the stage under one deadline), transfers over a secured socket, and the openssl command
// line's server and client on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/sched/JScheduler.h"
#include "net/socket/JSocket.h"
#include "net/stage/JSocketStage.h"
#include "net/stage/JStageSequence.h"
#include "net/tls/JSslConnector.h"
#include "testsupport/TvqTempFolder.h"

namespace tlstest {

// A client manager trusting `trusted`; outside test mode the common name must end in `suffix`.
std::shared_ptr<comm::dodiv::tls::JSslConnectorFactory> clientFactory(const std::string& trusted, bool testMode,
                                                                       const std::string& suffix = std::string());
// A server manager with the certificate and key given.
std::shared_ptr<comm::dodiv::tls::CBareConnMgr> serverManager(const std::string& identity, const std::string& trusted);

// One connection attempt: a TCP connect to 127.0.0.1 and the SSL stage, under one deadline.
class Attempt : public comm::dodiv::JStageSequenceOwner {
 public:
  // Runs to its end: "ok", "failed" (failure() says why) or "timeout". A refused connect (the
  // server not listening yet) is tried again until `refusedRetryMs` passed.
  std::string run(comm::dodiv::tls::JSslConnectorFactory& factory, uint16_t port, const std::string& peerName,
                  int32_t deadlineMs = 10000, int32_t refusedRetryMs = 0);
  const ZTResult& failure() const { return failure_; }
  const std::shared_ptr<comm::dodiv::JSocket>& socket() const { return socket_; }
  const std::shared_ptr<comm::dodiv::tls::JSslConnectorStage>& stage() const { return stage_; }
  comm::dodiv::JScheduler& scheduler() { return scheduler_; }

  void onSequenceSucceeded() override { outcome_ = "ok"; }
  void onSequenceFailed(const ZTResult& result) override {
    outcome_ = "failed";
    failure_ = result;
  }
  void onSequenceTimedOut() override { outcome_ = "timeout"; }

 private:
  std::string once(comm::dodiv::tls::JSslConnectorFactory& factory, uint16_t port, const std::string& peerName,
                   int32_t deadlineMs);

  comm::dodiv::JScheduler scheduler_;
  comm::dodiv::JStageSequence sequence_{this};
  std::shared_ptr<comm::dodiv::JSocket> socket_;
  std::shared_ptr<comm::dodiv::tls::JSslConnectorStage> stage_;
  std::string outcome_;
  ZTResult failure_;
};

// Blocking transfers over a non-blocking socket, bounded by kLongMs.
bool writeAll(comm::dodiv::JSocket& socket, const std::string& data);
// Reads until `count` bytes came; stops early at the end of the stream or a failure, whose code
// goes to `end` (2000 when the count was reached).
std::string readCount(comm::dodiv::JSocket& socket, size_t count, int32_t& end);
// Reads until the stream ends; its last answer goes to `end`.
std::string readToEnd(comm::dodiv::JSocket& socket, int32_t& end);
// The TLS close message of the socket's connection, sent after what the link still holds.
bool sendClose(comm::dodiv::JSocket& socket, comm::dodiv::tls::CBareConn& conn);
// Reads below the TLS link until the peer ends the stream; false when it does not.
bool rawReadToEnd(comm::dodiv::JSocket& socket);
// Runs a server connection's handshake over a connected socket, then puts the TLS link on it.
ZTResult serveHandshake(comm::dodiv::JSocket& socket, const std::shared_ptr<comm::dodiv::tls::CBareConn>& conn);

std::string sha256(const std::string& data);
// `bytes` of text the openssl tools pass through unchanged: hexadecimal lines.
std::string payload(size_t bytes, uint32_t seed);

// The openssl command line's s_server or s_client. What it sends is given at its start; it reads
// no more input, and keeps the connection, until finish().
class OpensslPeer {
 public:
  ~OpensslPeer();
  // s_server with the certificate and key on a free port; `extra` options follow.
  bool startServer(const std::string& cert, const std::string& key, const std::string& input,
                   const std::string& extra = std::string());
  // s_client to 127.0.0.1:port with `extra` options.
  bool startClient(uint16_t port, const std::string& input, const std::string& extra);
  uint16_t port() const { return port_; }
  // s_server could not listen on its port.
  bool clashed() const;
  // Ends its input: the tool then closes the connection.
  void endInput();
  // Ends its input and awaits its end; its exit code.
  int finish();
  std::string output() const { return text("out.bin"); }
  std::string errors() const { return text("err.txt"); }

 private:
  bool start(const std::string& tool, const std::string& input);
  std::string text(const std::string& name) const;

  tvqtest::TempFolder folder_{"tvq-tls-peer"};
  int32_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace tlstest
