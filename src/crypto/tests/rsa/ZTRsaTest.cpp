/*
 * Checks the RSA layer against independent sources: the openssl command line tool, published
 * Wycheproof cases and a short Python script. Key pairs come from the tool as PEM files and are
 * rebuilt as this layer's keys from their separate numbers, so both implementations work on the
 * same key. Small helpers turn byte vectors into readers and writers, run one wrap, unwrap, sign
 * or verify, and check on the way how much input was consumed and whether the output is secure.
 * The tests cover OAEP key wrapping, PKCS #1 v1.5 signatures with SHA-1, and the MGF1 derivation.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include "crypto/bigint/ZTBigIntFactory.h"
#include "crypto/primitives/ZTMgf1Sha1.h"
#include "crypto/rsa/ZTRsaOaep.h"
#include "crypto/rsa/ZTRsaPkcs1v20Sha1Signer.h"
#include "crypto/rsa/ZTRsaPrivateKey.h"
#include "crypto/rsa/ZTRsaPublicKey.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "runtime/core/ZTString.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

using cryptotest::fromHex;
using cryptotest::keyOf;
using cryptotest::pseudoRandom;
using cryptotest::readerOf;
using tvqtest::TempFolder;
using cryptotest::toHex;
using zttest::narrow;

namespace {

using cryptotest::mentions;

// Reads big-endian bytes into a number through a factory made for this one call. It uses EXPECT
// rather than ASSERT because gtest's fatal checks only compile in functions that return void;
// after a failure the caller may get a null pointer.
ZTBigInt::Ptr number(const std::vector<uint8_t>& bytes) {
  std::shared_ptr<ZTBigIntFactory> factory;
  EXPECT_FALSE(ZTBigIntFactory::create(factory).isError());
  ZTMemReader reader = readerOf(bytes);
  ZTBigInt::Ptr out;
  EXPECT_FALSE(factory->createFromBytes(reader, out).isError());
  return out;
}

// Copies one number out of an OpenSSL key as big-endian bytes without leading zeros.
std::vector<uint8_t> param(EVP_PKEY* key, const char* name) {
  // Must start as null: OpenSSL then allocates the number itself, and this function owns it and
  // has to free it.
  BIGNUM* value = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &value), 1) << name;
  // BN_bn2bin writes exactly BN_num_bytes bytes and does no bounds check, so the vector gets that
  // size first. An exponent of 65537, for example, takes 3 bytes.
  std::vector<uint8_t> bytes(BN_num_bytes(value));
  BN_bn2bin(value, bytes.data());
  // Wipes the value before freeing it, since it may be a private exponent or a prime.
  BN_clear_free(value);
  return bytes;
}

// A key pair made by the openssl tool, kept as PEM files in a temporary folder (key.pem and
// pub.pem) and as this layer's keys.
struct KeyPair {
  TempFolder folder;
  // All three stay null when the key file can't be opened or parsed. privateKeyWithoutPrimes is
  // the same key built from n, e and d alone, which takes the private operation through the path
  // that has no p and q.
  std::shared_ptr<IKey> publicKey, privateKey, privateKeyWithoutPrimes;

  // A constructor can't use gtest's fatal checks, so a failure here is recorded and the keys are
  // left null. Tests therefore start with ASSERT_TRUE on one of the keys before they dereference
  // anything.
  explicit KeyPair(int bits) {
    const std::string key = folder.file("key.pem"), pub = folder.file("pub.pem");
    EXPECT_TRUE(tvqtest::shellRun("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                                  " -out " + key + " && openssl pkey -in " + key + " -pubout -out " + pub))
        << "the openssl tool is needed";
    FILE* file = std::fopen(key.c_str(), "r");
    if (!file) return;
    EVP_PKEY* pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!pkey) return;
    ZTBigInt::Ptr n = number(param(pkey, OSSL_PKEY_PARAM_RSA_N)), e = number(param(pkey, OSSL_PKEY_PARAM_RSA_E)),
                  d = number(param(pkey, OSSL_PKEY_PARAM_RSA_D));
    EXPECT_FALSE(ZTRsaPublicKey::create(n, e, publicKey).isError());
    EXPECT_FALSE(ZTRsaPrivateKey::create(n, e, d, number(param(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1)),
                                         number(param(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2)), privateKey)
                     .isError());
    EXPECT_FALSE(ZTRsaPrivateKey::create(n, e, d, privateKeyWithoutPrimes).isError());
    // Freed only now because the params above are read from it; the keys were built from byte
    // copies and don't refer to it.
    EVP_PKEY_free(pkey);
  }
};

KeyPair& pair1024() {
  static KeyPair pair(1024);
  return pair;
}

// Returns whatever was written even when the wrap failed, so that a caller can check that a
// refusal left no output. Without a result pointer the outcome is dropped and only the bytes tell.
std::vector<uint8_t> wrapWith(IKeyWrapper& wrapper, const std::vector<uint8_t>& data, ZTResult* result = nullptr) {
  ZTMemReader reader = readerOf(data);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ZTResult r = wrapper.wrap(reader, writer);
  if (result) *result = r;
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

std::vector<uint8_t> unwrapWith(IKeyUnwrapper& unwrapper, const std::vector<uint8_t>& data,
                                ZTResult* result = nullptr) {
  ZTMemReader reader = readerOf(data);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ZTResult r = unwrapper.unwrap(reader, writer);
  if (result) *result = r;
  // Only a successful unwrap has to leave a secure block; after a refusal the block may never have
  // been written.
  if (!r.isError()) {
    EXPECT_TRUE(out.isSecure());
  }
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

std::vector<uint8_t> signWith(ISigner& signer, const std::vector<uint8_t>& data) {
  ZTMemReader reader = readerOf(data);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  EXPECT_EQ(signer.sign(reader, writer), ZTError::eNoError);
  // The signer has to take in the whole message; bytes left in the reader would mean a signature
  // over a part of it.
  EXPECT_EQ(reader.remaining(), 0u);
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

ZTResultCode verifyWith(IVerifier& verifier, const std::vector<uint8_t>& data, const std::vector<uint8_t>& signature) {
  // Keeps the log lines of expected verification failures out of the test output.
  zttest::LogCaptureScope quiet;
  ZTMemReader reader = readerOf(data), sig = readerOf(signature);
  const ZTResultCode code = verifier.verify(reader, sig);
  EXPECT_EQ(reader.remaining(), 0u);
  // Verification looks at the signature without moving its reader, whereas the message reader is
  // used up. Callers may depend on both positions.
  EXPECT_EQ(sig.remaining(), signature.size());
  return code;
}

}  // namespace

TEST(RsaKeys, CreationChecksEveryNumber) {
  const ZTBigInt::Ptr one = number({1}), zero = number({0});
  std::shared_ptr<IKey> key;
  // The creation calls run while the array is being built, one after another in the order listed.
  // Each case passes valid numbers up to the one it spoils, so the condition text in the message
  // shows which check refused it.
  struct Case {
    ZTResult result;
    const char* condition;
  } cases[] = {
      {ZTRsaPublicKey::create(nullptr, one, key), "(n != 0) && !(n->isZero())"},
      {ZTRsaPublicKey::create(one, zero, key), "(e != 0) && !(e->isZero())"},
      {ZTRsaPrivateKey::create(one, one, zero, key), "(d != 0) && !(d->isZero())"},
      {ZTRsaPrivateKey::create(one, one, one, nullptr, one, key), "(p != 0) && !(p->isZero())"},
      {ZTRsaPrivateKey::create(one, one, one, one, zero, key), "(q != 0) && !(q->isZero())"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.getCode(), ZTError::eBadParameter);
    EXPECT_TRUE(mentions(c.result, c.condition)) << narrow(c.result.getMessage());
  }
}

TEST(RsaOaep, InteroperatesWithOpensslPkeyutl) {
  KeyPair& pair = pair1024();
  ASSERT_TRUE(pair.privateKey);
  std::shared_ptr<IKeyWrapper> wrapper;
  std::shared_ptr<IKeyUnwrapper> unwrapper, withoutPrimes;
  ASSERT_FALSE(ZTRsa1024OaepWrapper::create(pair.publicKey, wrapper).isError());
  ASSERT_FALSE(ZTRsa1024OaepUnwrapper::create(pair.privateKey, unwrapper).isError());
  ASSERT_FALSE(ZTRsa1024OaepUnwrapper::create(pair.privateKeyWithoutPrimes, withoutPrimes).isError());
  // 1024 bits are 128 bytes. A wrapped result has this length whatever the length of the input,
  // and OAEP takes no IV, hence the size 0 below.
  EXPECT_EQ(wrapper->keySizeBytes(), 128u);
  EXPECT_EQ(wrapper->ivSizeBytes(), 0u);

  // 86 bytes is the longest message OAEP with SHA-1 can carry under this key: 128 - 2 * 20 - 2 =
  // 86.
  const std::vector<uint8_t> data = pseudoRandom(86, 3);
  const std::vector<uint8_t> ours = wrapWith(*wrapper, data);
  ASSERT_EQ(ours.size(), 128u);
  pair.folder.write("ours.bin", ours);
  ASSERT_TRUE(tvqtest::shellRun("openssl pkeyutl -decrypt -inkey " + pair.folder.file("key.pem") +
                                " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1 -in " +
                                pair.folder.file("ours.bin") + " -out " + pair.folder.file("plain.bin")));
  EXPECT_EQ(toHex(pair.folder.read("plain.bin")), toHex(data));

  pair.folder.write("data.bin", data);
  // No digest is named here, so the command relies on the tool's OAEP default, SHA-1, for both the
  // label hash and MGF1.
  ASSERT_TRUE(tvqtest::shellRun("openssl pkeyutl -encrypt -pubin -inkey " + pair.folder.file("pub.pem") +
                                " -pkeyopt rsa_padding_mode:oaep -in " + pair.folder.file("data.bin") + " -out " +
                                pair.folder.file("theirs.bin")));
  const std::vector<uint8_t> theirs = pair.folder.read("theirs.bin");
  // OAEP is randomised, so the two ciphertexts can't be compared with each other. Agreement is
  // shown by decrypting the other side's output, both with and without the primes.
  EXPECT_EQ(toHex(unwrapWith(*unwrapper, theirs)), toHex(data));
  EXPECT_EQ(toHex(unwrapWith(*withoutPrimes, theirs)), toHex(data));

  // A 16-byte key wraps to 128 bytes and comes back as a key.
  ZTMemBlock wrappedKey;
  ZTMemWriter writer(&wrappedKey);
  ASSERT_FALSE(wrapper->wrapKey(keyOf(std::vector<uint8_t>(16, 9)), writer).isError());
  EXPECT_EQ(wrappedKey.size(), 128u);
  ZTMemReader reader(&wrappedKey);
  std::shared_ptr<IKey> key;
  ASSERT_FALSE(unwrapper->unwrapKey(reader, key).isError());
  EXPECT_EQ(toHex(std::dynamic_pointer_cast<ZTSymmetricKey>(key)->bytes()), toHex(std::vector<uint8_t>(16, 9)));
  // An RSA key is not a symmetric key, so wrapKey turns it down before any encryption, naming the
  // failed condition.
  EXPECT_TRUE(mentions(wrapper->wrapKey(pair.publicKey, writer), "key->type() == IKey::eSymmetric"));
}

TEST(RsaOaep, LengthLimits) {
  KeyPair& pair = pair1024();
  ASSERT_TRUE(pair.privateKey);
  std::shared_ptr<IKeyWrapper> wrapper;
  std::shared_ptr<IKeyUnwrapper> unwrapper;
  ASSERT_FALSE(ZTRsa1024OaepWrapper::create(pair.publicKey, wrapper).isError());
  ASSERT_FALSE(ZTRsa1024OaepUnwrapper::create(pair.privateKey, unwrapper).isError());
  // The two values just outside the allowed range of 1 to 86 bytes. The 87 in the message is an
  // exclusive bound.
  for (size_t size : {size_t(0), size_t(87)}) {
    ZTResult r;
    EXPECT_TRUE(wrapWith(*wrapper, std::vector<uint8_t>(size, 1), &r).empty());
    EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
    EXPECT_TRUE(mentions(r, "Invalid input size: Expected greater than 0 and less than <87>. Actual <" +
                                std::to_string(size) + ">."))
        << narrow(r.getMessage());
  }
  ZTResult r;
  EXPECT_TRUE(unwrapWith(*unwrapper, std::vector<uint8_t>(129, 1), &r).empty());
  EXPECT_TRUE(mentions(r, "Invalid input size: Expected <128>. Actual <129>.")) << narrow(r.getMessage());
  // The length is right this time, so the refusal has to come from the decryption itself. It is
  // reported with the general eSomeError, unlike the length errors, which describe the size.
  EXPECT_TRUE(unwrapWith(*unwrapper, pseudoRandom(128, 5), &r).empty());
  EXPECT_EQ(r.getCode(), ZTError::eSomeError);

  // Unwrapping needs a private key, so setting up an unwrapper from a public one is reported as
  // not implemented.
  EXPECT_EQ(ZTRsaOaepUnwrapper().initPublic(pair.publicKey).getCode(), ZTError::eNotImplemented);
}

TEST(RsaOaep, RefusesKeysOfAnotherSizeOrKind) {
  KeyPair& pair = pair1024();
  ASSERT_TRUE(pair.privateKey);
  // A 2048-bit key has 256 bytes, twice the size the 1024-bit classes accept. It is made for this
  // test alone and its files go away with it.
  KeyPair big(2048);
  ASSERT_TRUE(big.publicKey);
  std::shared_ptr<IKeyWrapper> wrapper;
  zttest::LogCaptureScope capture;
  EXPECT_EQ(ZTRsa1024OaepWrapper::create(big.publicKey, wrapper).getCode(), ZTError::eBadParameter);
  // The size refusal is looked up in the captured log, while the key type refusal below is read
  // from the returned result.
  EXPECT_TRUE(capture.capture->contains(u"Invalid key size: Expected <128>. Actual <256>."));
  ZTResult r = ZTRsa1024OaepWrapper::create(pair.privateKey, wrapper);
  EXPECT_TRUE(mentions(r, "Invalid key type: Expected <2>. Actual <1>.")) << narrow(r.getMessage());
}

// Wycheproof's OAEP decryption cases for a 2048-bit key (SHA-1, MGF1 over SHA-1), those with the
// empty label this layer uses.
TEST(RsaOaep, WycheproofDecryption) {
  const auto cases = cryptotest::dataCases(R"(
import json, sys
for g in json.load(open(sys.argv[1]))["testGroups"]:
    k = g["privateKey"]
    for t in g["tests"]:
        if t["label"]: continue
        print(t["tcId"], k["modulus"], k["publicExponent"], k["privateExponent"], t["ct"] or "-", t["msg"] or "-", t["result"])
)",
                                           "rsa_oaep_2048_sha1_mgf1sha1_test.json");
  // Guards against an empty pass: if the filter in the script dropped everything, the loop would
  // check nothing and still succeed.
  ASSERT_GT(cases.size(), 10u);
  for (const auto& c : cases) {
    // The script prints "-" for an empty ciphertext or message so that a line keeps its seven
    // fields.
    ASSERT_EQ(c.size(), 7u);
    std::shared_ptr<IKey> key;
    // Only n, e and d are printed by the script, so these cases run on keys without primes.
    ASSERT_FALSE(ZTRsaPrivateKey::create(number(fromHex(c[1])), number(fromHex(c[2])), number(fromHex(c[3])), key)
                     .isError());
    std::shared_ptr<IKeyUnwrapper> unwrapper;
    // The general class takes the key size in bytes, 2048 / 8 = 256; the ZTRsa1024 classes used
    // elsewhere take no size argument.
    ASSERT_FALSE(ZTRsaOaepUnwrapper::create(key, 256, unwrapper).isError());
    ZTResult r;
    const std::vector<uint8_t> plain = unwrapWith(*unwrapper, fromHex(c[4]), &r);
    // Cases with a result other than valid or invalid are still run but not judged.
    if (c[6] == "valid") {
      EXPECT_FALSE(r.isError()) << "case " << c[0];
      EXPECT_EQ(toHex(plain), c[5]) << "case " << c[0];
    } else if (c[6] == "invalid") {
      EXPECT_TRUE(r.isError()) << "case " << c[0];
    }
  }
}

TEST(RsaSignature, InteroperatesWithOpensslDgst) {
  KeyPair& pair = pair1024();
  ASSERT_TRUE(pair.privateKey);
  std::shared_ptr<ISigner> signer, signerWithoutPrimes;
  std::shared_ptr<IVerifier> verifier;
  ASSERT_FALSE(ZTRsa1024Pkcs1v20Sha1Signer::create(pair.privateKey, signer).isError());
  ASSERT_FALSE(ZTRsa1024Pkcs1v20Sha1Signer::create(pair.privateKeyWithoutPrimes, signerWithoutPrimes).isError());
  ASSERT_FALSE(ZTRsa1024Pkcs1v20Sha1Verifier::create(pair.publicKey, verifier).isError());
  EXPECT_EQ(signer->signatureSizeBytes(), 128u);
  // The block size of SHA-1 in bytes, not a property of the RSA key.
  EXPECT_EQ(signer->blockSizeBytes(), 64u);

  const std::vector<uint8_t> data = pseudoRandom(1000, 11);
  pair.folder.write("data.bin", data);
  const std::vector<uint8_t> ours = signWith(*signer, data);
  ASSERT_EQ(ours.size(), 128u);
  // PKCS #1 v1.5 signing uses no randomness, so the key with primes and the key without them must
  // give identical bytes. The same holds for the comparison with the tool's signature below.
  EXPECT_EQ(toHex(signWith(*signerWithoutPrimes, data)), toHex(ours));
  pair.folder.write("ours.sig", ours);
  EXPECT_TRUE(tvqtest::shellRun("openssl dgst -sha1 -verify " + pair.folder.file("pub.pem") + " -signature " +
                                pair.folder.file("ours.sig") + " " + pair.folder.file("data.bin")));

  ASSERT_TRUE(tvqtest::shellRun("openssl dgst -sha1 -sign " + pair.folder.file("key.pem") + " -out " +
                                pair.folder.file("theirs.sig") + " " + pair.folder.file("data.bin")));
  const std::vector<uint8_t> theirs = pair.folder.read("theirs.sig");
  EXPECT_EQ(toHex(theirs), toHex(ours));
  EXPECT_EQ(verifyWith(*verifier, data, theirs), ZTError::eNoError);

  std::vector<uint8_t> changedData = data, changedSignature = theirs;
  // One flipped bit is enough on either side: at byte 500 of 1000 it changes the digest, at byte
  // 60 of 128 it changes the signature value. Both have to end in the same integrity error.
  changedData[500] ^= 1;
  changedSignature[60] ^= 0x80;
  zttest::LogCaptureScope capture;
  EXPECT_EQ(verifyWith(*verifier, changedData, theirs), ZTSecurityError::eIntegrityFailed);
  EXPECT_EQ(verifyWith(*verifier, data, changedSignature), ZTSecurityError::eIntegrityFailed);
}

// Wycheproof's PKCS #1 v1.5 signature generation cases for a 1024-bit key with SHA-1: the
// signatures are deterministic, so ours must be the same bytes.
TEST(RsaSignature, WycheproofSignatures) {
  const auto cases = cryptotest::dataCases(R"(
import json, sys
for g in json.load(open(sys.argv[1]))["testGroups"]:
    if g["sha"] != "SHA-1" or g["keySize"] != 1024: continue
    k = g["privateKey"]
    for t in g["tests"]:
        print(t["tcId"], k["modulus"], k["publicExponent"], k["privateExponent"], t["msg"] or "-", t["sig"])
)",
                                           "rsa_pkcs1_1024_sig_gen_test.json");
  ASSERT_GT(cases.size(), 3u);
  for (const auto& c : cases) {
    ASSERT_EQ(c.size(), 6u);
    const ZTBigInt::Ptr n = number(fromHex(c[1])), e = number(fromHex(c[2]));
    std::shared_ptr<IKey> privateKey, publicKey;
    ASSERT_FALSE(ZTRsaPrivateKey::create(n, e, number(fromHex(c[3])), privateKey).isError());
    ASSERT_FALSE(ZTRsaPublicKey::create(n, e, publicKey).isError());
    std::shared_ptr<ISigner> signer;
    std::shared_ptr<IVerifier> verifier;
    ASSERT_FALSE(ZTRsa1024Pkcs1v20Sha1Signer::create(privateKey, signer).isError());
    ASSERT_FALSE(ZTRsa1024Pkcs1v20Sha1Verifier::create(publicKey, verifier).isError());
    EXPECT_EQ(toHex(signWith(*signer, fromHex(c[4]))), c[5]) << "case " << c[0];
    // The published signature is verified as well, so the verifier is tested apart from our own
    // signer's output.
    EXPECT_EQ(verifyWith(*verifier, fromHex(c[4]), fromHex(c[5])), ZTError::eNoError) << "case " << c[0];
  }
}

TEST(RsaSignature, KeySizeMustMatch) {
  KeyPair& pair = pair1024();
  ASSERT_TRUE(pair.privateKey);
  std::shared_ptr<ISigner> signer;
  std::shared_ptr<IVerifier> verifier;
  // The key has 128 bytes and 256 are asked for. The factory compares the two and refuses, so a
  // signer can't report a signature size that its key doesn't produce.
  EXPECT_TRUE(mentions(ZTRsaPkcs1v20Sha1Signer::create(pair.privateKey, 256, signer),
                       "privateKey->sizeBytes() == keySizeBytes"));
  EXPECT_TRUE(mentions(ZTRsaPkcs1v20Sha1Verifier::create(pair.publicKey, 256, verifier),
                       "publicKey->sizeBytes() == keySizeBytes"));
}

TEST(Mgf1Sha1, ExpandsTheSecret) {
  const std::vector<uint8_t> secret = cryptotest::bytesOf("secret");
  const ZTMemReader reader = readerOf(secret);
  std::string expected;
  // The expected stream is SHA-1 over the secret followed by a 4-byte big-endian counter, for
  // counters 0, 1 and 2. That gives 3 * 20 = 60 bytes, enough for the longest size tested.
  ASSERT_TRUE(tvqtest::python(
      "import hashlib\ns = b\"secret\"\nprint(b\"\".join(hashlib.sha1(s + i.to_bytes(4, \"big\")).digest() "
      "for i in range(3)).hex())",
      {}, expected));
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  // Nothing at all, exactly one digest, and a length that cuts the third digest: 45 = 20 + 20 + 5.
  for (uint32_t size : {0u, 20u, 45u}) {
    ZTMemBlock out;
    ZTMemWriter writer(&out);
    ASSERT_FALSE(ZTMgf1Sha1::derive(reader, size, writer).isError());
    // Two hex digits stand for one byte, so 45 bytes are compared with the first 90 digits.
    EXPECT_EQ(toHex(out), expected.substr(0, 2 * size)) << size;
    EXPECT_TRUE(out.isSecure());
  }
  // The same reader served all three derivations: derive takes it as const and leaves its position
  // alone.
  EXPECT_EQ(reader.remaining(), secret.size());
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  EXPECT_TRUE(mentions(ZTMgf1Sha1::derive(reader, 268435456u, writer),
                       "Key size is too large: Max allowed <268435455>. Actual <268435456>."));
}
