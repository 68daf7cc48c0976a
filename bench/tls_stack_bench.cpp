// Bytes per second through two io stacks over one TLS-secured loopback connection, both
// directions at once, driven by the io schedule on one thread, against raw OpenSSL on the same
// thread: SSL_write of 16 KiB blocks and SSL_read into 8 KiB (the device stack's read block) on
// both ends of a non-blocking loopback connection, the SSL objects over socket BIOs, once with
// OpenSSL's defaults and once reading ahead (as much as its buffer holds per read, as the TLS
// link does; the faster of the two, against which the target is judged).
//
// The secured path is the system's own: the client socket is secured by the SSL connector stage
// on a scheduler, the server socket by a server connection whose handshake is driven here; each
// then carries its TLS link (a packet filter with the connection's codec) below the io stack, as
// io_stack_bench's plain sockets do. The baseline is pinned to the protocol version and cipher
// suite the secured path negotiated (read from the server's hello), and the run prints both.
// The certificates (an EC P-256 authority and a server certificate for 127.0.0.1) are made in
// memory at start and never written anywhere. Each iteration moves 32 MiB each way (--mib=N);
// the handshakes are outside the timing. The program prints the rates and the ratios io / OpenSSL
// from the fastest repetitions.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <map>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/tests/io/IoPipe.h"
#include "net/sched/JScheduler.h"
#include "net/socket/JSocket.h"
#include "net/socket/JSocketPacketFilter.h"
#include "net/tls/CBareConn.h"
#include "net/tls/JSslConnector.h"
#include "pal/net/PalSocket.h"
#include "FastestRuns.h"

using namespace comm::dodiv;
using namespace comm::dodiv::tls;

namespace {

constexpr uint32_t kBlock = 16384;
constexpr uint32_t kReadBlock = comm::io::stack::DeviceStack::kReadBlock;
constexpr int kRepetitions = 5;
constexpr int kHandshakeSeconds = 10;
constexpr int kTransferSeconds = 60;
constexpr double kTarget = 0.8;
uint64_t gEachWay = 32u << 20;

// ---- the throwaway authority and server certificate ----

struct Pki {
  EVP_PKEY* caKey = nullptr;
  X509* ca = nullptr;
  EVP_PKEY* serverKey = nullptr;
  X509* server = nullptr;
  std::string caPem;
  std::string identityPem;  // the server's certificate and key
  ~Pki() {
    X509_free(server);
    EVP_PKEY_free(serverKey);
    X509_free(ca);
    EVP_PKEY_free(caKey);
  }
  bool make();
};

struct Extension {
  int nid;
  const char* value;
};

// A certificate for `key` named `cn`, signed by the issuer (itself when there is none).
X509* makeCertificate(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuerKey,
                      const std::vector<Extension>& extensions) {
  X509* cert = X509_new();
  if (!cert) return nullptr;
  X509_set_version(cert, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  bool ok = true;
  for (const Extension& e : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, e.nid, e.value);
    ok = ok && ext && X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
  }
  if (!ok || X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) <= 0) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

template <class Write>
std::string pemOf(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string text;
  if (bio && write(bio) == 1) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    if (n > 0) text.assign(data, static_cast<size_t>(n));
  }
  BIO_free(bio);
  return text;
}

bool Pki::make() {
  caKey = EVP_EC_gen("P-256");
  serverKey = EVP_EC_gen("P-256");
  if (!caKey || !serverKey) return false;
  ca = makeCertificate(caKey, "Bench Root", 1, nullptr, nullptr,
                       {{NID_basic_constraints, "critical,CA:TRUE"},
                        {NID_key_usage, "critical,keyCertSign,cRLSign"},
                        {NID_subject_key_identifier, "hash"}});
  if (!ca) return false;
  server = makeCertificate(serverKey, "bench.server", 2, ca, caKey,
                           {{NID_basic_constraints, "CA:FALSE"},
                            {NID_subject_alt_name, "IP:127.0.0.1"},
                            {NID_ext_key_usage, "serverAuth"},
                            {NID_authority_key_identifier, "keyid"}});
  if (!server) return false;
  caPem = pemOf([this](BIO* b) { return PEM_write_bio_X509(b, ca); });
  identityPem = pemOf([this](BIO* b) { return PEM_write_bio_X509(b, server); }) +
                pemOf([this](BIO* b) { return PEM_write_bio_PrivateKey(b, serverKey, nullptr, nullptr, 0, nullptr,
                                                                       nullptr); });
  return !caPem.empty() && !identityPem.empty();
}

// ---- what the secured path negotiated ----

// The protocol version and cipher suite of a server's first flight (its hello comes first, in the
// clear); false when it does not start with one.
bool readServerHello(const uint8_t* p, size_t n, uint16_t& version, uint16_t& suite) {
  auto u16 = [p](size_t at) { return static_cast<uint16_t>(p[at] << 8 | p[at + 1]); };
  // Record header (5), handshake header (4), version (2), random (32), session id.
  if (n < 44 || p[0] != 0x16 || p[5] != 0x02) return false;
  size_t at = 43;
  at += 1 + p[at];
  if (at + 5 > n) return false;
  version = u16(9);
  suite = u16(at);
  at += 3;  // the suite and the compression method
  const size_t end = at + 2 + u16(at);
  for (at += 2; at + 4 <= end && end <= n; at += 4 + u16(at + 2))
    if (u16(at) == 0x002b && at + 6 <= end) version = u16(at + 4);  // supported_versions
  return true;
}

struct Negotiated {
  uint16_t version = 0;
  uint16_t suite = 0;
};

std::string cipherName(SSL_CTX* ctx, uint16_t suite) {
  SSL* ssl = SSL_new(ctx);
  const unsigned char bytes[2] = {static_cast<unsigned char>(suite >> 8), static_cast<unsigned char>(suite)};
  const SSL_CIPHER* cipher = ssl ? SSL_CIPHER_find(ssl, bytes) : nullptr;
  std::string name = cipher ? SSL_CIPHER_get_name(cipher) : "?";
  SSL_free(ssl);
  return name;
}

const char* versionName(uint16_t version) {
  switch (version) {
    case TLS1_3_VERSION: return "TLSv1.3";
    case TLS1_2_VERSION: return "TLSv1.2";
    default: return "?";
  }
}

// ---- the secured path: the connector stage on the client, a driven server connection ----

struct Managers {
  std::shared_ptr<CBareConnMgr> client;
  std::shared_ptr<CBareConnMgr> server;
  ZTResult make(const Pki& pki) {
    TlsSettings settings;
    settings.trustedPem = pki.caPem;
    settings.testMode = true;
    settings.sessionIdContext.assign("B", 1);
    ZTResult result = CBareConnMgr::create(ConnMode::eClient, settings, client);
    if (result.isError()) return result;
    settings.identityPem = pki.identityPem;
    return CBareConnMgr::create(ConnMode::eServer, settings, server);
  }
};

struct StageReports : JStageListener {
  bool succeeded = false;
  bool failed = false;
  void onStageSucceeded() override { succeeded = true; }
  void onStageFailed(ZTResult) override { failed = true; }
  void onStageTimedOut() override { failed = true; }
};

// The server's side of the handshake over its non-blocking socket, one step per call.
class ServerHandshake {
 public:
  ServerHandshake(std::shared_ptr<JSocket> socket, std::shared_ptr<CBareConn> conn)
      : socket_(std::move(socket)), conn_(std::move(conn)) {}
  // What arrived goes into the handshake, what it answers goes out; false on failure. Once the
  // handshake is done nothing more is read here: it is the TLS link's.
  bool step() {
    uint32_t got = 0;
    if (conn_->state() == CBareConn::eHandshake) {
      ZTResult read = socket_->read(in_.data(), static_cast<uint32_t>(in_.size()), got);
      if (read.isError() && read.getCode() != ZTError::eTimeout) return false;
    }
    if (got > 0) {
      ZTMemBlock block(in_.data(), got);
      ZTMemReader in(&block);
      ZTMemBlock out;
      ZTMemWriter writer(&out);
      ZTResult result = conn_->handshake(in, writer);
      if (result.isError() && result.getCode() != ZTError::eIncomplete) return false;
      if (pending_.empty() && !hello_)
        hello_ = readServerHello(out.data(), writer.position(), negotiated.version, negotiated.suite);
      pending_.insert(pending_.end(), out.data(), out.data() + writer.position());
    }
    while (!pending_.empty()) {
      uint32_t sent = 0;
      ZTResult wrote = socket_->write(pending_.data(), static_cast<uint32_t>(pending_.size()), sent);
      if (wrote.getCode() == JSocketResult::eWouldBlock) break;
      if (wrote.isError()) return false;
      pending_.erase(pending_.begin(), pending_.begin() + sent);
    }
    return true;
  }
  bool done() const { return conn_->state() == CBareConn::eDataTransfer && pending_.empty(); }
  // The version the connection itself answers agrees with the one its hello named.
  bool agrees() const {
    int32_t answered = 0;
    return !conn_->version(answered).isError() && answered == (negotiated.version & 0xFF) + 30;
  }
  // Puts the TLS link on the socket, with the plaintext that came behind the handshake first.
  bool secure() {
    ZTMemBlock none;
    ZTMemReader in(&none);
    ZTMemBlock early;
    ZTMemWriter writer(&early);
    if (conn_->process(in, writer).isError()) return false;
    socket_->pushLink(std::make_shared<JSocketPacketFilter>(std::make_shared<JTlsCodec>(conn_), early.data(),
                                                            writer.position()));
    return true;
  }
  Negotiated negotiated;

 private:
  std::shared_ptr<JSocket> socket_;
  std::shared_ptr<CBareConn> conn_;
  std::vector<uint8_t> in_ = std::vector<uint8_t>(kBlock);
  std::vector<uint8_t> pending_;
  bool hello_ = false;
};

// Both ends of a new loopback connection, secured; the sockets are empty on failure, with `why`.
std::array<std::shared_ptr<JSocket>, 2> securedPair(const Managers& managers, Negotiated& negotiated,
                                                    std::string& why) {
  auto sockets = iotest::IoPipe::connectedPair();
  auto none = [&why](const char* text) {
    why = text;
    return std::array<std::shared_ptr<JSocket>, 2>{};
  };
  if (!sockets[0] || !sockets[1]) return none("loopback connection failed");
  for (auto& s : sockets) s->setOption(JSocketOption::eIoTimeout, -1);
  JSslConnectorFactory factory(managers.client);
  std::shared_ptr<JSslConnectorStage> stage;
  std::shared_ptr<CBareConn> serverConn;
  if (factory.createConnector(ZTMemBlock("bench", 5), std::string(), stage).isError() ||
      managers.server->createConnection(ZTMemBlock("bench", 5), std::string(), serverConn).isError())
    return none("TLS connections not made");
  JScheduler scheduler;
  StageReports reports;
  stage->attach(sockets[0]);
  stage->setListener(&reports);
  stage->start(scheduler);
  ServerHandshake server(sockets[1], serverConn);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHandshakeSeconds);
  while (!reports.failed && !(reports.succeeded && server.done())) {
    scheduler.runOnce(reports.succeeded ? 0 : 1);
    if (!server.step()) return none("server handshake failed");
    if (std::chrono::steady_clock::now() > end) return none("handshake timed out");
  }
  if (reports.failed) return none("client handshake failed");
  if (!server.agrees()) return none("the connection's version is not its hello's");
  if (!server.secure()) return none("server link not made");
  negotiated = server.negotiated;
  return sockets;
}

struct Setup {
  Pki pki;
  Managers managers;
  Negotiated negotiated;  // what the secured path agreed on
  SSL_CTX* clientCtx = nullptr;
  SSL_CTX* serverCtx = nullptr;
  std::string baselineCipher;
  std::string baselineVersion;
  ~Setup() {
    SSL_CTX_free(clientCtx);
    SSL_CTX_free(serverCtx);
  }
};
Setup* gSetup = nullptr;

void BM_Copy_TlsIoStacks(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string why;
    Negotiated negotiated;
    auto sockets = securedPair(gSetup->managers, negotiated, why);
    if (!sockets[0]) return state.SkipWithError(why.c_str());
    if (negotiated.suite != gSetup->negotiated.suite) return state.SkipWithError("another cipher suite");
    auto pipe = std::make_unique<iotest::IoPipe>();
    if (!pipe->openOver(sockets, gEachWay, kBlock, false, 10)) return state.SkipWithError("io stacks not made");
    state.ResumeTiming();
    const bool moved = pipe->runUntil(gEachWay, kTransferSeconds);
    state.PauseTiming();
    const uint64_t got[2] = {pipe->endpoints[0]->received, pipe->endpoints[1]->received};
    if (!moved || got[0] != gEachWay || got[1] != gEachWay) {
      std::fprintf(stderr, "received %llu and %llu of %llu bytes\n", static_cast<unsigned long long>(got[0]),
                   static_cast<unsigned long long>(got[1]), static_cast<unsigned long long>(gEachWay));
      return state.SkipWithError(moved ? "bytes lost or doubled" : "transfer stalled");
    }
    pipe.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gEachWay * 2));
}

// ---- the baseline: raw OpenSSL over socket BIOs ----

SSL_CTX* baselineContext(const Setup& setup, bool server) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_method());
  if (!ctx) return nullptr;
  const uint16_t version = setup.negotiated.version;
  const std::string cipher = cipherName(ctx, setup.negotiated.suite);
  bool ok = SSL_CTX_set_min_proto_version(ctx, version) == 1 && SSL_CTX_set_max_proto_version(ctx, version) == 1;
  ok = ok && (version == TLS1_3_VERSION ? SSL_CTX_set_ciphersuites(ctx, cipher.c_str())
                                        : SSL_CTX_set_cipher_list(ctx, cipher.c_str())) == 1;
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (server) {
    ok = ok && SSL_CTX_use_certificate(ctx, setup.pki.server) == 1 &&
         SSL_CTX_use_PrivateKey(ctx, setup.pki.serverKey) == 1;
  } else {
    ok = ok && X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), setup.pki.ca) == 1;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  }
  if (!ok) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

class RawTlsPair {
 public:
  ~RawTlsPair() {
    for (int i = 0; i < 2; ++i) {
      SSL_free(ssl[i]);
      if (fd[i] >= 0) pal::net::closeSocket(fd[i]);
    }
  }
  // Connected over 127.0.0.1, non-blocking, handshakes done. With read-ahead OpenSSL reads as
  // much as its buffer holds at once, as the TLS link does, instead of a record header and then
  // its body.
  bool open(const Setup& setup, bool readAhead) {
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    const int32_t listener = pal::net::listenTcp(loopback, 0, 1);
    uint32_t address = 0;
    uint16_t port = 0;
    pal::net::localName(listener, address, port);
    fd[0] = pal::net::createSocket(true);
    pal::net::connect(fd[0], loopback, port);
    fd[1] = pal::net::accept(listener);
    pal::net::closeSocket(listener);
    if (fd[0] < 0 || fd[1] < 0) return false;
    for (int i = 0; i < 2; ++i) {
      pal::net::setNonBlocking(fd[i], true);
      pal::net::setOption(fd[i], pal::net::Option::NoDelay, 1);
      ssl[i] = SSL_new(i == 0 ? setup.clientCtx : setup.serverCtx);
      if (!ssl[i] || SSL_set_fd(ssl[i], fd[i]) != 1) return false;
      SSL_set_read_ahead(ssl[i], readAhead ? 1 : 0);
    }
    SSL_set_connect_state(ssl[0]);
    SSL_set_accept_state(ssl[1]);
    return handshake();
  }
  SSL* ssl[2] = {nullptr, nullptr};
  int32_t fd[2] = {-1, -1};

 private:
  bool handshake() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHandshakeSeconds);
    bool done[2] = {false, false};
    while (!done[0] || !done[1]) {
      for (int i = 0; i < 2; ++i) {
        if (done[i]) continue;
        const int r = SSL_do_handshake(ssl[i]);
        const int err = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl[i], r);
        if (err != SSL_ERROR_NONE && err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) return false;
        done[i] = r == 1;
      }
      if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
  }
};

// Both ends send until all is sent and read until nothing is there, as the plain copy of
// io_stack_bench does.
bool copyBothWays(RawTlsPair& pair, std::vector<uint8_t>& out, std::vector<uint8_t>& in) {
  uint64_t sent[2] = {0, 0};
  uint64_t got[2] = {0, 0};
  while (got[0] < gEachWay || got[1] < gEachWay) {
    for (int i = 0; i < 2; ++i) {
      while (sent[i] < gEachWay) {
        const uint64_t n = gEachWay - sent[i] < kBlock ? gEachWay - sent[i] : kBlock;
        const int w = SSL_write(pair.ssl[i], out.data(), static_cast<int>(n));
        if (w <= 0) {
          if (SSL_get_error(pair.ssl[i], w) != SSL_ERROR_WANT_WRITE) return false;
          break;
        }
        sent[i] += static_cast<uint64_t>(w);
      }
      for (;;) {
        const int r = SSL_read(pair.ssl[i], in.data(), static_cast<int>(in.size()));
        if (r <= 0) {
          if (SSL_get_error(pair.ssl[i], r) != SSL_ERROR_WANT_READ) return false;
          break;
        }
        got[i] += static_cast<uint64_t>(r);
      }
    }
  }
  return got[0] == gEachWay && got[1] == gEachWay;
}

void BM_Copy_OpenSslLoops(benchmark::State& state) {
  std::vector<uint8_t> out(kBlock, 'p');
  std::vector<uint8_t> in(kReadBlock);
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<RawTlsPair>();
    if (!pair->open(*gSetup, state.range(0) != 0)) return state.SkipWithError("OpenSSL handshake failed");
    gSetup->baselineCipher = SSL_get_cipher_name(pair->ssl[0]);
    gSetup->baselineVersion = SSL_get_version(pair->ssl[1]);
    state.ResumeTiming();
    const bool moved = copyBothWays(*pair, out, in);
    state.PauseTiming();
    if (!moved) return state.SkipWithError("OpenSSL transfer failed");
    pair.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(in.data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gEachWay * 2));
}

BENCHMARK(BM_Copy_OpenSslLoops)
    ->ArgName("read_ahead")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(kRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_TlsIoStacks)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints as the console does and keeps each benchmark's fastest real time per iteration, and
// its repetitions' times for their median.
class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Real) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        times_[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)].push_back(
            r.GetAdjustedRealTime());
    FastestRunsReporter::ReportRuns(runs);
  }

  void printSummary() const {
    const Setup& s = *gSetup;
    std::printf("\ncipher: io stacks %s %s, OpenSSL loops %s %s\n", versionName(s.negotiated.version),
                cipherName(s.clientCtx, s.negotiated.suite).c_str(), s.baselineVersion.c_str(),
                s.baselineCipher.c_str());
    const char* names[] = {"BM_Copy_OpenSslLoops/read_ahead:0", "BM_Copy_OpenSslLoops/read_ahead:1", "BM_Copy_TlsIoStacks"};
    double fastestRate[3], medianRate[3];
    for (int i = 0; i < 3; ++i) {
      fastestRate[i] = rate(fastest(names[i]));
      medianRate[i] = rate(median(names[i]));
      if (fastestRate[i] <= 0 || medianRate[i] <= 0) return;
    }
    // The target holds against the faster baseline, OpenSSL reading ahead as the TLS link does,
    // at the median (with --benchmark_enable_random_interleaving=true the repetitions alternate,
    // so that load falls on all three alike).
    for (const auto& [label, r] : {std::pair{"fastest repetitions", fastestRate}, std::pair{"median repetitions", medianRate}})
      std::printf("%s: OpenSSL loops %.0f MiB/s (read-ahead %.0f MiB/s), TLS io stacks %.0f MiB/s; "
                  "io / OpenSSL %.2fx, io / OpenSSL read-ahead %.2fx\n",
                  label, r[0], r[1], r[2], r[2] / r[0], r[2] / r[1]);
    std::printf("target %.1fx at the median: %s\n", kTarget, medianRate[2] / medianRate[1] >= kTarget ? "ok" : "BELOW");
  }

 private:
  // MiB/s of a time in milliseconds per 2 x gEachWay bytes; 0 for none.
  static double rate(double ms) { return ms > 0 ? 2.0 * gEachWay / ms * 1e3 / (1u << 20) : 0; }
  double median(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> times_;
};

// Takes "--mib=N" out of the arguments; false (with the one line printed) for a bad N.
bool takeSizeOption(int& argc, char** argv) {
  int kept = 1;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mib=", 6) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    char* end = nullptr;
    const long mib = std::strtol(argv[i] + 6, &end, 10);
    if (*end != 0 || mib < 1 || mib > 4096) {
      std::fprintf(stderr, "%s: --mib wants a whole number of MiB from 1 to 4096, not '%s'\n", argv[0], argv[i] + 6);
      ok = false;
    }
    gEachWay = static_cast<uint64_t>(mib) << 20;
  }
  argc = kept;
  return ok;
}

// The authority, the managers and one secured handshake to learn what the baseline must use.
bool prepare(Setup& setup) {
  if (!setup.pki.make()) return std::fprintf(stderr, "certificates not made\n"), false;
  ZTResult made = setup.managers.make(setup.pki);
  if (made.isError()) return std::fprintf(stderr, "TLS managers not made (%d)\n", made.getCode()), false;
  std::string why;
  if (!securedPair(setup.managers, setup.negotiated, why)[0]) return std::fprintf(stderr, "%s\n", why.c_str()), false;
  setup.clientCtx = baselineContext(setup, false);
  setup.serverCtx = baselineContext(setup, true);
  if (!setup.clientCtx || !setup.serverCtx) return std::fprintf(stderr, "OpenSSL contexts not made\n"), false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      std::printf("%s [--mib=N] [benchmark options]: N MiB each way per iteration (32)\n", argv[0]);
  if (!takeSizeOption(argc, argv)) return kBenchBadArgumentExit;
  if (const int refused = parseBenchArguments(argc, argv)) return refused;
  Setup setup;
  if (!prepare(setup)) return 1;
  gSetup = &setup;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
