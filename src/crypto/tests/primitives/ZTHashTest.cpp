/*
 * Checks SHA-1 and MD5 digests against published vectors, streamed input and Python's hashlib,
 * then the ways in which the same hash objects refuse work. Most tests get an object from a create
 * call, feed it a reader over the input and let it write raw digest bytes through a writer, which
 * are then compared as lower-case hex. One object may digest many messages in a row, because
 * finishing a digest makes it ready for the next. The closing tests watch freed memory to see that
 * text given to the MD5 helper is wiped.
 */
#include "crypto/primitives/ZTHash.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "crypto/core/CryptoSupport.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "crypto/tests/FreedMemoryProbe.h"
#include "runtime/core/ZTString.h"

using cryptotest::bytesOf;
using cryptotest::readerOf;
using cryptotest::toHex;

namespace {

// The message is hashed after being repeated `repeat` times, so a million-byte input takes one
// letter in the table. The digest must be lower-case hex, since it is compared as a string with
// the result of toHex.
struct Vector {
  const char* name;
  std::string message;
  int repeat;
  const char* digest;
};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// EXPECT is used because ASSERT returns void and does not compile in a function that returns a
// value. After a failed create the test therefore carries on with whatever the pointer holds.
std::shared_ptr<IHash> make(bool sha1) {
  std::shared_ptr<IHash> hash;
  EXPECT_EQ((sha1 ? ZTSha1::create(hash) : ZTMd5::create(hash)).getCode(), ZTError::eNoError);
  return hash;
}

std::string digestOf(IHash& hash, const std::vector<uint8_t>& data) {
  ZTMemReader reader = readerOf(data);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  EXPECT_EQ(hash.hash(reader, writer), ZTError::eNoError);
  // The hash must read its input to the end; a right digest with bytes left over would still
  // mislead a caller that reads on from the same reader.
  EXPECT_EQ(reader.remaining(), 0u);
  return toHex(out);
}

}  // namespace

TEST(Hash, Sha1MatchesRfc3174) {
  // The 56-byte message needs a second block: padding adds at least 9 bytes, and 56 + 9 = 65 is
  // more than 64. The 64-character message taken ten times is 640 bytes, exactly ten blocks of
  // data.
  const Vector vectors[] = {
      {"abc", "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"a million a", "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"eighty digits", "0123456701234567012345670123456701234567012345670123456701234567", 10,
       "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
      {"empty", "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  auto sha1 = make(true);
  EXPECT_EQ(sha1->hashSizeBytes(), 20u);
  EXPECT_EQ(sha1->blockSizeBytes(), 64u);
  // One object digests the whole table, so state left over from one vector would spoil the next.
  for (const auto& v : vectors) EXPECT_EQ(digestOf(*sha1, bytesOf(repeated(v.message, v.repeat))), v.digest) << v.name;
}

TEST(Hash, Md5MatchesRfc1321) {
  const Vector vectors[] = {
      {"empty", "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
      {"alphabet", "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
      {"alphanumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"eighty digits", "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
  };
  auto md5 = make(false);
  EXPECT_EQ(md5->hashSizeBytes(), 16u);
  EXPECT_EQ(md5->blockSizeBytes(), 64u);
  for (const auto& v : vectors) EXPECT_EQ(digestOf(*md5, bytesOf(repeated(v.message, v.repeat))), v.digest) << v.name;
}

TEST(Hash, StreamedUpdatesEqualOneCall) {
  const std::vector<uint8_t> data = cryptotest::pseudoRandom(1000, 7);
  for (bool sha1 : {true, false}) {
    auto oneShot = make(sha1);
    const std::string whole = digestOf(*oneShot, data);
    auto streamed = make(sha1);
    auto block = cryptotest::blockOf(data);
    // Pieces that start and end inside and across the 64-byte blocks, and an empty one.
    const uint32_t cuts[] = {0, 1, 1, 63, 130, 500, 1000};
    // Each reader covers the bytes from cuts[i - 1] up to cuts[i], giving pieces of 1, 0, 62, 67,
    // 370 and 500 bytes, 1000 together. A new cut must keep the list ascending and 1000 at its
    // end.
    for (size_t i = 1; i < std::size(cuts); ++i) {
      ZTMemReader piece(std::shared_ptr<const ZTMemBlock>(block), cuts[i - 1], cuts[i]);
      ASSERT_EQ(streamed->update(piece), ZTError::eNoError);
      EXPECT_EQ(piece.remaining(), 0u);
    }
    ZTMemBlock out;
    ZTMemWriter writer(&out);
    ASSERT_EQ(streamed->finish(writer), ZTError::eNoError);
    EXPECT_EQ(toHex(out), whole) << (sha1 ? "SHA-1" : "MD5");
    // finish re-arms the object: the next message is digested as by a fresh one.
    EXPECT_EQ(digestOf(*streamed, bytesOf("abc")), digestOf(*make(sha1), bytesOf("abc")));
  }
}

TEST(Hash, DigestIsAppendedAndEndsTheBlock) {
  auto sha1 = make(true);
  ZTMemBlock out(reinterpret_cast<const uint8_t*>("prefix-and-old-tail-bytes"), 25);
  ZTMemWriter writer(&out);
  // Position 7 is just behind "prefix-". The 20 digest bytes run from there to 27, past the old
  // end at 25, so the block has to grow by two.
  ASSERT_EQ(writer.setPosition(7).getCode(), ZTError::eNoError);
  ZTMemReader reader = readerOf(bytesOf("abc"));
  ASSERT_EQ(sha1->hash(reader, writer), ZTError::eNoError);
  EXPECT_EQ(out.size(), 27u);
  EXPECT_EQ(toHex(out.data() + 7, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Hash, ObjectWithoutItsDigestRefusesWork) {
  zttest::LogCaptureScope log;
  // Built directly instead of through create, so that the object can be kept after its _init has
  // failed.
  ZTOpensslHash hash;
  const ZTResult refused = hash._init(nullptr);
  EXPECT_EQ(refused.getCode(), ZTError::eBadParameter);
  EXPECT_NE(zttest::narrow(refused.getMessage()).find("Parameter check \"hashMethod\" failed at "), std::string::npos);
  EXPECT_EQ(hash.hashSizeBytes(), 0u);
  EXPECT_EQ(hash.blockSizeBytes(), 0u);
  EXPECT_TRUE(log.capture->contains(u". Internal Error.  This method should not be callable until after _init() is done."));
  ZTMemReader reader = readerOf(bytesOf("abc"));
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  EXPECT_EQ(hash.update(reader), ZTError::eBadState);
  EXPECT_EQ(hash.finish(writer), ZTError::eBadState);
  // A refused update must leave the input unread: the 3 bytes of "abc" are still there.
  EXPECT_EQ(reader.remaining(), 3u);
}

TEST(Hash, InputAboveTheLimitIsRefused) {
  zttest::LogCaptureScope log;
  auto big = std::make_shared<ZTMemBlock>();
  ASSERT_EQ(big->resize(qelcrypto::kMaxInputBytes + 1), ZTError::eNoError);
  // The braces matter: with parentheses this line would declare a function named reader that takes
  // a parameter named big.
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(big)};
  auto sha1 = make(true);
  EXPECT_EQ(sha1->update(reader), ZTError::eBadParameter);
  EXPECT_EQ(reader.position(), 0u);
  EXPECT_TRUE(log.capture->contains(u"Input is too large: Max allowed <268435455>. Actual <268435456>."));
  // One byte less is taken.
  ZTMemReader largest(std::shared_ptr<const ZTMemBlock>(big), 1);
  // Starting at offset 1 leaves 268435455 bytes, exactly the limit. The object is the one that has
  // just refused, so a refusal must not block later input.
  EXPECT_EQ(sha1->update(largest), ZTError::eNoError);
}

TEST(Hash, Md5OfTextHashesItsUtf8Bytes) {
  // The 25 old bytes are longer than a 16-byte digest, so the exact comparison below fails if any
  // of the old tail stays.
  ZTMemBlock digest(reinterpret_cast<const uint8_t*>("older and longer contents"), 25);
  ASSERT_EQ(ZTHash::md5(ZTString(u"message digest"), digest).getCode(), ZTError::eNoError);
  EXPECT_EQ(toHex(digest), "f96b697d7cb7938d525a2f31aaf161d0");
  // "é€" is C3 A9 E2 82 AC in UTF-8.
  ASSERT_EQ(ZTHash::md5(ZTString(u"\u00e9\u20ac"), digest).getCode(), ZTError::eNoError);
  auto md5 = make(false);
  EXPECT_EQ(toHex(digest), digestOf(*md5, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
}

TEST(Hash, AgreesWithPythonHashlib) {
  std::vector<std::string> args;
  std::vector<std::string> mine;
  for (uint32_t i = 0; i < 12; ++i) {
    // The lengths start at 0, 101, 202 and 111 and end at 535, so they fall at varied places
    // within the 64-byte blocks.
    const auto data = cryptotest::pseudoRandom(i * 37 + (i % 3) * 64, i + 1);
    // An empty message travels as "-", which the script turns back into no bytes.
    args.push_back(toHex(data).empty() ? "-" : toHex(data));
    // SHA-1, one space, MD5: the same line that Python's print makes of its two arguments.
    mine.push_back(digestOf(*make(true), data) + " " + digestOf(*make(false), data));
  }
  const std::string script =
      "import sys, hashlib\n"
      "for arg in sys.argv[1:]:\n"
      "    data = b\"\" if arg == \"-\" else bytes.fromhex(arg)\n"
      "    print(hashlib.sha1(data).hexdigest(), hashlib.md5(data).hexdigest())\n";
  cryptotest::expectPythonLines(script, args, mine);
}

// The probe itself: an ordinary block is freed as it was, a secure one wiped.
TEST(FreedMemoryProbe, SeesWhatIsFreedUnwiped) {
  const std::string secret = "probe-7f3a9c-secret";
  // The ordinary block is the control: unless the probe sees its bytes, not seeing those of the
  // secure block would prove nothing.
  for (bool secure : {false, true}) {
    // The probe has to outlive the inner scope, because the block's memory is released at that
    // closing brace.
    cryptotest::FreedMemoryProbe probe(secret);
    {
      ZTMemBlock block;
      block.setSecure(secure);
      ASSERT_FALSE(block.assign(secret.data(), static_cast<uint32_t>(secret.size())).isError());
    }
    EXPECT_EQ(probe.sawNeedle(), !secure) << (secure ? "secure" : "ordinary") << " block";
  }
}

// Callers hash pass phrases with it: its own copies of the text are wiped.
TEST(Hash, Md5OfTextLeavesNoCopyOfTheText) {
  const ZTString text(u"md5-pass-phrase-41c2e8");
  ZTMemBlock digest;
  cryptotest::FreedMemoryProbe probe("md5-pass-phrase-41c2e8");
  ASSERT_EQ(ZTHash::md5(text, digest).getCode(), ZTError::eNoError);
  // Checked while `text` is still alive, so the caller's own string has not been freed and cannot
  // be what the probe reports.
  EXPECT_FALSE(probe.sawNeedle());
}
