/*
 * Checks how symmetric and RSA keys are turned into bytes or read from containers, and how AES key
 * wrap protects key data. The wrap tests send hex through small helpers that create a wrapper or
 * unwrapper, run it once and return hex or "refused", so results compare as plain strings with RFC
 * 3394, Wycheproof and a Python loop. Wrapping adds an 8-byte check value, and unwrapping must
 * give back the data or an error with no bytes written. The ZTAes128 classes take 16-byte wrapping
 * keys, while the Impl classes are also run with 24 and 32 bytes.
 */
#include <gtest/gtest.h>

#include "crypto/primitives/ZTAes128Wrapper.h"
#include "crypto/bigint/ZTBigIntFactory.h"
#include "crypto/rsa/ZTKeySerializer.h"
#include "crypto/rsa/ZTRsaPrivateKey.h"
#include "crypto/rsa/ZTRsaPublicKey.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"

using cryptotest::fromHex;
using cryptotest::keyOf;
using cryptotest::readerOf;
using cryptotest::toHex;
using zttest::narrow;

namespace {

class RsaLikeKey : public IKey {
 public:
  int32_t type() const override { return eRSAPublic; }
  // A size above zero, so that a serializer can refuse this key for its type alone and not for
  // being empty.
  uint32_t sizeBytes() const override { return 16; }
};

using cryptotest::mentions;

ZTMemBlock blockOfHex(const std::string& hex) {
  const std::vector<uint8_t> bytes = fromHex(hex);
  return ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Gives the number as big-endian hex in whole bytes, so 3233 reads "0ca1" and 65537 reads
// "010001".
std::string numberHex(const ZTBigInt::Ptr& number) {
  ZTMemBlock bytes;
  ZTMemWriter writer(&bytes);
  EXPECT_FALSE(number->toBytes(writer).isError());
  return toHex(bytes);
}

// Returns whatever was written even when the wrap fails, which lets a caller check that a refusal
// wrote nothing. Without `result` an error is not reported here and shows up as the wrong hex.
std::string wrapHex(const std::string& kek, const std::string& data, ZTResult* result = nullptr) {
  std::shared_ptr<IKeyWrapper> wrapper;
  EXPECT_FALSE(ZTAes128Wrapper::create(keyOf(fromHex(kek)), wrapper).isError());
  ZTMemReader reader = readerOf(fromHex(data));
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ZTResult r = wrapper->wrap(reader, writer);
  if (result) *result = r;
  return toHex(out);
}

// Wrap and unwrap under a key of any AES length; a refusal gives "refused".
std::string wrapAnyHex(const std::string& kek, const std::string& data) {
  std::shared_ptr<IKeyWrapper> wrapper;
  EXPECT_FALSE(ZTAesWrapperImpl::create(keyOf(fromHex(kek)), wrapper).isError());
  ZTMemReader reader = readerOf(fromHex(data));
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  // The error is folded into the returned string, so a refusal can never equal the hex of an
  // expected vector.
  return wrapper->wrap(reader, writer).isError() ? "refused" : toHex(out);
}

std::string unwrapAnyHex(const std::string& kek, const std::string& wrapped) {
  std::shared_ptr<IKeyUnwrapper> unwrapper;
  EXPECT_FALSE(ZTAesUnwrapperImpl::create(keyOf(fromHex(kek)), unwrapper).isError());
  ZTMemReader reader = readerOf(fromHex(wrapped));
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  // Bytes written before a refusal give a different string, so a test that expects "refused" also
  // checks that no unverified plain text got out.
  if (unwrapper->unwrap(reader, writer).isError()) return out.size() == 0 ? "refused" : "refused, bytes left";
  return toHex(out);
}

}  // namespace

TEST(KeySerializer, SymmetricKeyIsItsBytes) {
  const std::vector<uint8_t> bytes = fromHex("00112233445566778899aabbccddeeff");
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ASSERT_FALSE(ZTKeySerializer::serializeSymmetricKey(keyOf(bytes), writer).isError());
  EXPECT_EQ(toHex(out), toHex(bytes));
  // The test never marks the block itself, so the serializer must do it before the key bytes can
  // be freed unwiped.
  EXPECT_TRUE(out.isSecure());

  // Five bytes match no AES key length: at this level any length above zero is accepted, and the
  // reader is taken to its end.
  ZTMemReader five = readerOf(fromHex("0102030405"));
  std::shared_ptr<IKey> key;
  ASSERT_FALSE(ZTKeyDeserializer::deserializeSymmetricKey(five, key).isError());
  EXPECT_EQ(key->sizeBytes(), 5u);
  EXPECT_EQ(five.remaining(), 0u);
}

TEST(KeySerializer, RefusesWhatIsNoSymmetricKey) {
  // Each key passes the checks of the rows above it and fails the next: null, then the wrong type,
  // then the right type with no bytes.
  struct Case {
    std::shared_ptr<IKey> key;
    const char* condition;
  } cases[] = {
      {nullptr, "symmetricKey != 0"},
      {std::make_shared<RsaLikeKey>(), "symmetricKey->type() == IKey::eSymmetric"},
      {keyOf({}), "symmetricKey->sizeBytes() > 0"},
  };
  for (const auto& c : cases) {
    ZTMemBlock out;
    ZTMemWriter writer(&out);
    ZTResult r = ZTKeySerializer::serializeSymmetricKey(c.key, writer);
    EXPECT_EQ(r.getCode(), ZTError::eBadParameter) << c.condition;
    EXPECT_TRUE(mentions(r, c.condition)) << narrow(r.getMessage());
    // The checks come before any output, so a refused key leaves the writer's block empty.
    EXPECT_EQ(out.size(), 0u);
  }
  ZTMemReader empty = readerOf({});
  std::shared_ptr<IKey> key;
  ZTResult r = ZTKeyDeserializer::deserializeSymmetricKey(empty, key);
  EXPECT_TRUE(mentions(r, "symmetricKey.getAvailable() > 0")) << narrow(r.getMessage());
}

namespace {

// Small numbers keep the container cases readable: p = 61, q = 53, n = 3233, e = 17, d = 2753.
ZTContainer rsaContainer(const char16_t* disposition, std::initializer_list<std::pair<const char16_t*, const char*>> numbers) {
  ZTContainer c;
  // A null disposition leaves the member out altogether, which is a different case from a wrong
  // value.
  if (disposition) c.setString(u"Disposition", disposition);
  for (const auto& [name, hex] : numbers) c.setMemBlock(name, blockOfHex(hex));
  return c;
}

}  // namespace

TEST(KeyDeserializer, PublicKeyContainers) {
  std::shared_ptr<IKey> key;
  ASSERT_FALSE(ZTKeyDeserializer::deserializePublicKey(rsaContainer(u"PublicKey", {{u"n", "0ca1"}, {u"e", "11"}}), key)
                   .isError());
  std::shared_ptr<ZTRsaPublicKey> rsa;
  // The deserializer returns a plain IKey; fromKey gives access to the RSA numbers behind it.
  ASSERT_FALSE(ZTRsaPublicKey::fromKey(key, rsa).isError());
  EXPECT_EQ(numberHex(rsa->n()), "0ca1");
  EXPECT_EQ(numberHex(rsa->e()), "11");

  // The second row lacks both "e" and "Disposition" and must name "e", so the numbers are looked
  // for before the disposition. The fourth row shows that the disposition is compared with regard
  // to case and is refused without a message. In the last row "e" is present but zero.
  struct Case {
    ZTContainer container;
    const char* condition;  // null: a bare eBadParameter
  } cases[] = {
      {rsaContainer(u"PublicKey", {{u"e", "11"}}), "publicKey.isMember(L\"n\") == ZTStatus::eYes"},
      {rsaContainer(nullptr, {{u"n", "0ca1"}}), "publicKey.isMember(L\"e\") == ZTStatus::eYes"},
      {rsaContainer(nullptr, {{u"n", "0ca1"}, {u"e", "11"}}), "publicKey.isMember(L\"Disposition\") == ZTStatus::eYes"},
      {rsaContainer(u"publickey", {{u"n", "0ca1"}, {u"e", "11"}}), nullptr},
      {rsaContainer(u"PublicKey", {{u"n", "0ca1"}, {u"e", "00"}}), "(e != 0) && !(e->isZero())"},
  };
  for (const auto& c : cases) {
    ZTResult r = ZTKeyDeserializer::deserializePublicKey(c.container, key);
    EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
    if (c.condition)
      EXPECT_TRUE(mentions(r, c.condition)) << narrow(r.getMessage());
    else
      EXPECT_STREQ(narrow(r.getMessage()).c_str(), "");
  }
}

TEST(KeyDeserializer, PrivateKeyContainers) {
  std::shared_ptr<IKey> key;
  std::shared_ptr<ZTRsaPrivateKey> rsa;
  // Without "n" and "e": n = p * q and e = 65537.
  ASSERT_FALSE(ZTKeyDeserializer::deserializePrivateKey(
                   rsaContainer(u"PrivateKey", {{u"d", "0ac1"}, {u"p", "3d"}, {u"q", "35"}}), key)
                   .isError());
  ASSERT_FALSE(ZTRsaPrivateKey::fromKey(key, rsa).isError());
  // The modulus is worked out from the primes: 0x3d * 0x35 = 61 * 53 = 3233 = 0x0ca1.
  EXPECT_EQ(numberHex(rsa->n()), "0ca1");
  // The default exponent fits this small key as well: (p - 1) * (q - 1) = 3120 and 65537 = 21 *
  // 3120 + 17, so d = 2753 inverts both 17 and 65537.
  EXPECT_EQ(numberHex(rsa->e()), "010001");
  ASSERT_TRUE(rsa->p() && rsa->q());

  ASSERT_FALSE(ZTKeyDeserializer::deserializePrivateKey(
                   rsaContainer(u"PrivateKey", {{u"n", "0ca1"}, {u"e", "11"}, {u"d", "0ac1"}}), key)
                   .isError());
  ASSERT_FALSE(ZTRsaPrivateKey::fromKey(key, rsa).isError());
  // With n, e and d given, the primes are optional and stay unset, so code that uses p or q has to
  // test them first.
  EXPECT_FALSE(rsa->p());
  EXPECT_EQ(key->type(), IKey::eRSAPrivate);

  // The last two rows leave out "n", which then has to come from the primes, so a missing p is
  // reported first and a missing q once p is there. The second row has a disposition of the wrong
  // kind and yields a passed-on error instead of a named check.
  struct Case {
    ZTContainer container;
    const char* condition;
  } cases[] = {
      {rsaContainer(nullptr, {{u"d", "0ac1"}}), "privateKey.isMember(L\"Disposition\") == ZTStatus::eYes"},
      {rsaContainer(u"PublicKey", {{u"d", "0ac1"}}), "Error returned at"},
      {rsaContainer(u"PrivateKey", {{u"n", "0ca1"}}), "privateKey.isMember(L\"d\") == ZTStatus::eYes"},
      {rsaContainer(u"PrivateKey", {{u"d", "0ac1"}}), "p.get() != 0"},
      {rsaContainer(u"PrivateKey", {{u"d", "0ac1"}, {u"p", "3d"}}), "q.get() != 0"},
  };
  for (const auto& c : cases) {
    ZTResult r = ZTKeyDeserializer::deserializePrivateKey(c.container, key);
    EXPECT_EQ(r.getCode(), ZTError::eBadParameter) << c.condition;
    EXPECT_TRUE(mentions(r, c.condition)) << narrow(r.getMessage());
  }
}

// RFC 3394, section 4.1: 128 bits of key data under a 128-bit key encryption key.
TEST(AesKeyWrap, Rfc3394Vector) {
  const std::string kek = "000102030405060708090a0b0c0d0e0f", data = "00112233445566778899aabbccddeeff",
                    wrapped = "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5";
  EXPECT_EQ(wrapHex(kek, data), wrapped);

  std::shared_ptr<IKeyUnwrapper> unwrapper;
  ASSERT_FALSE(ZTAes128Unwrapper::create(keyOf(fromHex(kek)), unwrapper).isError());
  ZTMemReader reader = readerOf(fromHex(wrapped));
  std::shared_ptr<IKey> key;
  ASSERT_FALSE(unwrapper->unwrapKey(reader, key).isError());
  // IKey has no access to the raw bytes, so the test goes back to the symmetric class. The
  // assertion after it stops the test before a null pointer is used.
  std::shared_ptr<ZTSymmetricKey> symmetric = std::dynamic_pointer_cast<ZTSymmetricKey>(key);
  ASSERT_TRUE(symmetric);
  EXPECT_EQ(toHex(symmetric->bytes()), data);
  EXPECT_EQ(unwrapper->keySizeBytes(), 16u);
  // Key wrap works on 64-bit halves of an AES block, hence 8 here and not 16. The check value has
  // that size too, which is why 16 bytes of data become 24.
  EXPECT_EQ(unwrapper->blockSizeBytes(), 8u);
  EXPECT_EQ(unwrapper->ivSizeBytes(), 8u);
}

// All six vectors of RFC 3394, section 4 (key encryption keys of 128, 192 and 256 bits).
TEST(AesKeyWrap, Rfc3394VectorsForEveryKeyLength) {
  const std::string kek = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                    data = "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f";
  struct Case {
    size_t kekBytes, dataBytes;
    const char* wrapped;
  } cases[] = {
      {16, 16, "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
      {24, 16, "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"},
      {32, 16, "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
      {24, 24, "031d33264e15d33268f24ec260743edce1c6c7ddee725a936ba814915c6762d2"},
      {32, 24, "a8f9bc1612c68b3ff6e6f4fbe30e71e4769c8b80a32cb8958cd5d17d6b254da1"},
      {32, 32, "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"},
  };
  for (const auto& c : cases) {
    // Every case takes the front part of the two long strings. A byte is two hex digits, so a
    // 24-byte key is the first 48 characters.
    const std::string key = kek.substr(0, 2 * c.kekBytes), plain = data.substr(0, 2 * c.dataBytes);
    EXPECT_EQ(wrapAnyHex(key, plain), c.wrapped) << c.kekBytes << "-byte key, " << c.dataBytes << " bytes";
    EXPECT_EQ(unwrapAnyHex(key, c.wrapped), plain) << c.kekBytes << "-byte key, " << c.dataBytes << " bytes";
  }
}

// Wycheproof's key wrap cases for all three key lengths: valid ones wrap and unwrap to the vector,
// the others (wrong ICV, bad lengths) are refused by the unwrap and leave no bytes behind.
// One 64-bit block is the exception. Wycheproof follows RFC 5649 there and takes the single AES
// block of ICV || data as the right form ("acceptable"), so it calls the form of the general loop
// with n = 1 "incorrect". The general loop is what earlier builds wrapped 8 bytes with, so it is
// the only form unwrapped here, and the single-block form is refused.
TEST(AesKeyWrap, WycheproofVectors) {
  // The script prints one line per case with five fields, putting "-" for an empty message or
  // cipher text so that the columns do not shift. Cases flagged as short get a "short-" prefix on
  // their result, which picks the branch below.
  const auto cases = cryptotest::dataCases(R"(
import json, sys
for g in json.load(open(sys.argv[1]))["testGroups"]:
    for t in g["tests"]:
        short = "ShortKey" in t["flags"]
        print(t["tcId"], t["key"], t["msg"] or "-", t["ct"] or "-", ("short-" if short else "") + t["result"])
)",
                                           "aes_wrap_test.json");
  // A fixed count, so that a changed data file or a script that prints too little cannot pass by
  // testing fewer cases.
  ASSERT_EQ(cases.size(), 165u);
  int shortCases = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(c.size(), 5u);
    const std::string &id = c[0], &key = c[1], &msg = c[2], &ct = c[3], &result = c[4];
    if (result == "valid") {
      EXPECT_EQ(wrapAnyHex(key, msg), ct) << "case " << id;
      EXPECT_EQ(unwrapAnyHex(key, ct), msg) << "case " << id;
    } else if (result == "invalid") {
      // The exact word also rules out the "refused, bytes left" answer.
      EXPECT_EQ(unwrapAnyHex(key, ct), "refused") << "case " << id;
    } else if (result == "short-invalid") {
      ++shortCases;
      // The vector is called invalid by its source but is what the general loop gives for 8 bytes,
      // so here it must match in both directions.
      EXPECT_EQ(wrapAnyHex(key, msg), ct) << "case " << id << ": 8 bytes wrap with the general loop";
      EXPECT_EQ(unwrapAnyHex(key, ct), msg) << "case " << id;
    } else {
      // Any result word not handled above ends the test here instead of being skipped.
      ASSERT_EQ(result, "short-acceptable") << "case " << id;
      ++shortCases;
      EXPECT_EQ(unwrapAnyHex(key, ct), "refused") << "case " << id << ": the single-block form";
    }
  }
  // Shows that the short branches really ran; a flag that no longer matched would send these cases
  // elsewhere unnoticed.
  EXPECT_EQ(shortCases, 6);
}

// The loop against an independent one: for two blocks and more, python's cryptography package
// (whose own wrap is checked against the script's loop first); one block only has the loop.
TEST(AesKeyWrap, MatchesPythonForEveryLength) {
  // The step counter n * j + i + 1 runs from 1 to 6n over the six passes: with two blocks the last
  // step has 2 * 5 + 1 + 1 = 12. A failed assert ends the script early, and the missing lines then
  // make the comparison fail.
  const char* script = R"(
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.keywrap import aes_key_wrap
def wrap(kek, data):
    aes = Cipher(algorithms.AES(kek), modes.ECB()).encryptor()
    n = len(data) // 8
    a, r = bytes.fromhex("a6a6a6a6a6a6a6a6"), [data[8 * i:8 * i + 8] for i in range(n)]
    for j in range(6):
        for i in range(n):
            b = aes.update(a + r[i])
            a, r[i] = (int.from_bytes(b[:8], "big") ^ (n * j + i + 1)).to_bytes(8, "big"), b[8:]
    return a + b"".join(r)
for arg in sys.argv[1:]:
    kek, data = (bytes.fromhex(x) for x in arg.split(":"))
    mine = wrap(kek, data)
    if len(data) >= 16:
        assert mine == aes_key_wrap(kek, data)
    print(mine.hex())
)";
  std::vector<std::string> args, mine;
  uint32_t seed = 1;
  for (size_t kekBytes : {16, 24, 32}) {
    for (size_t dataBytes : {8, 16, 24, 40, 64, 256}) {
      // The two initializers run in order, so the key takes the odd seeds and the data the even
      // ones, and no seed is used twice.
      const std::string kek = toHex(cryptotest::pseudoRandom(kekBytes, seed++)),
                        data = toHex(cryptotest::pseudoRandom(dataBytes, seed++));
      args.push_back(kek + ":" + data);
      const std::string wrapped = wrapAnyHex(kek, data);
      mine.push_back(wrapped);
      // Checked apart from the Python comparison, which covers wrapping but not unwrapping.
      EXPECT_EQ(unwrapAnyHex(kek, wrapped), data) << args.back();
    }
  }
  cryptotest::expectPythonLines(script, args, mine);
}

// One 64-bit block, with the 16-byte wrapping key of ZTAes128Wrapper.
TEST(AesKeyWrap, OneBlockWrapsToSixteenBytes) {
  const std::string kek = "574957151fc2afe0fa3dc7a9a7da6495";
  std::shared_ptr<IKeyWrapper> wrapper;
  ASSERT_FALSE(ZTAes128Wrapper::create(keyOf(fromHex(kek)), wrapper).isError());
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ASSERT_FALSE(wrapper->wrapKey(keyOf(fromHex("0001020304050607")), writer).isError());
  // Sixteen bytes: the 8-byte check value and the 8 bytes of key, mixed together by the loop.
  EXPECT_EQ(toHex(out), "dc26fb6911d71971df0356d6bb9ed6e6");

  std::shared_ptr<IKeyUnwrapper> unwrapper;
  ASSERT_FALSE(ZTAes128Unwrapper::create(keyOf(fromHex(kek)), unwrapper).isError());
  ZTMemReader reader(&out);
  std::shared_ptr<IKey> key;
  ASSERT_FALSE(unwrapper->unwrapKey(reader, key).isError());
  EXPECT_EQ(key->sizeBytes(), 8u);
  EXPECT_EQ(reader.remaining(), 0u);

  // A changed byte fails the check value like any longer wrap.
  out.data()[15] ^= 1;
  // The first reader has reached the end, so the altered bytes need a new one. `out` is changed in
  // place and has to outlive both readers.
  ZTMemReader changed(&out);
  ZTMemBlock plain;
  ZTMemWriter plainWriter(&plain);
  ZTResult r = unwrapper->unwrap(changed, plainWriter);
  EXPECT_EQ(r.getCode(), ZTSecurityError::eIntegrityFailed);
  // The expected size is the wrapped length less the check value, 16 - 8 = 8.
  EXPECT_TRUE(mentions(r, "Expected output of unwrap to be 8 but it was 0.")) << narrow(r.getMessage());
  EXPECT_EQ(plain.size(), 0u);
}

TEST(AesKeyWrap, WrongKeyAndBadInputs) {
  const std::string kek = "000102030405060708090a0b0c0d0e0f";
  std::shared_ptr<IKeyUnwrapper> unwrapper;
  // The key has the right length but the wrong value, so create succeeds and the mismatch comes to
  // light when the check value is compared.
  ASSERT_FALSE(ZTAes128Unwrapper::create(keyOf(std::vector<uint8_t>(16, 7)), unwrapper).isError());
  ZTMemReader reader = readerOf(fromHex("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"));
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ZTResult r = unwrapper->unwrap(reader, writer);
  EXPECT_EQ(r.getCode(), ZTSecurityError::eIntegrityFailed);
  // Here 24 wrapped bytes less 8 leave 16.
  EXPECT_TRUE(mentions(r, "Expected output of unwrap to be 16 but it was 0.")) << narrow(r.getMessage());
  EXPECT_EQ(out.size(), 0u);
  // The output block is marked secure even though the unwrap failed and wrote nothing.
  EXPECT_TRUE(out.isSecure());

  // Too short to hold even the check value.
  ZTMemReader tiny = readerOf(fromHex("01020304"));
  EXPECT_TRUE(unwrapper->unwrap(tiny, writer).isError());
  EXPECT_EQ(out.size(), 0u);

  ZTResult wrapped;
  // Twelve bytes are one and a half 8-byte units, so the length check refuses them before anything
  // is written.
  EXPECT_EQ(wrapHex(kek, "000102030405060708090a0b", &wrapped), "");
  EXPECT_EQ(wrapped.getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(mentions(wrapped, "Expected data length to be multiple of 8 bytes, but was 12 bytes instead."))
      << narrow(wrapped.getMessage());
  EXPECT_EQ(wrapHex(kek, "", &wrapped), "");
  // Empty input passes the length check, since 0 is a multiple of 8, and fails later, when the
  // wrap returns 0 bytes instead of 0 + 8. That is why the code differs from the case above.
  EXPECT_EQ(wrapped.getCode(), ZTError::eUnexpected);
  EXPECT_TRUE(mentions(wrapped, "AES_wrap_key returned 0 bytes. . Expected 8 bytes.")) << narrow(wrapped.getMessage());

  std::shared_ptr<IKeyWrapper> wrapper;
  // Thirty-two bytes is a valid AES key length, but the ZTAes128 classes insist on 16 and refuse
  // it at creation, before any data is seen.
  r = ZTAes128Wrapper::create(keyOf(std::vector<uint8_t>(32, 1)), wrapper);
  EXPECT_TRUE(mentions(r, "kExpectedKeyLengthBytes == wrappingKey->sizeBytes()")) << narrow(r.getMessage());
  r = ZTAes128Unwrapper::create(keyOf(std::vector<uint8_t>(32, 1)), unwrapper);
  EXPECT_TRUE(mentions(r, "kExpectedKeyLengthBytes == wrappingKey->sizeBytes()")) << narrow(r.getMessage());
}

TEST(AesKeyWrap, WrapKeyGivesTwentyFourBytes) {
  std::shared_ptr<IKeyWrapper> wrapper;
  ASSERT_FALSE(ZTAes128Wrapper::create(keyOf(fromHex("000102030405060708090a0b0c0d0e0f")), wrapper).isError());
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  // wrapKey takes a key object where wrap takes a reader. The result must be the same as for the
  // raw bytes in the RFC vector, 8 + 16 = 24 bytes, with nothing added about the key's type or
  // size.
  ASSERT_FALSE(wrapper->wrapKey(keyOf(fromHex("00112233445566778899aabbccddeeff")), writer).isError());
  EXPECT_EQ(toHex(out), "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
}
