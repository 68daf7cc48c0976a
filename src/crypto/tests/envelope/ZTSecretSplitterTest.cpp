/*
 * Checks the splitting of a secret into XOR shares and the string wrapping that hands out two such
 * shares beside an envelope. The splitter tests recombine the shares both with join and with an
 * XOR loop of their own, so an error made alike in split and join would still show. The wrap tests
 * need init with a purpose before wrap or unwrap, and unwrapping takes the same purpose, the
 * envelope and both of its shares.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/envelope/ZTSecretSplitter.h"
#include "crypto/envelope/ZTSplitKeySecretWrap.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTString.h"

using cryptotest::pseudoRandom;
using cryptotest::readerOf;
using cryptotest::toHex;
using zttest::narrow;

namespace {

using cryptotest::mentions;

// Needs at least one share, and no share shorter than the first, whose size sets the length of the
// result. For one byte, shares 5a and 0f give 55.
std::vector<uint8_t> xorOf(const std::vector<ZTMemBlock>& shares) {
  std::vector<uint8_t> out(shares[0].size());
  for (const auto& share : shares)
    for (size_t i = 0; i < out.size(); ++i) out[i] ^= share.data()[i];
  return out;
}

}  // namespace

TEST(SecretSplitter, SharesRecombineInAnyOrder) {
  const std::vector<uint8_t> secret = pseudoRandom(16, 8);
  for (size_t count : {2u, 3u}) {
    // The size of the vector tells split how many shares to make; the blocks themselves start
    // empty.
    std::vector<ZTMemBlock> shares(count);
    ZTMemReader reader = readerOf(secret);
    ASSERT_FALSE(ZTSecretSplitter::split(reader, shares).isError());
    EXPECT_EQ(reader.remaining(), 0u);
    for (const auto& share : shares) {
      EXPECT_EQ(share.size(), 16u);
      EXPECT_TRUE(share.isSecure());
      EXPECT_NE(toHex(share), toHex(secret));
    }
    EXPECT_EQ(toHex(xorOf(shares)), toHex(secret));
    // XOR does not depend on order, so the reversed list has to join to the same secret.
    std::reverse(shares.begin(), shares.end());
    ZTMemBlock joined;
    ZTMemWriter writer(&joined);
    ASSERT_FALSE(ZTSecretSplitter::join(shares, writer).isError());
    EXPECT_EQ(toHex(joined), toHex(secret));
    EXPECT_TRUE(joined.isSecure());
  }
}

TEST(SecretSplitter, RefusedInputs) {
  std::vector<ZTMemBlock> one(1), two(2);
  ZTMemReader reader = readerOf({1, 2, 3});
  // A single share would be the secret itself, so split and join both insist on at least two.
  EXPECT_TRUE(mentions(ZTSecretSplitter::split(reader, one), "keyShares.size() > 1"));
  EXPECT_EQ(one[0].size(), 0u);
  ZTMemReader empty = readerOf({});
  EXPECT_TRUE(mentions(ZTSecretSplitter::split(empty, two), "secret.getAvailable() > 0"));

  std::vector<ZTMemBlock> uneven;
  uneven.emplace_back(pseudoRandom(16, 1).data(), 16);
  uneven.emplace_back(pseudoRandom(15, 2).data(), 15);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  // Shares of 16 and 15 bytes cannot be combined byte by byte, and they are refused before
  // anything is written.
  EXPECT_TRUE(mentions(ZTSecretSplitter::join(uneven, writer), "m1.getSize() == m2.getSize()"));
  EXPECT_EQ(out.size(), 0u);
  EXPECT_TRUE(mentions(ZTSecretSplitter::join(one, writer), "keyShares.size() > 1"));
}

namespace {

// Keeps an envelope together with the shares made for it. The vector starts with two empty blocks,
// which wrap fills.
struct Wrapped {
  ZTContainer envelope;
  std::vector<ZTMemBlock> shares = std::vector<ZTMemBlock>(2);
};

Wrapped wrapWith(ZTSplitKeySecretWrap& wrap, const ZTString& secret) {
  Wrapped w;
  EXPECT_FALSE(wrap.wrap(secret, w.shares, w.envelope).isError());
  return w;
}

}  // namespace

TEST(SplitKeySecretWrap, RoundTripsAcrossObjects) {
  // Mixes characters of one, two, three and four bytes in UTF-8; the last one is a surrogate pair
  // in UTF-16.
  const ZTString secret(u"p\u00e4ssw\u00f6rd \u20ac \U0001F511");
  Wrapped w;
  {
    // Destroyed at the end of this block, so the reader below can rely on nothing but the purpose,
    // the envelope and the shares.
    ZTSplitKeySecretWrap writer;
    ASSERT_FALSE(writer.init(ZTUTF8String("launcher credentials")).isError());
    w = wrapWith(writer, secret);
  }
  // Another object with the same purpose stands for a later run.
  ZTSplitKeySecretWrap reader;
  ASSERT_FALSE(reader.init(ZTUTF8String("launcher credentials")).isError());
  ZTString back;
  ASSERT_FALSE(reader.unwrap(w.envelope, w.shares, back).isError());
  EXPECT_TRUE(back == secret);
  EXPECT_TRUE(back.isSecure());

  std::swap(w.shares[0], w.shares[1]);
  ZTString swapped;
  ASSERT_FALSE(reader.unwrap(w.envelope, w.shares, swapped).isError());
  EXPECT_TRUE(swapped == secret);

  ZTString empty;
  // An empty string is a valid secret for wrap, although split refuses empty input.
  Wrapped none = wrapWith(reader, ZTString(u""));
  ASSERT_FALSE(reader.unwrap(none.envelope, none.shares, empty).isError());
  EXPECT_EQ(narrow(empty.c_str()), "");
}

TEST(SplitKeySecretWrap, WrongShareOrPurposeFails) {
  ZTSplitKeySecretWrap wrap, other;
  ASSERT_FALSE(wrap.init(ZTUTF8String("purpose")).isError());
  ASSERT_FALSE(other.init(ZTUTF8String("another purpose")).isError());
  Wrapped w = wrapWith(wrap, ZTString(u"secret"));
  zttest::LogCaptureScope quiet;
  ZTString back;
  EXPECT_EQ(other.unwrap(w.envelope, w.shares, back).getCode(), ZTSecurityError::eIntegrityFailed);
  for (size_t which = 0; which < 2; ++which) {
    std::vector<ZTMemBlock> changed = w.shares;
    // Flipping a bit in one share flips the same bit in the joined value, whichever share it is,
    // so both rounds have to fail alike.
    changed[which].data()[3] ^= 0x10;
    EXPECT_EQ(wrap.unwrap(w.envelope, changed, back).getCode(), ZTSecurityError::eIntegrityFailed) << which;
  }

  // The same object and the same secret still give new shares and a new ciphertext.
  Wrapped again = wrapWith(wrap, ZTString(u"secret"));
  EXPECT_NE(toHex(again.shares[0]), toHex(w.shares[0]));
  ZTMemBlock a, b;
  ASSERT_FALSE(again.envelope.getMemBlock(u"Ciphertext", a).isError());
  ASSERT_FALSE(w.envelope.getMemBlock(u"Ciphertext", b).isError());
  EXPECT_NE(toHex(a), toHex(b));
}

TEST(SplitKeySecretWrap, NeedsAPurposeFirst) {
  ZTSplitKeySecretWrap wrap;
  Wrapped w;
  ZTResult r = wrap.wrap(ZTString(u"x"), w.shares, w.envelope);
  EXPECT_EQ(r.getCode(), ZTError::eBadState);
  EXPECT_TRUE(mentions(r, "_initialized == true"));
  EXPECT_TRUE(mentions(wrap.init(ZTUTF8String("")), "purpose.numCharsUsed() > 0"));
  ZTString back;
  // The refused init has left the object uninitialized, so unwrap reports the same state error as
  // wrap did.
  EXPECT_EQ(wrap.unwrap(w.envelope, w.shares, back).getCode(), ZTError::eBadState);
}
