/*
 * Builds the TLS managers for both ends, drives single connection attempts, moves bytes over
 * non-blocking sockets and runs the openssl command line as the other end. An attempt turns its
 * scheduler until one of the sequence's callbacks fills outcome_, and run() decides whether to try
 * again. Transfers share one pattern: try, wait for at most kPollMs, try again until kLongMs has
 * passed. serveHandshake sends its replies through writeAll and ends by pushing the TLS link,
 * after which the read and write helpers work through that link. An openssl peer is steered only
 * through files in its temporary folder.
 */
#include "net/tests/tls/TlsPeerSupport.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "net/tests/socket/SocketTestSupport.h"
#include "net/tls/CBareConn.h"
#include "pal/net/PalSocket.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"

namespace tlstest {

using namespace comm::dodiv;
using namespace comm::dodiv::tls;

namespace {

constexpr int32_t kPollMs = 20;

// The comparison is strict: with a limit of 0 this holds as soon as the clock has moved, so
// run()'s default refusedRetryMs of 0 allows no second try.
bool expired(std::chrono::steady_clock::time_point start, uint32_t ms) {
  return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms);
}

}  // namespace

std::shared_ptr<JSslConnectorFactory> clientFactory(const std::string& trusted, bool testMode,
                                                    const std::string& suffix) {
  TlsSettings settings;
  settings.trustedPem = trusted;
  settings.testMode = testMode;
  settings.commonNameSuffix = suffix;
  settings.sessionCache = false;
  std::shared_ptr<CBareConnMgr> mgr;
  EXPECT_FALSE(CBareConnMgr::create(ConnMode::eClient, settings, mgr).isError());
  return std::make_shared<JSslConnectorFactory>(mgr);
}

std::shared_ptr<CBareConnMgr> serverManager(const std::string& identity, const std::string& trusted) {
  TlsSettings settings;
  settings.trustedPem = trusted;
  settings.identityPem = identity;
  settings.testMode = true;
  settings.sessionCache = false;
  std::shared_ptr<CBareConnMgr> mgr;
  EXPECT_FALSE(CBareConnMgr::create(ConnMode::eServer, settings, mgr).isError());
  return mgr;
}

// ---- the attempt ----

std::string Attempt::once(JSslConnectorFactory& factory, uint16_t port, const std::string& peerName,
                          int32_t deadlineMs) {
  // The loop below takes a non-empty outcome_ as the end, so a result left from an earlier try
  // would stop this one at once.
  outcome_.clear();
  socket_ = std::make_shared<JSocket>();
  if (socket_->create(true).isError()) return "no socket";
  socket_->setOption(JSocketOption::eIoTimeout, -1);
  auto tcp = std::make_shared<JTcpConnectStage>(dodivtest::loopback(), port);
  tcp->attach(socket_);
  if (factory.createConnector(ZTMemBlock(), peerName, stage_).isError()) return "no connector";
  stage_->attach(socket_);
  // The sequence outlives a try, so the stages of the previous one must go before this socket's
  // are added, TCP connect first.
  sequence_.clearStages();
  sequence_.addStage(tcp);
  sequence_.addStage(stage_);
  sequence_.start(scheduler_, deadlineMs);
  const auto start = std::chrono::steady_clock::now();
  // This limit lies kLongMs beyond the sequence's own deadline, so a working sequence reports its
  // time-out first. "hung" therefore means that no callback came at all.
  while (outcome_.empty() && !expired(start, static_cast<uint32_t>(deadlineMs) + tvqtest::kLongMs))
    scheduler_.runOnce(kPollMs);
  return outcome_.empty() ? "hung" : outcome_;
}

std::string Attempt::run(JSslConnectorFactory& factory, uint16_t port, const std::string& peerName,
                         int32_t deadlineMs, int32_t refusedRetryMs) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::string outcome = once(factory, port, peerName, deadlineMs);
    // failure_ is not cleared between tries, so its code counts only when this try's outcome is
    // "failed".
    const bool refused = outcome == "failed" && failure_.getCode() == ZTNetworkError::eConnectError;
    // The limit is checked between tries: one begun just before it still gets its full deadline.
    if (!refused || expired(start, static_cast<uint32_t>(refusedRetryMs))) return outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

// ---- transfers ----

bool writeAll(JSocket& socket, const std::string& data) {
  size_t done = 0;
  const auto start = std::chrono::steady_clock::now();
  while (!expired(start, tvqtest::kLongMs)) {
    if (done < data.size()) {
      uint32_t written = 0;
      ZTResult result = socket.write(data.data() + done, static_cast<uint32_t>(data.size() - done), written);
      if (result.isError() && result.getCode() != JSocketResult::eWouldBlock) return false;
      done += written;
    }
    // Handing over the last byte is not enough, because the socket may still hold output. Success
    // needs a complete flush too, also for empty data.
    if (done == data.size() && socket.flush() == ZTNetworkStatus::eFlushAll) return true;
    socket.waitWritable(kPollMs);
  }
  return false;
}

std::string readCount(JSocket& socket, size_t count, int32_t& end) {
  std::string text;
  char buffer[8192];
  const auto start = std::chrono::steady_clock::now();
  // Stands if the loop runs out of time; a read error or reaching the count replaces it.
  end = ZTError::eTimeout;
  while (text.size() < count && !expired(start, tvqtest::kLongMs)) {
    uint32_t got = 0;
    ZTResult result = socket.read(buffer, sizeof(buffer), got);
    if (result.getCode() == ZTError::eTimeout) {
      socket.waitForRead(kPollMs);
      continue;
    }
    if (result.isError()) {
      end = result.getCode();
      return text;
    }
    // A read takes whatever is there, up to 8192 bytes, so the text can be longer than count:
    // asked for 10 with 50 waiting, it may return all 50.
    text.append(buffer, got);
  }
  if (text.size() >= count) end = ZTError::eNoError;
  return text;
}

// No text reaches SIZE_MAX, so the end is always a read's error code or eTimeout.
std::string readToEnd(JSocket& socket, int32_t& end) { return readCount(socket, SIZE_MAX, end); }

bool sendClose(JSocket& socket, CBareConn& conn) {
  // One flush without waiting: the close message must not overtake records written earlier, so
  // pending output means false.
  if (socket.flush() != ZTNetworkStatus::eFlushAll) return false;
  ZTMemBlock block;
  ZTMemWriter writer(&block);
  if (conn.close(writer).isError()) return false;
  uint32_t sent = 0;
  // The close message is a record already: it goes below the TLS link.
  return !socket.rawWrite(block.data(), writer.position(), sent).isError() && sent == writer.position();
}

bool rawReadToEnd(JSocket& socket) {
  char buffer[4096];
  const auto start = std::chrono::steady_clock::now();
  while (!expired(start, tvqtest::kLongMs)) {
    uint32_t got = 0;
    ZTResult result = socket.rawRead(buffer, sizeof(buffer), got);
    if (result.getCode() == ZTError::eEnd) return true;
    if (result.getCode() == ZTError::eTimeout) socket.waitReadable(kPollMs);
    else if (result.isError()) return false;
  }
  return false;
}

ZTResult serveHandshake(JSocket& socket, const std::shared_ptr<CBareConn>& conn) {
  const auto start = std::chrono::steady_clock::now();
  std::string buffer(16384, '\0');
  while (!expired(start, tvqtest::kLongMs)) {
    uint32_t got = 0;
    ZTResult read = socket.read(buffer.data(), static_cast<uint32_t>(buffer.size()), got);
    if (read.getCode() == ZTError::eTimeout) {
      socket.waitForRead(kPollMs);
      continue;
    }
    if (read.isError()) return read;
    ZTMemBlock received(buffer.data(), got);
    ZTMemReader in(&received);
    ZTMemBlock out;
    ZTMemWriter writer(&out);
    ZTResult step = conn->handshake(in, writer);
    // Sent before the step is judged, so that what a failed step wrote still reaches the client.
    if (!writeAll(socket, std::string(reinterpret_cast<const char*>(out.data()), writer.position())))
      return ZTError::eIOError;
    if (step.getCode() == ZTError::eIncomplete) continue;
    if (step.isError()) return step;
    // Pushed only after writeAll has flushed the last handshake bytes, which are records already
    // and must not pass through the codec.
    socket.pushLink(std::make_shared<JSocketPacketFilter>(std::make_shared<JTlsCodec>(conn)));
    return ZTError::eNoError;
  }
  return ZTError::eTimeout;
}

std::string sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof(two), "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

std::string payload(size_t bytes, uint32_t seed) {
  std::string text;
  text.reserve(bytes);
  // The + 1 makes seed 0 start at 1; from zero the shifts below would yield zero for ever.
  uint32_t x = seed * 2654435761u + 1;
  while (text.size() < bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Every 64th character is a newline: 130 bytes are two lines of 63 digits, each with its
    // newline, then two digits.
    text += (text.size() % 64 == 63) ? '\n' : "0123456789abcdef"[x & 15];
  }
  return text;
}

// ---- the openssl tools ----

OpensslPeer::~OpensslPeer() {
  // finish() resets pid_, so a tool already awaited is not reaped twice. Otherwise it is ended
  // here, before folder_ is destroyed.
  if (pid_ > 0) finish();
}

std::string OpensslPeer::text(const std::string& name) const {
  std::vector<uint8_t> bytes = folder_.read(name);
  return std::string(bytes.begin(), bytes.end());
}

// The tool's input is the given text, then nothing until the "done" file appears: s_server and
// s_client end the connection when their input ends.
bool OpensslPeer::start(const std::string& tool, const std::string& input) {
  folder_.write("in.bin", std::vector<uint8_t>(input.begin(), input.end()));
  const std::string f = folder_.path();
  const std::string command = "{ cat " + f + "/in.bin; while [ ! -e " + f + "/done ]; do sleep 0.02; done; } | " +
                              tool + " > " + f + "/out.bin 2> " + f + "/err.txt";
  // The pid is the shell's, and its exit code is the tool's, the last command of the pipeline.
  pid_ = tvqtest::spawnProgram("/bin/sh", {"-c", command}).pid;
  return pid_ > 0;
}

// True means only that the shell was started. The tool may not listen yet, which is what
// refusedRetryMs in run() bridges, and another process may take the free port first, which
// clashed() detects.
bool OpensslPeer::startServer(const std::string& cert, const std::string& key, const std::string& input,
                              const std::string& extra) {
  port_ = dodivtest::freePort();
  return start("openssl s_server -accept 127.0.0.1:" + std::to_string(port_) + " -cert " + cert + " -key " + key +
                   " -quiet -naccept 1 " + extra,
               input);
}

bool OpensslPeer::startClient(uint16_t port, const std::string& input, const std::string& extra) {
  port_ = port;
  return start("openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -quiet " + extra, input);
}

// The first letter is left out so that either capitalisation matches.
bool OpensslPeer::clashed() const { return errors().find("ddress already in use") != std::string::npos; }

void OpensslPeer::endInput() { folder_.write("done", {}); }

int OpensslPeer::finish() {
  // Must come before the wait, since the input loop runs until the "done" file exists.
  endInput();
  int code = tvqtest::reapChild(pid_);
  pid_ = -1;
  return code;
}

}  // namespace tlstest
