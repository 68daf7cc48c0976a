/*
 * Checks HMAC-SHA1 creation, computing and verifying against published vectors, OpenSSL's one-shot
 * call and Python's hmac. A MAC is made either in one call from a reader to a writer, or through a
 * Computation that takes pieces and finishes once. The keyed object is set up once and then shared
 * by many computations, which may overlap or run on several threads, so many tests reuse one
 * object and compare it with a context keyed afresh. Others pin down the rules for key type and
 * size, MAC length, output room and input size, and what is left untouched after a refusal.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "crypto/primitives/ZTOpensslHmac.h"
#include "crypto/tests/CryptoTestSupport.h"

using cryptotest::bytesOf;
using cryptotest::fromHex;
using cryptotest::keyOf;
using cryptotest::readerOf;
using cryptotest::toHex;
using zttest::narrow;

namespace {

// Runs the one-call form and returns the MAC as hex. It can be called again and again on one
// object, and the repeated rounds below depend on that.
std::string macOf(IMac& mac, const std::vector<uint8_t>& data) {
  ZTMemReader reader = readerOf(data);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  EXPECT_EQ(mac.mac(reader, writer), ZTError::eNoError);
  EXPECT_EQ(reader.remaining(), 0u);
  return toHex(out);
}

// Each argument "key:data" in hex; one HMAC-SHA1 a line.
const char kPythonHmacSha1[] =
    "import sys, hmac, hashlib\n"
    "for arg in sys.argv[1:]:\n"
    "    key, data = (bytes.fromhex(x) for x in arg.split(\":\"))\n"
    "    print(hmac.new(key, data, hashlib.sha1).hexdigest())\n";

// The library's one-shot HMAC, which sets up a context of its own for every call.
std::string oneShotSha1(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // data() of an empty vector may be null, so kNone supplies a valid address to go with the length
  // of zero.
  static const unsigned char kNone = 0;
  EXPECT_NE(HMAC(EVP_sha1(), key.empty() ? &kNone : key.data(), static_cast<int>(key.size()),
                 data.empty() ? &kNone : data.data(), data.size(), out, &size),
            nullptr);
  return toHex(out, size);
}

// The data in pieces: cut at each of `cuts` (positions past the end are left out).
std::string piecesOf(ZTOpensslHmac& hmac, const std::vector<uint8_t>& data, const std::vector<size_t>& cuts) {
  // The computation holds its own progress and takes the key from `hmac`, so calling this again,
  // even from several threads at once, can share one object.
  ZTOpensslHmac::Computation computation(hmac);
  size_t from = 0;
  for (size_t cut : cuts) {
    // Cuts that go backwards or past the end are skipped, so one list serves every message length.
    // With 64 bytes and cuts 0, 1, 13, 64, 65, 700 the loop sends pieces of 0, 1, 12 and 51 bytes
    // and ignores the last two cuts.
    if (cut < from || cut > data.size()) continue;
    EXPECT_EQ(computation.update(data.data() + from, cut - from), ZTError::eNoError);
    from = cut;
  }
  // The rest is sent even when it is empty, so update has to accept a length of zero, for an empty
  // message perhaps with a null pointer.
  EXPECT_EQ(computation.update(data.data() + from, data.size() - from), ZTError::eNoError);
  uint8_t out[ZTOpensslHmac::kMaxDigestBytes];
  uint32_t produced = 0;
  EXPECT_EQ(computation.finish(out, sizeof(out), produced), ZTError::eNoError);
  return toHex(out, produced);
}

// A key of another kind, as the RSA keys are.
class OtherKey : public IKey {
 public:
  explicit OtherKey(int32_t type) : type_(type) {}
  int32_t type() const override { return type_; }
  // Sixteen bytes meets the minimum key size, so a refusal of this key can come from its type
  // alone.
  uint32_t sizeBytes() const override { return 16; }

 private:
  int32_t type_;
};

}  // namespace

// RFC 2202, section 3. Case 2's key ("Jefe") is below the 16-byte minimum; see KeyRules.
TEST(Hmac, Sha1MatchesRfc2202) {
  // Cases 6 and 7 use an 80-byte key, longer than the 64-byte block, which HMAC replaces by its
  // hash before use.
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
    // Reading moves a reader forward, so the verifier gets fresh ones for the data and for the
    // expected MAC.
    ZTMemReader data = readerOf(c.data), expected = readerOf(fromHex(c.mac));
    EXPECT_EQ(verifier->verify(data, expected), ZTError::eNoError) << c.number;
  }
}

TEST(Hmac, KeyRules) {
  struct Case {
    const char* name;
    std::shared_ptr<IKey> key;
    // Selects ZTHmac128Sha1, which takes keys of exactly 16 bytes. ZTHmacSha1 sets just a lower
    // bound of 16, which is why the same 20-byte key passes in one row and fails in the next.
    bool only16;
    ZTResultCode code;
    // Expected message text. A "*" stands for the source location, which changes as the code is
    // edited; without one, the text may appear anywhere in the message.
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
    // A refused create must leave the pointer empty, so a caller that tests the pointer alone is
    // not misled.
    EXPECT_EQ(static_cast<bool>(mac), c.code == ZTError::eNoError) << c.name;
    // The location sits where the "*" is.
    const std::string message = narrow(made.getMessage()), text = c.text;
    const size_t star = text.find('*');
    if (star == std::string::npos) {
      // The success rows have an empty text, which is found in any message, so for them the result
      // code is the real check.
      EXPECT_NE(message.find(text), std::string::npos) << c.name << ": " << message;
    } else {
      // rfind with position 0 can match at the very start alone, so the part before the star must
      // open the message. The part after it may follow at any distance.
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
  // The full 20-byte MAC comes from the MAC object and is handed to a separate verifier with the
  // same key, so the two must agree.
  const std::vector<uint8_t> right = fromHex(macOf(*mac, bytesOf("packet")));
  std::vector<uint8_t> wrong = right;
  // Index 19 is the last byte, so a comparison that stopped early would miss this change.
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
    // What is left shows the order of the checks. A MAC of the right length is read completely
    // even when it does not match, while one of 19 or 21 bytes is refused before any of it is
    // read.
    EXPECT_EQ(expected.remaining(), c.left) << c.name;
  }
}

// A generic HMAC made with a MAC size below the digest's length writes only that many bytes.
TEST(Hmac, ShorterMacSizeStaysInsideItsRoom) {
  zttest::LogCaptureScope log;
  std::shared_ptr<IMac> mac;
  // The 12 is the MAC size, against the 20 bytes that SHA-1 produces.
  ASSERT_EQ(ZTOpensslHmac::create(keyOf(std::vector<uint8_t>(20, 0x0b)), EVP_sha1(), 12, 64, 16, mac).getCode(),
            ZTError::eNoError);
  // These 24 hex digits are the first 12 bytes of the MAC in RFC 2202 case 1, which has the same
  // key and data. The call itself succeeds, and the size difference shows in the log.
  EXPECT_EQ(macOf(*mac, bytesOf("Hi There")), "b617318655057264e28bc0b6");
  EXPECT_TRUE(log.capture->contains(u"incorrect mac size"));
}

TEST(Hmac, AgreesWithPythonHmac) {
  std::vector<std::string> args;
  std::vector<std::string> mine;
  for (uint32_t i = 0; i < 12; ++i) {
    // Key sizes run from 16 to 93 in steps of 7. From i = 7 on (65 bytes) the key is longer than a
    // block, so both ways of preparing a key are compared with Python.
    const auto key = cryptotest::pseudoRandom(16 + i * 7, 100 + i);
    const auto data = cryptotest::pseudoRandom(i * 29, 200 + i);
    std::shared_ptr<IMac> mac;
    ASSERT_EQ(ZTHmacSha1::create(keyOf(key), mac).getCode(), ZTError::eNoError);
    // An empty message needs no placeholder here: "key:" still splits into two parts, the second
    // of them empty.
    args.push_back(toHex(key) + ":" + toHex(data));
    mine.push_back(macOf(*mac, data));
  }
  cryptotest::expectPythonLines(kPythonHmacSha1, args, mine);
}

TEST(Hmac, InputAboveTheLimitIsRefused) {
  auto big = std::make_shared<ZTMemBlock>();
  // One byte above the largest input accepted, 268435455.
  ASSERT_EQ(big->resize(268435456), ZTError::eNoError);
  std::shared_ptr<IMac> mac;
  std::shared_ptr<IMacVerifier> verifier;
  const auto key = keyOf(std::vector<uint8_t>(16, 7));
  ASSERT_EQ(ZTHmacSha1::create(key, mac).getCode(), ZTError::eNoError);
  ASSERT_EQ(ZTHmacSha1::createVerifier(key, verifier).getCode(), ZTError::eNoError);
  // Braces again, because parentheses would turn this into a function declaration.
  ZTMemReader data{std::shared_ptr<const ZTMemBlock>(big)};
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  EXPECT_EQ(mac->mac(data, writer), ZTError::eBadParameter);
  // Twenty zero bytes have the right length for a MAC, so the refusal below must come from the
  // size of the data and not from the expected value.
  ZTMemReader expected = readerOf(std::vector<uint8_t>(20, 0));
  EXPECT_EQ(verifier->verify(data, expected), ZTError::eBadParameter);
  // Neither the MAC nor the verifier may have moved the shared reader, and the output stays empty.
  EXPECT_EQ(data.position(), 0u);
  EXPECT_EQ(out.size(), 0u);
}

// The key is set once per object; every MAC after the first starts from that keyed state. Keys
// around the block size (shorter, equal, longer: hashed first) and messages around the padding
// boundaries, whole and in pieces, each several times on one object.
TEST(Hmac, KeyedOnceMatchesAFreshContextEveryTime) {
  const size_t keySizes[] = {16, 20, 63, 64, 65, 100};
  // Padding takes at least 9 bytes: 55 + 9 = 64 just fills a block, 56 spills into another, and
  // 119 + 9 = 128 fills two.
  const size_t dataSizes[] = {0, 1, 55, 56, 63, 64, 65, 119, 1000, 5000};
  for (size_t keySize : keySizes) {
    const auto key = cryptotest::pseudoRandom(keySize, static_cast<uint32_t>(keySize));
    std::shared_ptr<ZTOpensslHmac> hmac;
    // createHmac returns the concrete class, which can compute, verify and open a Computation, so
    // one keyed object goes through each of these paths.
    ASSERT_EQ(ZTHmacSha1::createHmac(keyOf(key), hmac).getCode(), ZTError::eNoError) << keySize;
    for (size_t dataSize : dataSizes) {
      const auto data = cryptotest::pseudoRandom(dataSize, static_cast<uint32_t>(1000 + dataSize));
      const std::string fresh = oneShotSha1(key, data);
      const std::string name = std::to_string(keySize) + "-byte key, " + std::to_string(dataSize) + " bytes";
      // A first MAC that altered the keyed state would show up as a difference in round 1 or 2.
      for (int round = 0; round < 3; ++round) EXPECT_EQ(macOf(*hmac, data), fresh) << name << ", round " << round;
      EXPECT_EQ(piecesOf(*hmac, data, {0, 1, 13, 64, 65, 700}), fresh) << name << " in pieces";
      // The expected value comes from the one-shot call, so verify is not merely compared with the
      // object's own result. It also uses the object between the MACs of one length and the next.
      ZTMemReader reader = readerOf(data), expected = readerOf(fromHex(fresh));
      EXPECT_EQ(hmac->verify(reader, expected), ZTError::eNoError) << name;
    }
  }
}

// Two computations open on one object at once do not disturb each other.
TEST(Hmac, OverlappingComputationsAndThreadsShareOneObject) {
  const auto key = cryptotest::pseudoRandom(16, 7);
  std::shared_ptr<ZTOpensslHmac> hmac;
  ASSERT_EQ(ZTHmac128Sha1::createHmac(keyOf(key), hmac).getCode(), ZTError::eNoError);
  const auto a = bytesOf("first message"), b = bytesOf("second, longer message");
  {
    ZTOpensslHmac::Computation first(*hmac), second(*hmac);
    // The first message is left open after 5 bytes while the second is fed and finished. A digest
    // state shared between the two would mix their bytes.
    ASSERT_EQ(first.update(a.data(), 5), ZTError::eNoError);
    ASSERT_EQ(second.update(b.data(), b.size()), ZTError::eNoError);
    ASSERT_EQ(first.update(a.data() + 5, a.size() - 5), ZTError::eNoError);
    uint8_t out[ZTOpensslHmac::kMaxDigestBytes];
    uint32_t produced = 0;
    ASSERT_EQ(second.finish(out, sizeof(out), produced), ZTError::eNoError);
    // Compared at once, because first.finish writes into the same buffer.
    EXPECT_EQ(toHex(out, produced), oneShotSha1(key, b));
    ASSERT_EQ(first.finish(out, sizeof(out), produced), ZTError::eNoError);
    EXPECT_EQ(toHex(out, produced), oneShotSha1(key, a));
    EXPECT_EQ(first.finish(out, sizeof(out), produced), ZTError::eBadState) << "a computation finishes once";
    // `produced` still held 20 from the successful finish, so the refused call must have set it
    // back to zero.
    EXPECT_EQ(produced, 0u);
  }
  std::vector<std::vector<uint8_t>> messages;
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < 16; ++i) {
    messages.push_back(cryptotest::pseudoRandom(i * 97, 300 + i));
    // The expected values are worked out before the threads start, by a call that does not touch
    // the shared object.
    expected.push_back(oneShotSha1(key, messages.back()));
  }
  // One counter per thread: each thread writes its own element, so no lock is needed. The vector
  // must not be resized while the threads run.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t) {
    // `t` is captured by value because the loop changes it while the thread runs. The rest is
    // captured by reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // The threads start at messages 0, 5, 10 and 15 and step by one, so in the same round they
        // work on different messages.
        const size_t i = (t * 5 + static_cast<size_t>(round)) % messages.size();
        if (piecesOf(*hmac, messages[i], {i, 2 * i}) != expected[i]) ++wrong[t];
      }
    });
  }
  // Joining first makes the threads' writes to `wrong` visible here; reading the counters earlier
  // would be a data race.
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(Hmac, ComputationRefusesTooSmallRoomAndTooMuchInput) {
  std::shared_ptr<ZTOpensslHmac> hmac;
  ASSERT_EQ(ZTHmacSha1::createHmac(keyOf(std::vector<uint8_t>(16, 3)), hmac).getCode(), ZTError::eNoError);
  zttest::LogCaptureScope log;
  {
    ZTOpensslHmac::Computation computation(*hmac);
    // One byte less than a SHA-1 MAC needs.
    uint8_t out[19];
    // Starts at 7 so that the zero expected below must have been written by finish.
    uint32_t produced = 7;
    EXPECT_NE(computation.finish(out, sizeof(out), produced), ZTError::eNoError);
    EXPECT_EQ(produced, 0u);
  }
  {
    // The limit counts every piece: two halves above it fail as one block would.
    auto big = std::make_shared<ZTMemBlock>();
    ASSERT_EQ(big->resize(134217729), ZTError::eNoError);
    ZTOpensslHmac::Computation computation(*hmac);
    EXPECT_EQ(computation.update(big->data(), big->size()), ZTError::eNoError);
    // Each half holds 134217729 bytes and is accepted by itself, but two make 268435458, above the
    // limit of 268435455.
    EXPECT_EQ(computation.update(big->data(), big->size()), ZTError::eBadParameter);
    uint8_t out[ZTOpensslHmac::kMaxDigestBytes];
    uint32_t produced = 0;
    // The failed update sticks: finish reports the same error instead of giving a MAC over the
    // first half alone.
    EXPECT_EQ(computation.finish(out, sizeof(out), produced), ZTError::eBadParameter);
  }
  // The object still works after failed computations.
  EXPECT_EQ(macOf(*hmac, bytesOf("after")), oneShotSha1(std::vector<uint8_t>(16, 3), bytesOf("after")));
}

// The pieces of a computation against Python's hmac over the joined message.
TEST(Hmac, PiecesAgreeWithPythonHmac) {
  std::vector<std::string> args, mine;
  for (uint32_t i = 0; i < 8; ++i) {
    const auto key = cryptotest::pseudoRandom(16 + i * 11, 500 + i);
    const auto data = cryptotest::pseudoRandom(i * 173, 600 + i);
    std::shared_ptr<ZTOpensslHmac> hmac;
    ASSERT_EQ(ZTHmacSha1::createHmac(keyOf(key), hmac).getCode(), ZTError::eNoError);
    args.push_back(toHex(key) + ":" + toHex(data));
    // For i = 1 the 173 bytes go in as pieces of 1, 2, 97 and 73. For i = 0 the message is empty,
    // the cut at 1 is skipped and just empty updates are made.
    mine.push_back(piecesOf(*hmac, data, {1, i * 3, i * 100}));
  }
  cryptotest::expectPythonLines(kPythonHmacSha1, args, mine);
}
