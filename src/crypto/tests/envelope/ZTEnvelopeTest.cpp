/*
 * Checks key derivation, random key generation and the version 0 encrypted envelope, from single
 * calls up to complete envelopes. Derived keys are compared with what the openssl command line
 * computes for the same input, so that tool has to be installed. The envelope tests go through
 * seal and open, which each build their own factory, so opening depends only on the container and
 * the wrapping key. Tampering works on a copy of the container: a member is read out as bytes,
 * changed and set again, and the nested Key container is taken out and put back in the same way.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "crypto/primitives/ZTAnsiX942Kdf.h"
#include "crypto/envelope/ZTEncryptedEnvelopeV0Factory.h"
#include "crypto/primitives/ZTRngKdf.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "pal/process/PalProcess.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "testsupport/TvqShell.h"

using cryptotest::bytesOf;
using cryptotest::fromHex;
using cryptotest::keyOf;
using cryptotest::pseudoRandom;
using cryptotest::readerOf;
using cryptotest::toHex;
using zttest::narrow;

namespace {

using cryptotest::mentions;

// Returns lowercase hex, two digits for each derived byte. Errors of the tool are discarded, so a
// missing openssl or an unsupported KDF shows up as a result that is too short; callers have to
// check the size before they trust the comparison.
std::string opensslX963(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& info, uint32_t length) {
  std::string command = "openssl kdf -keylen " + std::to_string(length) + " -kdfopt digest:SHA1 -kdfopt hexsecret:" +
                        toHex(secret) + (info.empty() ? "" : " -kdfopt hexinfo:" + toHex(info)) + " X963KDF 2>/dev/null";
  std::string printed, out;
  tvqtest::shellOutput(command, printed);
  // Keeping only the hex digits drops separators and the line end, so "AB:CD" followed by a
  // newline becomes "abcd", the form toHex gives.
  for (const unsigned char c : printed)
    if (std::isxdigit(c)) out += static_cast<char>(std::tolower(c));
  return out;
}

// Runs one derivation and checks its side effects as well as its result: a non-zero length has to
// consume both readers to the end. The checks are non-fatal, so the hex of whatever was written is
// returned even after a failure.
std::string derived(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& info, uint32_t length) {
  ZTMemReader z = readerOf(secret), i = readerOf(info);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  EXPECT_FALSE(ZTAnsiX942Kdf::derive(z, i, length, writer).isError());
  // Nothing is derived, so nothing is read, for L = 0.
  EXPECT_EQ(z.remaining(), length ? 0u : secret.size());
  EXPECT_EQ(i.remaining(), length ? 0u : info.size());
  // Holds for a length of zero too: the block has to be marked secure even if no byte is written
  // to it.
  EXPECT_TRUE(out.isSecure());
  return toHex(out);
}

}  // namespace

// The lengths the system derives (16 for keys) and the block boundaries around SHA-1's 20 bytes.
TEST(AnsiX942Kdf, EqualsOpensslX963Kdf) {
  const std::vector<uint8_t> secret = pseudoRandom(16, 1), info = bytesOf("ZTEncryptedEnvelope/ICV/v0");
  // With 20 bytes to a digest, 19, 20 and 21 lie around the end of the first, 40 ends exactly on
  // the second, 45 cuts the third after 5 bytes and 64 cuts the fourth after 4.
  for (uint32_t length : {16u, 19u, 20u, 21u, 40u, 45u, 64u}) {
    const std::string theirs = opensslX963(secret, info, length);
    ASSERT_EQ(theirs.size(), 2u * length) << "the openssl tool with X963KDF is needed";
    EXPECT_EQ(derived(secret, info, length), theirs) << length;
  }
  // Without info the openssl command leaves out its hexinfo option, and an empty reader has to
  // mean the same to derive.
  EXPECT_EQ(derived(secret, {}, 16), opensslX963(secret, {}, 16));
}

TEST(AnsiX942Kdf, ZeroLengthAndLimits) {
  // Has to be in place before the call: a length of zero succeeds with an empty result, and the
  // logged line is what reports it.
  zttest::LogCaptureScope capture;
  EXPECT_EQ(derived(pseudoRandom(8, 2), {}, 0), "");
  EXPECT_TRUE(capture.capture->contains(u"Key length must be positive... integer underflow?"));

  ZTMemReader z = readerOf({1}), i = readerOf({});
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  // 268435456 is 2^28, one more than the largest length accepted, so the limit is tested at its
  // edge.
  EXPECT_TRUE(mentions(ZTAnsiX942Kdf::derive(z, i, 268435456u, writer),
                       "Requested key material size is too large: Max allowed <268435455>. Actual <268435456>."));
}

TEST(RngKdf, GeneratesFreshBytes) {
  ZTMemBlock a, b;
  ZTMemWriter wa(&a), wb(&b);
  ASSERT_FALSE(ZTRngKdf::generate(32, wa).isError());
  ASSERT_FALSE(ZTRngKdf::generate(32, wb).isError());
  EXPECT_EQ(a.size(), 32u);
  // Two equal draws of 32 random bytes have a chance of 1 in 2^256, so this comparison does not
  // fail by accident.
  EXPECT_NE(toHex(a), toHex(b));
  ZTMemBlock none;
  ZTMemWriter wn(&none);
  // Zero bytes is a valid request that writes nothing, while one byte above the limit, requested
  // below through the same writer, is an error.
  EXPECT_FALSE(ZTRngKdf::generate(0, wn).isError());
  EXPECT_EQ(none.size(), 0u);
  ZTResult r = ZTRngKdf::generate(268435456u, wn);
  EXPECT_TRUE(mentions(r, "Key size provided is too large: Max allowed <268435455>. Actual <268435456>."));
  std::shared_ptr<IKey> key;
  ASSERT_FALSE(ZTRngKdf::generateSymmetricKey(16, key).isError());
  EXPECT_EQ(key->sizeBytes(), 16u);
}

namespace {

const std::vector<uint8_t> kWrappingKey = fromHex("000102030405060708090a0b0c0d0e0f");

// Expects the data to be read to its end. A failed check does not stop the test, so the envelope
// is returned in either case and the caller's own assertions run on it.
ZTContainer seal(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key = kWrappingKey) {
  ZTEncryptedEnvelopeV0Factory factory(ZTEncryptedEnvelopeV0Factory::kAes128KeyWrap);
  ZTMemReader reader = readerOf(data);
  ZTContainer envelope;
  EXPECT_FALSE(factory.createEnvelope(keyOf(key), reader, envelope).isError());
  EXPECT_EQ(reader.remaining(), 0u);
  return envelope;
}

// Hands the result code back unchecked, because many callers expect a failure.
ZTResult open(const ZTContainer& envelope, std::vector<uint8_t>& data, const std::vector<uint8_t>& key = kWrappingKey) {
  ZTEncryptedEnvelopeV0Factory factory(ZTEncryptedEnvelopeV0Factory::kAes128KeyWrap);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ZTResult r = factory.openEnvelope(keyOf(key), envelope, writer);
  // Copied whether or not opening succeeded, and replacing what data held before. This is what
  // lets the tamper tests see that a refused envelope produced no output.
  data.assign(out.data(), out.data() + out.size());
  return r;
}

std::vector<uint8_t> member(const ZTContainer& c, const char16_t* name) {
  ZTMemBlock block;
  EXPECT_FALSE(c.getMemBlock(name, block).isError()) << narrow(name);
  return std::vector<uint8_t>(block.data(), block.data() + block.size());
}

// Callers that edit the returned container have to store it in an envelope again with
// setContainer.
ZTContainer wrappedKeyOf(const ZTContainer& envelope) {
  ZTContainer key;
  EXPECT_FALSE(envelope.getContainer(u"Key", key).isError());
  return key;
}

}  // namespace

TEST(EncryptedEnvelope, RoundTripAndLayout) {
  const std::vector<uint8_t> data = pseudoRandom(100, 4);
  ZTContainer envelope = seal(data);
  int32_t version = -1;
  ASSERT_FALSE(envelope.getInt32(u"Version", version).isError());
  EXPECT_EQ(version, 0);
  EXPECT_EQ(member(envelope, u"IV").size(), 16u);
  // No padding is added: 100 is not a multiple of the 16-byte AES block, so padding to whole
  // blocks would give 112.
  EXPECT_EQ(member(envelope, u"Ciphertext").size(), 100u);
  EXPECT_EQ(member(envelope, u"ICV").size(), 20u);
  ZTContainer key = wrappedKeyOf(envelope);
  ZTString algorithm;
  ASSERT_FALSE(key.getString(u"WrappingAlgorithm", algorithm).isError());
  EXPECT_EQ(narrow(algorithm.c_str()), "kw-aes128");
  // AES key wrap adds 8 bytes of integrity data, so 24 bytes here hold a 16-byte key.
  EXPECT_EQ(member(key, u"Ciphertext").size(), 24u);

  std::vector<uint8_t> back;
  ASSERT_FALSE(open(envelope, back).isError());
  EXPECT_EQ(toHex(back), toHex(data));

  // Fresh keys and IVs: the same data seals differently every time.
  ZTContainer again = seal(data);
  for (const char16_t* name : {u"IV", u"Ciphertext", u"ICV"})
    EXPECT_NE(toHex(member(envelope, name)), toHex(member(again, name))) << narrow(name);
  EXPECT_NE(toHex(member(key, u"Ciphertext")), toHex(member(wrappedKeyOf(again), u"Ciphertext")));
}

TEST(EncryptedEnvelope, EmptyData) {
  ZTContainer envelope = seal({});
  EXPECT_EQ(member(envelope, u"Ciphertext").size(), 0u);
  // Starts with one byte so that the empty result has to come from open and not from the initial
  // state.
  std::vector<uint8_t> back{1};
  ASSERT_FALSE(open(envelope, back).isError());
  EXPECT_TRUE(back.empty());
}

// Every byte of IV, Ciphertext and ICV is covered by the ICV: a change anywhere fails with
// eVerifyFailed and nothing reaches the writer. A changed wrapped key fails its own integrity
// check in the key unwrap.
TEST(EncryptedEnvelope, AnyFlippedByteFailsAndWritesNothing) {
  const std::vector<uint8_t> data = pseudoRandom(40, 6);
  const ZTContainer envelope = seal(data);
  zttest::LogCaptureScope quiet;
  // With 40 bytes of data this opens 16 + 40 + 20 = 76 envelopes, each with a single flipped bit.
  for (const char16_t* name : {u"IV", u"Ciphertext", u"ICV"}) {
    const std::vector<uint8_t> original = member(envelope, name);
    for (size_t at = 0; at < original.size(); ++at) {
      std::vector<uint8_t> changed = original;
      changed[at] ^= 0x01;
      ZTContainer tampered(envelope);
      tampered.setMemBlock(name, ZTMemBlock(changed.data(), static_cast<uint32_t>(changed.size())));
      std::vector<uint8_t> back;
      EXPECT_EQ(open(tampered, back).getCode(), ZTError::eVerifyFailed) << narrow(name) << " byte " << at;
      EXPECT_TRUE(back.empty());
    }
  }
  const std::vector<uint8_t> wrapped = member(wrappedKeyOf(envelope), u"Ciphertext");
  for (size_t at = 0; at < wrapped.size(); ++at) {
    std::vector<uint8_t> changed = wrapped;
    changed[at] ^= 0x80;
    // Both containers are taken anew from the intact envelope in each round, so only one of the 24
    // wrapped bytes is ever wrong.
    ZTContainer key = wrappedKeyOf(envelope), tampered(envelope);
    key.setMemBlock(u"Ciphertext", ZTMemBlock(changed.data(), static_cast<uint32_t>(changed.size())));
    tampered.setContainer(u"Key", key);
    std::vector<uint8_t> back;
    EXPECT_EQ(open(tampered, back).getCode(), ZTSecurityError::eIntegrityFailed) << "wrapped key byte " << at;
    EXPECT_TRUE(back.empty());
  }
  std::vector<uint8_t> back;
  // A wrong wrapping key of the right length passes the length check and is noticed only by the
  // unwrap, with the same code as a damaged wrapped key.
  EXPECT_EQ(open(envelope, back, std::vector<uint8_t>(16, 3)).getCode(), ZTSecurityError::eIntegrityFailed);
  EXPECT_TRUE(back.empty());
}

TEST(EncryptedEnvelope, VersionAlgorithmAndKeyChecks) {
  ZTContainer envelope = seal(bytesOf("data"));
  std::vector<uint8_t> back;

  ZTContainer key = wrappedKeyOf(envelope), upper(envelope);
  // The name is matched without regard to case, and its stored spelling does not enter the ICV, or
  // the changed envelope would not open.
  key.setString(u"WrappingAlgorithm", u"KW-AES128");
  upper.setContainer(u"Key", key);
  ASSERT_FALSE(open(upper, back).isError());
  EXPECT_EQ(toHex(back), toHex(bytesOf("data")));

  ZTContainer other(envelope);
  key.setString(u"WrappingAlgorithm", u"kw-aes256");
  other.setContainer(u"Key", key);
  EXPECT_TRUE(mentions(open(other, back), "Invalid key wrapping algorithm <kw-aes256>"));

  // Copied from the intact envelope, so the version is the only thing that can be refused.
  ZTContainer later(envelope);
  later.setInt32(u"Version", 1);
  EXPECT_TRUE(mentions(open(later, back), "envelopeVersion == kEncryptedEnvelopeVersion"));

  // The same key container now lacks the name altogether. Setting it under Key replaces the
  // kw-aes256 one that other held.
  key.removeMember(u"WrappingAlgorithm");
  other.setContainer(u"Key", key);
  EXPECT_TRUE(mentions(open(other, back), "wrappedKey.isMember(kWrappingAlgorithmField) == ZTStatus::eYes"));

  ZTEncryptedEnvelopeV0Factory factory(ZTEncryptedEnvelopeV0Factory::kAes128KeyWrap);
  ZTMemReader reader = readerOf(bytesOf("data"));
  ZTContainer made;
  EXPECT_TRUE(mentions(factory.createEnvelope(keyOf(std::vector<uint8_t>(32, 1)), reader, made),
                       "kExpectedKeyLengthBytes == wrappingKey->sizeBytes()"));
  // The constructor takes a number it does not know; the refusal comes only when an envelope is
  // made.
  ZTEncryptedEnvelopeV0Factory unknown(7);
  // A new reader keeps this attempt independent of how much the refused call before it has read.
  reader = readerOf(bytesOf("data"));
  EXPECT_TRUE(mentions(unknown.createEnvelope(keyOf(kWrappingKey), reader, made), "Invalid key wrapping algorithm <7>"));
}
