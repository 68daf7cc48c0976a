// Helpers of the crypto handler tests: a small certificate authority made with the openssl
// command line at run time (keys never leave the temporary folder), builders over it, a session
// agent on a manual clock for the handshake time-out, and a pair of handler chains wired to each
// other.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/io/crypto/SSLBuilder.h"
#include "comm/stack/LayerChain.h"
#include "comm/tests/mcapi/TestSessionAgent.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace cryptotest {

// Two authorities, each with a server certificate for 127.0.0.1, localhost and
// server.test.example; only the first is trusted by the builders below.
class TestPki {
 public:
  static const TestPki& instance() {
    static TestPki pki;
    return pki;
  }
  bool ok() const { return ok_; }
  // A file of the folder as text.
  std::string text(const std::string& name) const {
    std::vector<uint8_t> bytes = folder_.read(name);
    return std::string(bytes.begin(), bytes.end());
  }
  std::string caPem;
  std::string serverIdentity;  // certificate and key of the trusted authority's server
  std::string rogueIdentity;   // the same names, issued by the authority nobody trusts
  std::string serverCert;      // paths, for the openssl tools
  std::string serverKey;
  std::string caFile;
  const tvqtest::TempFolder& folder() const { return folder_; }

 private:
  TestPki() : folder_("tvq-crypto") {
    const std::string d = folder_.path();
    std::string ext = "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:server.test.example\n";
    folder_.write("ext.cnf", std::vector<uint8_t>(ext.begin(), ext.end()));
    ok_ = makeAuthority(d, "ca", "Test Root") && makeServer(d, "ca", "server") &&
          makeAuthority(d, "rogue-ca", "Rogue Root") && makeServer(d, "rogue-ca", "rogue");
    caFile = d + "/ca.pem";
    serverCert = d + "/server.pem";
    serverKey = d + "/server.key";
    caPem = text("ca.pem");
    serverIdentity = text("server.pem") + text("server.key");
    rogueIdentity = text("rogue.pem") + text("rogue.key");
  }
  static bool makeAuthority(const std::string& d, const std::string& name, const std::string& cn) {
    return tvqtest::shellRun(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " + d + "/" + name +
        ".key -out " + d + "/" + name + ".pem -subj '/CN=" + cn +
        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign 2>/dev/null");
  }
  static bool makeServer(const std::string& d, const std::string& ca, const std::string& name) {
    return tvqtest::shellRun("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/" +
                             name + ".key -out " + d + "/" + name +
                             ".csr -subj '/CN=server.test.example' 2>/dev/null") &&
           tvqtest::shellRun("openssl x509 -req -days 2 -set_serial 7 -in " + d + "/" + name + ".csr -CA " + d + "/" +
                             ca + ".pem -CAkey " + d + "/" + ca + ".key -extfile " + d + "/ext.cnf -out " + d + "/" +
                             name + ".pem 2>/dev/null");
  }
  tvqtest::TempFolder folder_;
  bool ok_ = false;
};

using TestAgent = commtest::TestSessionAgent;

// One side: its records, its builder, and its handler linked under an endpoint, with an owner
// that records the events the handler raises.
struct Side {
  Side(int32_t role, comm::AdjustedTime* clock, const std::string& identity = TestPki::instance().serverIdentity) {
    input.config = std::make_shared<comm::io::CryptoConfig>();
    input.stats = std::make_shared<comm::io::CryptoStats>();
    input.config->trustedCertificates = TestPki::instance().caPem;
    input.config->testCertificates = true;
    if (role != comm::io::crypto::kClientRole) input.config->serverIdentity = identity;
    this->role = role;
    this->clock = clock;
  }
  ZTResult build(const ZTString& peerName = ZTString()) {
    builder = std::make_unique<comm::io::crypto::SSLBuilder>(role, input, nullptr, nullptr, clock);
    ZTResult result = builder->init();
    if (result.isError()) return result;
    result = builder->createHandler(peerName, handler);
    if (result.isError()) return result;
    chain.add(handler);
    chain.add(top);
    return ZTError::eNoError;
  }
  comm::stack::PacketList pull() {
    comm::stack::PacketList out;
    chain.pull(out);
    return out;
  }
  std::string received() const {
    std::string all;
    for (const auto& p : top->received) {
      commtest::Bytes b = commtest::payloadOf(*p);
      all.append(b.begin(), b.end());
    }
    return all;
  }
  void send(const std::string& text) { top->send(commtest::Bytes(text.begin(), text.end())); }
  int32_t state() const { return handler ? handler->handshakeState() : -1; }

  int32_t role;
  comm::AdjustedTime* clock;
  comm::io::SSLBuilderInput input;
  std::unique_ptr<comm::io::crypto::SSLBuilder> builder;
  std::shared_ptr<comm::io::crypto::CryptoHandler> handler;
  commtest::RecordingOwner owner;
  comm::stack::LayerChain chain{&owner};
  std::shared_ptr<commtest::EndpointStack> top = std::make_shared<commtest::EndpointStack>();
};

// Moves what each side hands down to the other until neither has anything; answers the rounds.
inline int pump(Side& a, Side& b, int maxRounds = 20) {
  for (int round = 0; round < maxRounds; ++round) {
    comm::stack::PacketList fromA = a.pull();
    comm::stack::PacketList fromB = b.pull();
    if (fromA.empty() && fromB.empty()) return round;
    if (!fromA.empty()) b.chain.push(fromA);
    if (!fromB.empty()) a.chain.push(fromB);
  }
  return maxRounds;
}

}  // namespace cryptotest
