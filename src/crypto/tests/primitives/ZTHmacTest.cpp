#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <sstream>

#include "crypto/primitives/ZTOpensslHmac.h"
#include "crypto/tests/CryptoTestSupport.h"

using cryptotest::bytesOf;
using cryptotest::fromHex;
using cryptotest::keyOf;
using cryptotest::readerOf;
using cryptotest::toHex;
using zttest::narrow;

namespace {

std::string macOf(IMac& mac, const std::vector<uint8_t>& data) {
  ZTMemReader reader = readerOf(data);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  EXPECT_EQ(mac.mac(reader, writer), ZTError::eNoError);
  EXPECT_EQ(reader.remaining(), 0u);
  return toHex(out);
}

// A key of another kind, as the RSA keys are.
class OtherKey : public IKey {
 public:
  explicit OtherKey(int32_t type) : type_(type) {}
  int32_t type() const override { return type_; }
  uint32_t sizeBytes() const override { return 16; }

 private:
  int32_t type_;
};

}  // namespace

// RFC 2202, section 3. Case 2's key ("Jefe") is below the 16-byte minimum; see KeyRules.
TEST(Hmac, Sha1MatchesRfc2202) {
  struct Case {
    int number;
    std::vector<uint8_t> key, data;
    const char* mac;
  } cases[] = {
      {1, std::vector<uint8_t>(20, 0x0b), bytesOf("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {3, std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {4, fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<uint8_t>(50, 0xcd),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {5, std::vector<uint8_t>(20, 0x0c), bytesOf("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {6, std::vector<uint8_t>(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {7, std::vector<uint8_t>(80, 0xaa),
       bytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : cases) {
    std::shared_ptr<IMac> mac;
    ASSERT_EQ(ZTHmacSha1::create(keyOf(c.key), mac).getCode(), ZTError::eNoError) << c.number;
    EXPECT_EQ(mac->keySizeBytes(), c.key.size());
    EXPECT_EQ(mac->macSizeBytes(), 20u);
    EXPECT_EQ(mac->blockSizeBytes(), 64u);
    EXPECT_EQ(macOf(*mac, c.data), c.mac) << "RFC 2202 case " << c.number;

    std::shared_ptr<IMacVerifier> verifier;
    ASSERT_EQ(ZTHmacSha1::createVerifier(keyOf(c.key), verifier).getCode(), ZTError::eNoError);
    ZTMemReader data = readerOf(c.data), expected = readerOf(fromHex(c.mac));
    EXPECT_EQ(verifier->verify(data, expected), ZTError::eNoError) << c.number;
  }
}

TEST(Hmac, KeyRules) {
  struct Case {
    const char* name;
    std::shared_ptr<IKey> key;
    bool only16;
    ZTResultCode code;
    const char* text;
  } cases[] = {
      {"jefe", keyOf(bytesOf("Jefe")), false, ZTError::eBadParameter,
       "Parameter check \"key->sizeBytes() >= minKeySizeBytes\" failed at *.\n\tKey size does not meet minimum size: "
       "Expected <16>. Actual <4>."},
      {"15 bytes", keyOf(std::vector<uint8_t>(15, 1)), false, ZTError::eBadParameter,
       "Key size does not meet minimum size: Expected <16>. Actual <15>."},
      {"20 bytes", keyOf(std::vector<uint8_t>(20, 1)), false, ZTError::eNoError, ""},
      {"20 bytes, 128", keyOf(std::vector<uint8_t>(20, 1)), true, ZTError::eBadParameter,
       "Parameter check \"integrityKey->sizeBytes() == kKeySizeBytes\" failed at *.\n\tKey size does not meet size "
       "requirement: Expected <16>. Actual <20>."},
      {"16 bytes, 128", keyOf(std::vector<uint8_t>(16, 1)), true, ZTError::eNoError, ""},
      {"rsa key", std::make_shared<OtherKey>(IKey::eRSAPublic), false, ZTError::eBadParameter,
       "Parameter check \"key->type() == IKey::eSymmetric\" failed at *.\n\tInvalid key type: Expected <0>. Actual <2>."},
  };
  for (const auto& c : cases) {
    std::shared_ptr<IMac> mac;
    std::shared_ptr<IMacVerifier> verifier;
    const ZTResult made = c.only16 ? ZTHmac128Sha1::create(c.key, mac) : ZTHmacSha1::create(c.key, mac);
    const ZTResult madeVerifier =
        c.only16 ? ZTHmac128Sha1::createVerifier(c.key, verifier) : ZTHmacSha1::createVerifier(c.key, verifier);
    EXPECT_EQ(made.getCode(), c.code) << c.name;
    EXPECT_EQ(madeVerifier.getCode(), c.code) << c.name;
    EXPECT_EQ(static_cast<bool>(mac), c.code == ZTError::eNoError) << c.name;
    // The location sits where the "*" is.
    const std::string message = narrow(made.getMessage()), text = c.text;
    const size_t star = text.find('*');
    if (star == std::string::npos) {
      EXPECT_NE(message.find(text), std::string::npos) << c.name << ": " << message;
    } else {
      EXPECT_EQ(message.rfind(text.substr(0, star), 0), 0u) << c.name << ": " << message;
      EXPECT_NE(message.find(text.substr(star + 1)), std::string::npos) << c.name << ": " << message;
    }
  }
}

TEST(Hmac, VerifyNeedsTheWholeMacAndReportsAMismatch) {
  const auto key = keyOf(std::vector<uint8_t>(16, 0x42));
  std::shared_ptr<IMac> mac;
  std::shared_ptr<IMacVerifier> verifier;
  ASSERT_EQ(ZTHmac128Sha1::create(key, mac).getCode(), ZTError::eNoError);
  ASSERT_EQ(ZTHmac128Sha1::createVerifier(key, verifier).getCode(), ZTError::eNoError);
  const std::vector<uint8_t> right = fromHex(macOf(*mac, bytesOf("packet")));
  std::vector<uint8_t> wrong = right;
  wrong[19] ^= 1;
  std::vector<uint8_t> trailing = right;
  trailing.push_back(0);

  struct Case {
    const char* name;
    std::vector<uint8_t> expected;
    ZTResultCode code;
    uint32_t left;  // bytes of the expected MAC left unread
  } cases[] = {{"right", right, ZTError::eNoError, 0},
               {"last bit flipped", wrong, ZTError::eVerifyFailed, 0},
               {"19 bytes", std::vector<uint8_t>(right.begin(), right.end() - 1), ZTError::eBadParameter, 19},
               {"21 bytes", trailing, ZTError::eBadParameter, 21}};
  for (const auto& c : cases) {
    ZTMemReader data = readerOf(bytesOf("packet")), expected = readerOf(c.expected);
    EXPECT_EQ(verifier->verify(data, expected), c.code) << c.name;
    EXPECT_EQ(expected.remaining(), c.left) << c.name;
  }
}

// A generic HMAC made with a MAC size below the digest's length writes only that many bytes.
TEST(Hmac, ShorterMacSizeStaysInsideItsRoom) {
  zttest::LogCaptureScope log;
  std::shared_ptr<IMac> mac;
  ASSERT_EQ(ZTOpensslHmac::create(keyOf(std::vector<uint8_t>(20, 0x0b)), EVP_sha1(), 12, 64, 16, mac).getCode(),
            ZTError::eNoError);
  EXPECT_EQ(macOf(*mac, bytesOf("Hi There")), "b617318655057264e28bc0b6");
  EXPECT_TRUE(log.capture->contains(u"incorrect mac size"));
}

TEST(Hmac, AgreesWithPythonHmac) {
  std::vector<std::string> args;
  std::vector<std::string> mine;
  for (uint32_t i = 0; i < 12; ++i) {
    const auto key = cryptotest::pseudoRandom(16 + i * 7, 100 + i);
    const auto data = cryptotest::pseudoRandom(i * 29, 200 + i);
    std::shared_ptr<IMac> mac;
    ASSERT_EQ(ZTHmacSha1::create(keyOf(key), mac).getCode(), ZTError::eNoError);
    args.push_back(toHex(key) + ":" + toHex(data));
    mine.push_back(macOf(*mac, data));
  }
  const std::string script =
      "import sys, hmac, hashlib\n"
      "for arg in sys.argv[1:]:\n"
      "    key, data = (bytes.fromhex(x) for x in arg.split(\":\"))\n"
      "    print(hmac.new(key, data, hashlib.sha1).hexdigest())\n";
  cryptotest::expectPythonLines(script, args, mine);
}

TEST(Hmac, InputAboveTheLimitIsRefused) {
  auto big = std::make_shared<ZTMemBlock>();
  ASSERT_EQ(big->resize(268435456), ZTError::eNoError);
  std::shared_ptr<IMac> mac;
  std::shared_ptr<IMacVerifier> verifier;
  const auto key = keyOf(std::vector<uint8_t>(16, 7));
  ASSERT_EQ(ZTHmacSha1::create(key, mac).getCode(), ZTError::eNoError);
  ASSERT_EQ(ZTHmacSha1::createVerifier(key, verifier).getCode(), ZTError::eNoError);
  ZTMemReader data{std::shared_ptr<const ZTMemBlock>(big)};
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  EXPECT_EQ(mac->mac(data, writer), ZTError::eBadParameter);
  ZTMemReader expected = readerOf(std::vector<uint8_t>(20, 0));
  EXPECT_EQ(verifier->verify(data, expected), ZTError::eBadParameter);
  EXPECT_EQ(data.position(), 0u);
  EXPECT_EQ(out.size(), 0u);
}
