/*
 * Strips the layers in front of a connection's payload as bytes come in and puts them back on for
 * what goes out. receive runs the outer TLS layer, if there is one, and hands its plaintext to
 * innerLayers, which collects it in head_ until pings has answered the whole pings and the first
 * other byte shows whether a second TLS layer follows. From then on stage_ stays at eData and
 * bytes go to the caller directly or through inner_. Ping replies and inner handshake answers
 * leave through sendOuter, so they are wrapped whenever outer_ exists.
 */
#include "WireFront.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

namespace standin {

namespace tls = comm::dodiv::tls;

namespace {

constexpr uint8_t kTlsHandshakeRecord = 0x16;
constexpr std::string_view kJedi = "JEDI";
constexpr std::string_view kPingReply = "JEDI response=1 HTTP/1.0\r\n\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

void append(std::vector<uint8_t>& to, const ZTMemBlock& block) {
  if (block.size() > 0) to.insert(to.end(), block.data(), block.data() + block.size());
}

// One TLS layer over received bytes: the handshake while it runs, then the records' plaintext.
template <class Conn, int32_t Ready>
bool peel(Conn& conn, const uint8_t* data, size_t size, std::vector<uint8_t>& plain, std::vector<uint8_t>& wire) {
  const ZTMemBlock in(data, static_cast<uint32_t>(size));
  ZTMemReader reader(&in);
  ZTMemBlock out;
  ZTMemWriter writer(&out, 0, 0);
  // The states are compared by order: below Ready the handshake gets the bytes first.
  if (conn.state() < Ready) {
    const ZTResult result = conn.handshake(reader, writer);
    // Appended before the result is looked at, so what a failing handshake wrote still goes out.
    append(wire, out);
    if (result.getCode() == ZTError::eIncomplete) return true;
    if (result.isError()) {
      std::fprintf(stderr, "stand-in: TLS handshake failed (%d)\n", result.getCode());
      return false;
    }
  }
  ZTMemBlock clear;
  ZTMemWriter clearWriter(&clear, 0, 0);
  // Goes on with the same reader, so records that came in one chunk with the last handshake
  // message are decrypted now.
  const ZTResult result = conn.process(reader, clearWriter);
  append(plain, clear);
  return !result.isError();
}

template <class Conn>
bool cover(Conn& conn, const uint8_t* data, size_t size, std::vector<uint8_t>& wire) {
  const ZTMemBlock in(data, static_cast<uint32_t>(size));
  ZTMemReader reader(&in);
  ZTMemBlock out;
  ZTMemWriter writer(&out, 0, 0);
  const ZTResult result = conn.protect(reader, writer);
  append(wire, out);
  return !result.isError();
}

// A file that can't be opened gives an empty string, which serverTls treats like an empty file.
std::string wholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Naming just one of the two files fails as well, because the other path reads as empty.
bool serverTls(const std::string& certFile, const std::string& keyFile, const char* who,
               std::shared_ptr<tls::CBareConnMgr>& out) {
  if (certFile.empty() && keyFile.empty()) return true;
  const std::string cert = wholeFile(certFile);
  const std::string key = wholeFile(keyFile);
  if (cert.empty() || key.empty()) {
    std::fprintf(stderr, "%s: --cert and --key both need a readable file\n", who);
    return false;
  }
  tls::TlsSettings settings;
  // The manager wants trusted roots although clients show no certificate; the server's own serves.
  settings.trustedPem = cert;
  // The newline keeps the key's first line apart from a certificate file that doesn't end in one.
  settings.identityPem = cert + "\n" + key;
  settings.sessionCache = false;
  const ZTResult made = tls::CBareConnMgr::create(tls::ConnMode::eServer, settings, out);
  if (made.isError()) std::fprintf(stderr, "%s: TLS identity refused (%d)\n", who, made.getCode());
  return !made.isError();
}

bool WireFront::receive(const uint8_t* data, uint32_t size, std::vector<uint8_t>& plain, std::vector<uint8_t>& wire) {
  if (size == 0) return true;
  if (stage_ == Stage::eOuter) {
    if (data[0] == kTlsHandshakeRecord) {
      if (!tls_ || tls_->createConnection(ZTMemBlock(), std::string(), outer_).isError()) return false;
    }
    stage_ = Stage::ePings;
  }
  if (!outer_) return innerLayers(data, size, plain, wire);
  std::vector<uint8_t> clear;
  const bool kept = peel<tls::CBareConn, tls::CBareConn::eDataTransfer>(*outer_, data, size, clear, wire);
  // Plaintext gained before a failure is still passed on; kept then makes the call return false.
  return innerLayers(clear.data(), clear.size(), plain, wire) && kept;
}

bool WireFront::innerLayers(const uint8_t* data, size_t size, std::vector<uint8_t>& plain, std::vector<uint8_t>& wire) {
  if (stage_ == Stage::eData) {
    if (!inner_) {
      plain.insert(plain.end(), data, data + size);
      return true;
    }
    // The inner layer's handshake answers go out inside the outer layer.
    std::vector<uint8_t> answers;
    const bool kept = peel<tls::CConn, tls::CConn::eDataTransfer>(*inner_, data, size, plain, answers);
    return sendOuter(answers.data(), answers.size(), wire) && kept;
  }
  // Bytes wait here because a ping can be split at any point between two calls.
  head_.insert(head_.end(), data, data + size);
  if (!pings(wire)) return false;
  if (stage_ != Stage::eInner || head_.empty()) return true;
  if (head_[0] == kTlsHandshakeRecord) {
    std::shared_ptr<tls::CBareConn> bare;
    if (!tls_ || tls_->createConnection(ZTMemBlock(), std::string(), bare).isError() ||
        tls::CConn::create(std::move(bare), inner_).isError())
      return false;
  }
  // Must change before the call below, or the bytes would be collected in head_ again.
  stage_ = Stage::eData;
  std::vector<uint8_t> rest;
  rest.swap(head_);
  return innerLayers(rest.data(), rest.size(), plain, wire);
}

// Answers every whole ping at the head; the stage moves on at the first bytes that are no ping.
bool WireFront::pings(std::vector<uint8_t>& wire) {
  while (stage_ == Stage::ePings && !head_.empty()) {
    // Compares only the bytes at hand: "J" may still become a ping, while "Jx" is ruled out at its
    // second byte.
    const size_t known = std::min(head_.size(), kJedi.size());
    if (std::memcmp(head_.data(), kJedi.data(), known) != 0) {
      stage_ = Stage::eInner;
      return true;
    }
    const std::string_view text(reinterpret_cast<const char*>(head_.data()), head_.size());
    const size_t end = text.find(kHeadEnd);
    // The limit holds for a head whose end hasn't come; a whole ping is found first, whatever its
    // length.
    if (end == std::string_view::npos) return head_.size() <= kMaxPingBytes;
    head_.erase(head_.begin(), head_.begin() + static_cast<std::ptrdiff_t>(end + kHeadEnd.size()));
    if (!sendOuter(reinterpret_cast<const uint8_t*>(kPingReply.data()), kPingReply.size(), wire)) return false;
  }
  return true;
}

bool WireFront::sendOuter(const uint8_t* data, size_t size, std::vector<uint8_t>& wire) {
  if (!outer_) {
    wire.insert(wire.end(), data, data + size);
    return true;
  }
  return cover(*outer_, data, size, wire);
}

// Wraps in the reverse order of receive: the inner layer first, then the outer one around it.
bool WireFront::send(const uint8_t* data, size_t size, std::vector<uint8_t>& wire) {
  if (size == 0) return true;
  if (!inner_) return sendOuter(data, size, wire);
  std::vector<uint8_t> covered;
  return cover(*inner_, data, size, covered) && sendOuter(covered.data(), covered.size(), wire);
}

}  // namespace standin
