// The TLS service of the network layer: a connector factory ("SSL factory") whose connectors are
// connection stages. Each runs a TLS client handshake over the already connected socket of a
// connection attempt and, once it completes, puts a TLS link (a packet filter over the
// connection) on top of the socket's links, so that every later read and write of the
// connection is decrypted and encrypted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/core/DOdivService.h"
#include "net/socket/JSocketPacketFilter.h"
#include "net/stage/JSocketStage.h"
#include "net/tls/CBareConn.h"

namespace comm::dodiv::tls {

// The TLS link's codec: protect and process of one connection.
class JTlsCodec : public PacketCodec {
 public:
  explicit JTlsCodec(std::shared_ptr<CBareConn> conn) : conn_(std::move(conn)) {}
  ZTResult protect(const void* data, uint32_t length, ZTMemWriter& out) override;
  ZTResult process(ZTMemReader& received, ZTMemWriter& out) override;
  const std::shared_ptr<CBareConn>& connection() const { return conn_; }

 private:
  std::shared_ptr<CBareConn> conn_;
};

class JSslConnectorStage : public JSocketStage {
 public:
  static constexpr uint32_t kReceiveBytes = 4096;
  // What one read event takes from the socket at most.
  static constexpr uint32_t kStepBytes = 65536;

  explicit JSslConnectorStage(std::shared_ptr<CBareConn> conn);
  void begin() override;
  void onSocketReady(JSocketMonitorEntry& entry, uint32_t readyFlags) override;
  const std::shared_ptr<CBareConn>& connection() const { return conn_; }

 private:
  // One handshake step over the received bytes; false once the stage has finished.
  bool step(const uint8_t* data, uint32_t count);
  // Sends what the handshake produced, keeping what the socket cannot take now.
  ZTResult send(const ZTMemBlock& block, uint32_t length);
  ZTResult sendPending();
  ZTResult watch();
  void complete();
  void fail(ZTResult result, const char16_t* format);

  std::shared_ptr<CBareConn> conn_;
  std::vector<uint8_t> receive_;
  std::vector<uint8_t> pending_;
};

class JSslConnectorFactory : public DOdivService {
 public:
  explicit JSslConnectorFactory(std::shared_ptr<CBareConnMgr> mgr) : mgr_(std::move(mgr)) {}
  int32_t getId() const override { return ServiceId::eSecureConnectorFactory; }
  // The kind of connector it makes.
  int32_t kind() const { return ServiceId::eSecureConnectorFactory; }
  // A stage for one connection; the server id is kept with the connection. `peerName` (a host
  // name) must then be named by the server's certificate; an address is not matched.
  ZTResult createConnector(const ZTMemBlock& serverId, const std::string& peerName,
                           std::shared_ptr<JSslConnectorStage>& out);
  const std::shared_ptr<CBareConnMgr>& manager() const { return mgr_; }

 private:
  std::shared_ptr<CBareConnMgr> mgr_;
};

class AbstractCertificateLoader;

// Installs the factory over a client connection manager with the trusted certificates of the
// automatic choice, unless the context has the TLS service already.
class JSslServiceInstaller : public JServiceInstaller {
 public:
  JSslServiceInstaller();
  // For tests: the loader to use in place of the one over the machine's settings.
  explicit JSslServiceInstaller(std::shared_ptr<AbstractCertificateLoader> loader) : loader_(std::move(loader)) {}
  ZTResult install(DOdivContext& context) override;

 private:
  std::shared_ptr<AbstractCertificateLoader> loader_;
};

}  // namespace comm::dodiv::tls
