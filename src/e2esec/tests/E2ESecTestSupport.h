// Shared pieces of the session-security tests: byte helpers, a session whose security
// associations live in the session's own association store, and independent computations by the
// openssl tool and python3.
#pragma once

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/tests/CryptoTestSupport.h"
#include "runtime/core/ZTMemBlock.h"
#include "session/security/SecurityAssociation.h"
#include "session/tests/mcapi/FakeSharedSession.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace e2esectest {

using Bytes = std::vector<uint8_t>;
inline Bytes bytesOf(const ZTMemBlock& b) { return Bytes(b.data(), b.data() + b.size()); }
inline ZTMemBlock blockOf(const Bytes& b) { return ZTMemBlock(b.data(), static_cast<uint32_t>(b.size())); }

class SaSession : public sharedtest::FakeSharedSession {
 public:
  explicit SaSession(sharedtest::FakeBus& bus) : FakeSharedSession(bus, 1, 1) {}
  ZTResult createSA(int32_t spi, uint32_t ep, const ZTMemBlockPtr& ek, uint32_t ip, const ZTMemBlockPtr& ik) override {
    return store.createSA(spi, ep, ek ? *ek : ZTMemBlock(), ip, ik ? *ik : ZTMemBlock());
  }
  ZTResult getSA(int32_t spi, uint32_t& ep, ZTMemBlockPtr& ek, uint32_t& ip, ZTMemBlockPtr& ik) override {
    if (!ek) ek = std::make_shared<ZTMemBlock>();
    if (!ik) ik = std::make_shared<ZTMemBlock>();
    return store.getSA(spi, ep, *ek, ip, *ik);
  }
  ZTResult getSPIs(std::vector<uint8_t>& spis) override {
    store.getSPIs(spis);
    return ZTError::eNoError;
  }
  comm::mcapi::security::CSecurityAssociationManager store;
};

// The hex digits of a tool's output as bytes.
inline Bytes hexDigits(const std::string& printed) {
  std::string hex;
  for (const unsigned char c : printed)
    if (std::isxdigit(c)) hex += static_cast<char>(c);
  return cryptotest::fromHex(hex);
}

// 16 bytes of the openssl tool's X9.63 KDF (EVP_KDF "X963KDF") over SHA-1; empty when it fails.
inline Bytes libraryX963(const Bytes& secret, const std::string& label) {
  std::string printed;
  if (!tvqtest::shellOutput("openssl kdf -keylen 16 -kdfopt digest:SHA1 -kdfopt hexsecret:" +
                                cryptotest::toHex(secret) + " -kdfopt hexinfo:" +
                                cryptotest::toHex(Bytes(label.begin(), label.end())) + " X963KDF 2>/dev/null",
                            printed))
    return {};
  return hexDigits(printed);
}

// HMAC-SHA1 by python3's own hmac module.
inline Bytes pythonHmacSha1(const Bytes& key, const Bytes& data) {
  std::string out;
  if (!tvqtest::python("import hashlib, hmac, sys; print(hmac.new(bytes.fromhex(sys.argv[1]), "
                       "bytes.fromhex(sys.argv[2]), hashlib.sha1).hexdigest())",
                       {cryptotest::toHex(key), cryptotest::toHex(data)}, out))
    return {};
  return hexDigits(out);
}

// The AES key wrap of RFC 3394 (default initial value) by the openssl tool.
inline Bytes libraryWrap(const Bytes& kek, const Bytes& key) {
  tvqtest::TempFolder folder("tvq-e2esec");
  folder.write("key", key);
  if (!tvqtest::shellRun("openssl enc -id-aes128-wrap -K " + cryptotest::toHex(kek) + " -iv A6A6A6A6A6A6A6A6 -in " +
                         folder.file("key") + " -out " + folder.file("wrapped") + " 2>/dev/null"))
    return {};
  return folder.read("wrapped");
}

}  // namespace e2esectest
