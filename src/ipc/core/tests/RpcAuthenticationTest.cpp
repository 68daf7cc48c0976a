/*
 * Signs and verifies with RSA keys made afresh for each test, and checks which key texts
 * RpcAuthentication accepts. A python script prints the numbers of a key pair in hex, makeKeys
 * turns them into a public and a private container text, and the tests load those texts as keys.
 * Without python3 and its cryptography package the tests are skipped, not failed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/core/IKey.h"
#include "ipc/core/RpcAuthentication.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"
#include "testsupport/TvqShell.h"

namespace {

// Reads two digits per byte, so "010001" gives 01 00 01. A single digit left at the end is
// dropped, and a pair that does not start with a hex digit makes stoul throw.
std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The key texts of a fresh 1024-bit pair, made by python's cryptography package.
struct KeyTexts {
  ZTString publicKey;
  ZTString privateKey;
};

// Writes the numbers as binary blocks beside the algorithm and the disposition, and gives the
// container as XML text.
bool keyText(const char16_t* disposition, const std::vector<std::pair<const char16_t*, std::string>>& numbers,
             ZTString& text) {
  ZTContainer c;
  c.setString(u"Algorithm", u"rsa-1_5");
  c.setString(u"Disposition", disposition);
  for (const auto& [name, hex] : numbers) {
    const std::vector<uint8_t> bytes = fromHex(hex);
    ZTMemBlock block;
    block.assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
    c.setMemBlock(name, block);
  }
  return c.toXML(text) == ZTError::eNoError;
}

bool makeKeys(KeyTexts& keys) {
  // The script pads each number to whole bytes because fromHex needs pairs: 65537 has 17 bits, so
  // (17 + 7) // 8 * 2 = 6 digits, "010001" in place of "10001".
  const std::string script =
      "from cryptography.hazmat.primitives.asymmetric import rsa\n"
      "k = rsa.generate_private_key(public_exponent=65537, key_size=1024)\n"
      "p = k.private_numbers()\n"
      "h = lambda v: format(v, \"x\").rjust((v.bit_length() + 7) // 8 * 2, \"0\")\n"
      "print(h(p.public_numbers.n), h(p.public_numbers.e), h(p.d), h(p.p), h(p.q))\n";
  std::string out;
  if (!tvqtest::python(script, {}, out)) return false;
  std::istringstream in(out);
  std::string n, e, d, p, q;
  in >> n >> e >> d >> p >> q;
  // Both texts share n and e; the private one adds d, p and q.
  return keyText(u"PublicKey", {{u"n", n}, {u"e", e}}, keys.publicKey) &&
         keyText(u"PrivateKey", {{u"n", n}, {u"e", e}, {u"d", d}, {u"p", p}, {u"q", q}}, keys.privateKey);
}

ZTMemBlock bytesOf(const char* text) {
  ZTMemBlock block;
  block.assign(text, static_cast<uint32_t>(std::char_traits<char>::length(text)));
  return block;
}

TEST(RpcAuthentication, ASignatureVerifiesOverItsDataOnly) {
  KeyTexts keys;
  if (!makeKeys(keys)) GTEST_SKIP() << "python3 with the cryptography package is needed";
  std::shared_ptr<IKey> privateKey, publicKey;
  ASSERT_FALSE(RpcAuthentication::privateKeyFromXml(privateKey, keys.privateKey).isError());
  ASSERT_FALSE(RpcAuthentication::publicKeyFromXml(publicKey, keys.publicKey).isError());

  const ZTMemBlock challenge = bytesOf("eighty random bytes stand here in the real exchange");
  auto signature = std::make_shared<ZTMemBlock>();
  {
    ZTMemReader data(&challenge);
    ZTMemWriter out(signature);
    ASSERT_FALSE(RpcAuthentication::sign(privateKey, data, out).isError());
  }
  // A signature is as long as the modulus: 1024 / 8 = 128 bytes.
  EXPECT_EQ(signature->size(), 128u) << "one 1024-bit block";

  struct Case {
    const char* data;
    bool good;
  };
  // A copy with a terminating zero, which the block lacks and bytesOf needs to find the length.
  const std::string same(reinterpret_cast<const char*>(challenge.data()), challenge.size());
  const Case cases[] = {{same.c_str(), true}, {"other data of the same kind, signed by nobody", false}};
  for (const Case& c : cases) {
    const ZTMemBlock data = bytesOf(c.data);
    // New readers for each case, so that each check starts at the first byte of the data and of
    // the signature.
    ZTMemReader dataReader(&data);
    ZTMemReader signatureReader(signature.get());
    const ZTResult r = RpcAuthentication::verify(publicKey, dataReader, signatureReader);
    EXPECT_EQ(!r.isError(), c.good) << c.data;
  }
}

TEST(RpcAuthentication, APrivateKeyTextIsNoPublicKey) {
  KeyTexts keys;
  if (!makeKeys(keys)) GTEST_SKIP() << "python3 with the cryptography package is needed";
  std::shared_ptr<IKey> key;
  // The private text holds n and e too, so the refusal is not due to a missing number.
  EXPECT_TRUE(RpcAuthentication::publicKeyFromXml(key, keys.privateKey).isError());
  EXPECT_FALSE(key);
  EXPECT_TRUE(RpcAuthentication::privateKeyFromXml(key, keys.publicKey).isError());
  EXPECT_TRUE(RpcAuthentication::publicKeyFromXml(key, ZTString(u"<not a container")).isError());
}

}  // namespace
