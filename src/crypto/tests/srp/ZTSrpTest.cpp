// The SRP variant of the system: the arithmetic against an independent script, the message
// exchange of both protocol versions and orders, and the refusals.
// The library's own copy of the published groups checks ours; its SRP calls are deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/srp.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "crypto/core/IHash.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/srp/ZTSrpCryptoClient.h"
#include "crypto/srp/ZTSrpCryptoServer.h"
#include "crypto/srp/ZTSrpDatabase.h"
#include "crypto/srp/ZTSrpDispatcher.h"
#include "crypto/srp/ZTSrpV0Server.h"
#include "crypto/srp/ZTSrpV0ServerImpl.h"
#include "crypto/srp/ZTSrpV1V0Client.h"
#include "crypto/srp/ZTSrpV1V0ClientImpl.h"
#include "crypto/srp/ZTSrpV1V0ServerAdapter.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTNarrowString.h"
#include "testsupport/TvqShell.h"

using cryptotest::toHex;
using zttest::narrow;

namespace {

// Written in upper case because it is compared directly with hexOf, which gives upper case digits.
const std::string kSaltHex = "00112233445566778899AABBCCDDEEFF";
// g^a mod N for this a has a zero leading byte at 128 bytes: its byte form is 127 bytes long.
const std::string kShortA = "1234567890ABCDEF1234567890ABCDEF1234567890ABD117";
// The draw handed to the test servers, and in one test a plain nonzero number in place of the
// server's public value.
const std::string kB = "ABCDEF0123456789ABCDEF0123456789";

std::string upper(std::string text) {
  // The cast to unsigned char is needed: std::toupper is undefined for negative values, which a
  // signed char above 127 would give.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
std::string hexOf(const ZTMemBlock& block) { return upper(toHex(block)); }
// Goes through the number's own byte form, so the text has two digits per byte and no padding to
// the group size: 5 becomes "05".
std::string hexOf(const ZTBigInt::Ptr& n) {
  ZTMemBlock block;
  ZTMemWriter writer(&block);
  EXPECT_EQ(n->toBytes(writer).getCode(), ZTError::eNoError);
  return hexOf(block);
}
ZTMemBlock blockOfHex(const std::string& hex) {
  const std::vector<uint8_t> bytes = cryptotest::fromHex(hex);
  return ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
std::string message(const ZTResult& r) { return narrow(r.getMessage()); }

// Hands out the given numbers as its draws, then zeros.
class FixedRng : public ZTRng {
 public:
  // The base class needs a library manager and gets the process-wide one, but the override below
  // draws nothing from it.
  explicit FixedRng(std::vector<std::string> hex)
      : ZTRng(qelcrypto::openssl::LibraryMgr::getInstance()), draws_(hex.begin(), hex.end()) {}
  // Ignores the requested size, so a test can inject numbers that a real draw of that size might
  // not give, such as N itself. The text is parsed only when the draw is made.
  ZTResult getBigInt(uint32_t, std::shared_ptr<ZTBigInt>& out) override {
    // Counted before anything can fail, and also for the zeros given out once the list is empty,
    // so tests can tell how often a caller tried.
    ++drawn;
    const std::string next = draws_.empty() ? "00" : draws_.front();
    if (!draws_.empty()) draws_.pop_front();
    std::shared_ptr<ZTBigIntFactory> factory;
    ZTResult r = ZTBigIntFactory::create(factory);
    return r.isError() ? r : factory->createFromHexString(ZTAsciiString(next.c_str()), out);
  }
  int drawn = 0;

 private:
  std::deque<std::string> draws_;
};

// A digest of 20 zero bytes whatever the input: drives u to 0.
class ZeroHash : public IHash {
 public:
  // Still uses up the input, as callers may check that the reader was emptied.
  ZTResultCode update(ZTMemReader& data) override { return data.skip(data.remaining()).getCode(); }
  ZTResultCode hash(ZTMemReader& data, ZTMemWriter& digest) override {
    update(data);
    return finish(digest);
  }
  ZTResultCode finish(ZTMemWriter& digest) override {
    const uint8_t zeros[20] = {};
    return digest.writeBytes(zeros, 20).getCode();
  }
  // Digest and block size are those of SHA-1, so the class can stand in for it without changing
  // the length of any proof.
  uint32_t hashSizeBytes() const override { return 20; }
  uint32_t blockSizeBytes() const override { return 64; }
};

// The reference script's lines for fixed inputs.
struct Reference {
  // The order of these members is the order of the script's output lines, since reference() fills
  // them by position.
  std::string v, A, B, u, S, M1, M2;
};
Reference reference(const std::string& identity, const std::string& password, const std::string& a,
                    const std::string& b) {
  const std::string path = (std::filesystem::path(TVQ_TEST_DATA).parent_path() / "srp_reference.py").string();
  // The helper takes program text rather than a path, so a one-line program opens the script file
  // and runs it.
  const std::string script = "exec(open(\"" + path + "\").read())";
  std::string out;
  EXPECT_TRUE(tvqtest::python(script, {kSaltHex, identity, password, a, b}, out)) << "python3 is needed";
  std::vector<std::string> lines;
  size_t start = 0;
  // Collects complete lines only: text after the last newline is ignored.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  // Keeps the indexing below within bounds. If the script failed, the missing values become empty
  // strings and the comparisons in the calling test fail with a readable message.
  lines.resize(7);
  return {lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6]};
}

class Srp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helpers below all depend on this factory and hash, which is why a failure here is fatal
    // and stops the test.
    ASSERT_EQ(ZTBigIntFactory::create(factory).getCode(), ZTError::eNoError);
    ASSERT_EQ(ZTSha1::create(sha1).getCode(), ZTError::eNoError);
  }

  // Builds a server whose first draw is b. A second draw would return zero, which the ephemeral
  // search refuses, so b has to be usable as it is.
  std::shared_ptr<ZTSrpCryptoServer> server(const std::string& b) {
    std::shared_ptr<ZTSrpCryptoServer> s;
    EXPECT_EQ(ZTSrpCryptoServer::create(factory, std::make_shared<FixedRng>(std::vector<std::string>{b}), sha1,
                                        ZTAsciiString(qelcrypto::srp::kGroupN), ZTAsciiString(qelcrypto::srp::kGroupG), s)
                  .getCode(),
              ZTError::eNoError);
    return s;
  }
  // Client counterpart of server(): its first draw is a. A null hash means the fixture's SHA-1; a
  // test passes its own to force a digest.
  std::shared_ptr<ZTSrpCryptoClient> client(const std::string& a, const char* identity, const char* password,
                                            std::shared_ptr<IHash> hash = nullptr) {
    std::shared_ptr<ZTSrpCryptoClient> c;
    EXPECT_EQ(ZTSrpCryptoClient::create(factory, std::make_shared<FixedRng>(std::vector<std::string>{a}),
                                        hash ? hash : sha1, ZTAsciiString(qelcrypto::srp::kGroupN),
                                        ZTAsciiString(qelcrypto::srp::kGroupG), ZTUTF8String(identity),
                                        ZTUTF8String(password), c)
                  .getCode(),
              ZTError::eNoError);
    return c;
  }
  ZTBigInt::Ptr number(const std::string& hex) {
    ZTBigInt::Ptr n;
    EXPECT_EQ(factory->createFromHexString(ZTAsciiString(hex.c_str()), n).getCode(), ZTError::eNoError);
    return n;
  }
  // A verifier for the salt, an identity and a password.
  ZTBigInt::Ptr verifier(const char* identity, const char* password) {
    ZTMemBlock salt = blockOfHex(kSaltHex);
    ZTMemReader reader(&salt);
    ZTBigInt::Ptr v;
    // Any draw would do here: computing a verifier does not use the server's ephemeral value, and
    // none is generated.
    EXPECT_EQ(server("02")->computeVerifier(reader, ZTUTF8String(identity), ZTUTF8String(password), v).getCode(),
              ZTError::eNoError);
    EXPECT_EQ(reader.remaining(), 0u);
    return v;
  }
  std::shared_ptr<ZTSrpDatabase> database(const ZTBigInt::Ptr& v) {
    std::shared_ptr<ZTSrpDatabase> db;
    // The verifier is stored in its shortest byte form, the one hexOf gives, without padding to
    // the size of N.
    EXPECT_EQ(ZTSrpDatabase::create(blockOfHex(kSaltHex), blockOfHex(hexOf(v)), db).getCode(), ZTError::eNoError);
    return db;
  }

  std::shared_ptr<ZTBigIntFactory> factory;
  std::shared_ptr<IHash> sha1;
};

// ---- Arithmetic --------------------------------------------------------------------------------

TEST_F(Srp, BothSidesComputeWhatTheReferenceComputes) {
  // The cases vary the lengths of the draws, put the short-A number on either side and include
  // text outside ASCII, which has to enter the hash as UTF-8. One literal is split before its last
  // letter because "e" is a hex digit and would otherwise be read as part of the escape in front
  // of it.
  struct Case {
    const char* identity;
    const char* password;
    std::string a, b;
  } cases[] = {
      {"", "pw", kShortA, kB},
      {"bob", "correct horse", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", "DEADBEEF"},
      {"\xC3\xA9lise", "Gr\xC3\xBC\xC3\x9F" "e", "77777777777777777777777777777777", kShortA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("identity '") + c.identity + "'");
    const Reference ref = reference(c.identity, c.password, c.a, c.b);
    auto s = server(c.b);
    auto cl = client(c.a, c.identity, c.password);
    const ZTBigInt::Ptr v = verifier(c.identity, c.password);
    EXPECT_EQ(hexOf(v), ref.v);

    ASSERT_EQ(s->setVerifier(v).getCode(), ZTError::eNoError);
    // Has to come before computePublicValue, which refuses to run without an ephemeral value. The
    // client follows the same order below.
    ASSERT_EQ(s->generateEphemeralValue().getCode(), ZTError::eNoError);
    ASSERT_EQ(s->computePublicValue().getCode(), ZTError::eNoError);
    ASSERT_EQ(cl->generateEphemeralValue().getCode(), ZTError::eNoError);
    ASSERT_EQ(cl->computePublicValue().getCode(), ZTError::eNoError);
    EXPECT_EQ(hexOf(cl->getA()), ref.A);
    // A short A enters u, M1 and M2 without the zero byte a fixed width would give it.
    if (c.a == kShortA) {
      // 127 instead of 128 proves that this case really covers the short form. Padding A on one
      // side only would change the hashes and break the agreement with the script.
      EXPECT_EQ(cl->getA()->sizeBytes(), 127u);
    }
    EXPECT_EQ(hexOf(s->getB()), ref.B);

    s->setA(cl->getA());
    ZTMemBlock salt = blockOfHex(kSaltHex);
    ZTMemReader saltReader(&salt);
    ASSERT_EQ(cl->setSalt(saltReader).getCode(), ZTError::eNoError);
    // On the client this call also derives u, which is why computeU is called explicitly for the
    // server alone.
    ASSERT_EQ(cl->setB(s->getB()).getCode(), ZTError::eNoError);
    ASSERT_EQ(s->computeU().getCode(), ZTError::eNoError);
    // Both sides are driven through their common base class; the casts give the list a single
    // element type. From here on client and server must produce the same S, M1 and M2.
    for (ZTSrpCryptoImpl* side : {static_cast<ZTSrpCryptoImpl*>(s.get()), static_cast<ZTSrpCryptoImpl*>(cl.get())}) {
      ASSERT_EQ(side->computeS().getCode(), ZTError::eNoError);
      ZTMemBlock key, m1, m2;
      ZTMemWriter keyWriter(&key), m1Writer(&m1), m2Writer(&m2);
      ASSERT_EQ(side->writeM1(m1Writer).getCode(), ZTError::eNoError);
      ASSERT_EQ(side->writeM2(m2Writer).getCode(), ZTError::eNoError);
      ASSERT_EQ(side->getSessionKey(keyWriter).getCode(), ZTError::eNoError);
      // The session key is compared with the script's S directly: it is S in byte form, not a
      // further digest of it.
      EXPECT_EQ(hexOf(key), ref.S);
      EXPECT_TRUE(key.isSecure());
      EXPECT_EQ(hexOf(m1), ref.M1);
      EXPECT_EQ(hexOf(m2), ref.M2);
    }
    ZTMemBlock m1, m2;
    ZTMemWriter m1Writer(&m1), m2Writer(&m2);
    // Each proof now goes the way it does in a real exchange: the client's M1 to the server and
    // the server's M2 to the client.
    ASSERT_EQ(cl->getM1(m1Writer).getCode(), ZTError::eNoError);
    ASSERT_EQ(s->getM2(m2Writer).getCode(), ZTError::eNoError);
    ZTMemReader m1Reader(&m1), m2Reader(&m2);
    EXPECT_EQ(s->verifyM1(m1Reader).getCode(), ZTError::eNoError);
    EXPECT_EQ(cl->verifyM2(m2Reader).getCode(), ZTError::eNoError);
    // Both readers must be used up; as the counts are unsigned, the sum is zero only if both are.
    EXPECT_EQ(m1Reader.remaining() + m2Reader.remaining(), 0u);
  }
}

TEST_F(Srp, VersionZeroVerifierLeavesTheIdentityOut) {
  const Reference ref = reference("", "secret", kShortA, kB);
  // Run twice to show that the static call keeps no state from one computation to the next.
  for (int i = 0; i < 2; ++i) {
    ZTMemBlock salt = blockOfHex(kSaltHex);
    ZTMemReader reader(&salt);
    ZTBigInt::Ptr v;
    ASSERT_EQ(ZTSrpV0Server::computeVerifier(reader, ZTUTF8String("secret"), v).getCode(), ZTError::eNoError);
    EXPECT_EQ(hexOf(v), ref.v);
  }
  // The general computation does mix the identity in: the same salt and password with a name give
  // another verifier.
  EXPECT_NE(hexOf(verifier("bob", "secret")), ref.v);
}

TEST_F(Srp, ProofComparison) {
  auto s = server(kB);
  ZTMemBlock proof = blockOfHex(std::string(40, 'A'));
  ZTMemReader early(&proof);
  // Without a computed M1 there is nothing to compare with, so the server reports a missing
  // precondition rather than a failed login.
  EXPECT_EQ(s->verifyM1(early).getCode(), ZTError::ePreconditionFailed) << "no M1 yet";

  // Two hex digits make a byte: 40 digits are a 20-byte proof, 38 are 19 bytes and 42 are 21. A
  // wrong length is noticed before anything is read, so the received reader keeps all its 19 or 21
  // bytes. With equal lengths the 20 bytes are consumed whether they match or not, and only the
  // code differs.
  struct Case {
    std::string own, received;
    ZTResultCode code;
    uint32_t left;  // bytes the received reader still holds
  } cases[] = {
      {std::string(40, 'A'), std::string(40, 'A'), ZTError::eNoError, 0},
      {std::string(40, 'A'), std::string(39, 'A') + "B", ZTSecurityError::eAuthFailed, 0},
      {std::string(40, 'A'), std::string(38, 'A'), ZTError::eVerifyFailed, 19},
      {std::string(40, 'A'), std::string(42, 'A'), ZTError::eVerifyFailed, 21},
  };
  for (const Case& c : cases) {
    ZTMemBlock own = blockOfHex(c.own), received = blockOfHex(c.received);
    ZTMemReader ownReader(&own), receivedReader(&received);
    EXPECT_EQ(s->compareProofs(ownReader, receivedReader).getCode(), c.code) << c.received;
    EXPECT_EQ(receivedReader.remaining(), c.left) << c.received;
  }
}

TEST_F(Srp, StepsRefuseMissingValues) {
  auto s = server(kB);
  ZTResult r = s->computeU();
  EXPECT_EQ(r.getCode(), ZTError::eBadState);
  EXPECT_NE(message(r).find("Parameter check \"_A != 0\" failed at"), std::string::npos) << message(r);
  // Supplying A moves the refusal on to the next missing value, which shows that A is checked
  // before B.
  s->setA(number("05"));
  r = s->computeU();
  EXPECT_EQ(r.getCode(), ZTError::eBadState);
  EXPECT_NE(message(r).find("\"_B != 0\""), std::string::npos) << message(r);
  r = s->computePublicValue();
  EXPECT_NE(message(r).find("\"_ephemeralValue != 0\""), std::string::npos) << message(r);

  // A client that has run no step at all: each getter must name its missing value instead of
  // writing an empty result.
  auto cl = client(kShortA, "", "pw");
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  r = cl->getSessionKey(writer);
  EXPECT_EQ(r.getCode(), ZTError::eBadState);
  EXPECT_NE(message(r).find("\"_S != 0\""), std::string::npos);
  r = cl->getM1(writer);
  EXPECT_NE(message(r).find("\"_M1.getSize() != 0\""), std::string::npos);
  // Computing S too early gives ePreconditionFailed, whereas the getters above answer eBadState.
  // Callers that tell the codes apart depend on this.
  EXPECT_EQ(cl->computeS().getCode(), ZTError::ePreconditionFailed);
  // Reads from a block that is still empty. Neither side has a proof at this point, and two
  // missing proofs must not count as a match.
  ZTMemReader none(&out);
  EXPECT_EQ(cl->verifyM2(none).getCode(), ZTError::ePreconditionFailed) << "no M2 computed: nothing to match";
  EXPECT_EQ(out.size(), 0u);
}

TEST_F(Srp, CreationChecksItsArguments) {
  const ZTAsciiString N(qelcrypto::srp::kGroupN), g(qelcrypto::srp::kGroupG), empty("");
  auto rng = std::make_shared<FixedRng>(std::vector<std::string>{});
  std::shared_ptr<ZTSrpCryptoServer> s;
  // The server's check names its argument "factory" while the client's names it "biFactory", hence
  // the two different texts in this test.
  ZTResult r = ZTSrpCryptoServer::create(nullptr, rng, sha1, N, g, s);
  EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
  EXPECT_NE(message(r).find("\"factory != 0\""), std::string::npos);

  // Each case spoils a single argument: the flags turn a pointer into null, and n and g point to
  // the text to pass. The expected text then identifies the check that refused it.
  struct Case {
    bool factory, rng, hash;
    const ZTAsciiString *n, *g;
    const char* check;
  } cases[] = {
      {false, true, true, &N, &g, "\"biFactory != 0\""}, {true, true, true, &empty, &g, "\"N != 0\""},
      {true, true, true, &N, &empty, "\"g != 0\""},      {true, false, true, &N, &g, "\"rng != 0\""},
      {true, true, false, &N, &g, "\"hash != 0\""},
  };
  for (const Case& c : cases) {
    std::shared_ptr<ZTSrpCryptoClient> cl;
    r = ZTSrpCryptoClient::create(c.factory ? factory : nullptr, c.rng ? rng : nullptr, c.hash ? sha1 : nullptr, *c.n,
                                  *c.g, ZTUTF8String("u"), ZTUTF8String("p"), cl);
    EXPECT_EQ(r.getCode(), ZTError::eBadParameter) << c.check;
    EXPECT_NE(message(r).find(c.check), std::string::npos) << message(r);
    // A refused creation leaves the output pointer null, so no half-built client can get out.
    EXPECT_FALSE(cl);
  }
}

TEST_F(Srp, EphemeralSearchGivesUp) {
  auto rng = std::make_shared<FixedRng>(std::vector<std::string>{});
  std::shared_ptr<ZTSrpCryptoServer> s;
  ASSERT_EQ(ZTSrpCryptoServer::create(factory, rng, sha1, ZTAsciiString(qelcrypto::srp::kGroupN),
                                      ZTAsciiString(qelcrypto::srp::kGroupG), s)
                .getCode(),
            ZTError::eNoError);
  EXPECT_EQ(s->getMaxTries(), 1000);
  // A limit of 0 does not mean no draws. The generator returns only zeros here, and two of them
  // are drawn before the search ends with eTooMany.
  ASSERT_EQ(s->setMaxTries(0).getCode(), ZTError::eNoError);
  EXPECT_EQ(s->generateEphemeralValue().getCode(), ZTError::eTooMany);
  EXPECT_EQ(rng->drawn, 2);
  // The last refused candidate must not stay behind as if it were the result.
  EXPECT_FALSE(s->getEphemeralValue());

  // 0, 1 and N are refused; N + 5 reduces to 5.
  std::string nPlus5(qelcrypto::srp::kGroupN);
  // Changing the last hex digit to 8 adds 5 without a carry because N ends in 3. The value is
  // larger than N, so it is usable only after reduction.
  nPlus5.back() = '8';
  auto picky = std::make_shared<FixedRng>(
      std::vector<std::string>{"00", "01", std::string(qelcrypto::srp::kGroupN), nPlus5});
  std::shared_ptr<ZTSrpCryptoServer> t;
  ASSERT_EQ(ZTSrpCryptoServer::create(factory, picky, sha1, ZTAsciiString(qelcrypto::srp::kGroupN),
                                      ZTAsciiString(qelcrypto::srp::kGroupG), t)
                .getCode(),
            ZTError::eNoError);
  EXPECT_EQ(t->generateEphemeralValue().getCode(), ZTError::eNoError);
  // Three refused draws and one accepted. The value kept is the reduced one, N + 5 - N = 5, and
  // not the number as drawn.
  EXPECT_EQ(picky->drawn, 4);
  EXPECT_EQ(hexOf(t->getEphemeralValue()), "05");
}

TEST_F(Srp, PublicValuesThatAreZeroModuloNAreRefused) {
  const std::string N(qelcrypto::srp::kGroupN);
  // Two spellings of zero modulo N. Comparing with 0 alone would let N through, so the check has
  // to reduce first.
  for (const std::string& bad : {std::string("00"), N}) {
    // N is long; its first eight digits are enough to tell the two cases apart in a failure
    // message.
    SCOPED_TRACE(bad.substr(0, 8));
    auto s = server(kB);
    ASSERT_EQ(s->setVerifier(verifier("", "pw")).getCode(), ZTError::eNoError);
    ASSERT_EQ(s->generateEphemeralValue().getCode(), ZTError::eNoError);
    ASSERT_EQ(s->computePublicValue().getCode(), ZTError::eNoError);
    s->setA(number(bad));
    ASSERT_EQ(s->computeU().getCode(), ZTError::eNoError);
    // With such an A the shared secret would be zero whatever the password is. The server still
    // accepts the value and derives u from it, and turns it down only in this step.
    EXPECT_EQ(s->computeS().getCode(), ZTSecurityError::eAuthFailed);

    auto cl = client(kShortA, "", "pw");
    ASSERT_EQ(cl->generateEphemeralValue().getCode(), ZTError::eNoError);
    ASSERT_EQ(cl->computePublicValue().getCode(), ZTError::eNoError);
    // The client refuses earlier than the server, as soon as B is handed over.
    EXPECT_EQ(cl->setB(number(bad)).getCode(), ZTSecurityError::eAuthFailed);
    EXPECT_EQ(cl->computeU().getCode(), ZTError::eBadState) << "a refused B is not kept";
  }
}

TEST_F(Srp, ClientAbortsWhenTheScramblerIsZero) {
  auto cl = client(kShortA, "", "pw", std::make_shared<ZeroHash>());
  ASSERT_EQ(cl->generateEphemeralValue().getCode(), ZTError::eNoError);
  ASSERT_EQ(cl->computePublicValue().getCode(), ZTError::eNoError);
  // The B given here is an ordinary nonzero number below N, so the refusal can only come from u,
  // which the zero digest forces to 0. With u = 0 the verifier drops out of the server's secret.
  EXPECT_EQ(cl->setB(number(kB)).getCode(), ZTSecurityError::eAuthFailed);
  EXPECT_EQ(cl->computeS().getCode(), ZTError::ePreconditionFailed) << "neither B nor u is left behind";
}

// ---- The message exchange ----------------------------------------------------------------------

using Side = std::function<ZTResult(const ZTContainer&, ZTContainer&)>;

// Joins the names in the order the container reports them; the member lists expected by the tests
// are written in that order.
std::string names(const ZTContainer& c) {
  std::vector<ZTString> list;
  c.getMemberNames(list);
  std::string out;
  for (const ZTString& n : list) out += (out.empty() ? "" : ",") + narrow(n.c_str());
  return out;
}

struct Exchange {
  // Holds only messages that were delivered. The output of a failed call and that of the client's
  // closing call are not recorded, so there is one more code than there are messages in a finished
  // exchange.
  std::vector<ZTContainer> messages;  // client first, alternating
  std::vector<ZTResultCode> clientCodes, serverCodes;
};

// Runs the exchange until both sides are done or one fails; `tamper` may change a message in
// flight (its index in `messages`).
Exchange run(const Side& client, const Side& server,
             const std::function<void(size_t, ZTContainer&)>& tamper = nullptr) {
  Exchange e;
  // Starts empty, and an empty container is what the client's opening call expects.
  ZTContainer in;
  // The longest exchange, salt first, has six messages and the client's closing call, seven turns
  // in all. The limit of 8 only keeps a faulty pair from answering each other without end.
  for (int turn = 0; turn < 8; ++turn) {
    const bool clientTurn = turn % 2 == 0;
    ZTContainer out;
    const ZTResult r = (clientTurn ? client : server)(in, out);
    (clientTurn ? e.clientCodes : e.serverCodes).push_back(r.getCode());
    // The server's last answer carries its proof; the client's last answer ends the exchange.
    if (r.isError() || (clientTurn && r.getCode() == ZTError::eNoError)) break;
    // The message is not stored yet, so the current size is its future index. The change is made
    // before the copy, so the recorded message is the one the other side receives.
    if (tamper) tamper(e.messages.size(), out);
    e.messages.push_back(out);
    in = out;
  }
  return e;
}

Side sideOf(const std::shared_ptr<ZTSrpSession>& session) {
  // The shared pointer is captured by value, so the session lives at least as long as the function
  // made from it.
  return [session](const ZTContainer& in, ZTContainer& out) { return session->process(in, out); };
}
Side sideOf(const std::shared_ptr<ZTSrpDispatcher>& dispatcher) {
  return [dispatcher](const ZTContainer& in, ZTContainer& out) { return dispatcher->process(in, out); };
}

// For members stored as raw bytes, as the tests expect of the V1_ names. The two helpers below
// read string members: text() as they are, base64Hex() for bytes sent as base64 text.
std::string binaryHex(const ZTContainer& c, const char16_t* name) {
  ZTMemBlock block;
  EXPECT_EQ(c.getMemBlock(name, block).getCode(), ZTError::eNoError) << narrow(name);
  return hexOf(block);
}
std::string text(const ZTContainer& c, const char16_t* name) {
  ZTString value;
  EXPECT_EQ(c.getString(name, value).getCode(), ZTError::eNoError) << narrow(name);
  return narrow(value.c_str());
}
std::string base64Hex(const ZTContainer& c, const char16_t* name) {
  ZTMemBlock block;
  ZTString value;
  EXPECT_EQ(c.getString(name, value).getCode(), ZTError::eNoError) << narrow(name);
  EXPECT_EQ(block.fromBase64(value).getCode(), ZTError::eNoError);
  return hexOf(block);
}
// Reads the session key through the session's public call, so it can only succeed once S has been
// computed.
std::string keyOf(ZTSrpSession& s) {
  ZTMemBlock key;
  ZTMemWriter writer(&key);
  EXPECT_EQ(s.getSessionKey(writer).getCode(), ZTError::eNoError);
  EXPECT_TRUE(key.isSecure()) << "the session key is handed out in a secure block";
  return hexOf(key);
}

class SrpExchange : public Srp {
 protected:
  // The default draw gives the 127-byte A, so the exchanges also cover the form without a leading
  // zero byte.
  std::shared_ptr<ZTSrpSession> clientSession(const char* identity, const char* password, bool saltFirst,
                                              const std::string& a = kShortA) {
    std::shared_ptr<ZTSrpSession> s;
    EXPECT_EQ(ZTSrpV1V0ClientImpl::create(factory, std::make_shared<FixedRng>(std::vector<std::string>{a}), sha1,
                                          ZTUTF8String(identity), ZTUTF8String(password), saltFirst, s)
                  .getCode(),
              ZTError::eNoError);
    return s;
  }
  // This system's server: version-0 names.
  std::shared_ptr<ZTSrpSession> v0Server(const char* password, bool saltFirst) {
    // There is no identity to pass: version 0 keeps it out of the verifier, so the same server
    // answers a client of any name.
    std::shared_ptr<ZTSrpSession> s;
    EXPECT_EQ(ZTSrpV0ServerImpl::create(factory, std::make_shared<FixedRng>(std::vector<std::string>{kB}), sha1,
                                        database(verifier("", password)), saltFirst, s)
                  .getCode(),
              ZTError::eNoError);
    return s;
  }
  // A version-1 server (as the broker speaks): the same steps keeping version-1 names once the
  // client has stated its version, and "P" in its messages.
  std::shared_ptr<ZTSrpV1V0ServerAdapter> v1Steps;
  // The dispatcher hands the messages to the steps object, which stays reachable through the
  // fixture so that a test can read the session key from it. Another call replaces v1Steps, so
  // only the latest server's key is available.
  std::shared_ptr<ZTSrpDispatcher> v1Server(const char* identity, const char* password, bool saltFirst) {
    EXPECT_EQ(ZTSrpV1V0ServerAdapter::create(factory, std::make_shared<FixedRng>(std::vector<std::string>{kB}), sha1,
                                             database(verifier(identity, password)), false, v1Steps)
                  .getCode(),
              ZTError::eNoError);
    std::shared_ptr<ZTSrpDispatcher> d;
    EXPECT_EQ(ZTSrpDispatcher::create(v1Steps, saltFirst, false, d).getCode(), ZTError::eNoError);
    return d;
  }
};

TEST_F(SrpExchange, BothVersionsInBothOrdersMatchTheReference) {
  // The client's opening message carries both sets of names, as it doesn't know the server's
  // version yet. The server's reply settles it, and later proofs use one set only. With the salt
  // first, A is held back until the third message and the server repeats the salt along with B.
  struct Case {
    int version;
    bool saltFirst;
    std::vector<std::string> members;  // of each message, client first
  } cases[] = {
      {0, false, {"A,Id,P,V1_A,V1_Id", "B,Salt,V1_Salt", "M1", "M2"}},
      {1, false, {"A,Id,P,V1_A,V1_Id", "P,V1_B,V1_Salt", "V1_M1", "V1_M2"}},
      {0, true, {"Id,P,V1_Id", "Salt,V1_Salt", "A,V1_A", "B,Salt,V1_Salt", "M1", "M2"}},
      {1, true, {"Id,P,V1_Id", "P,V1_Salt", "A,V1_A", "P,V1_B,V1_Salt", "V1_M1", "V1_M2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + (c.saltFirst ? ", salt first" : ""));
    const char* identity = "alice";
    // Version 0 leaves the identity out of x on both sides.
    const Reference ref = reference(c.version == 0 ? "" : identity, "pw", kShortA, kB);
    auto client = clientSession(identity, "pw", c.saltFirst);
    // Exactly one of v0 and v1 is set in each case; the exchange and the later checks pick the
    // server by that.
    std::shared_ptr<ZTSrpSession> v0 = c.version == 0 ? v0Server("pw", c.saltFirst) : nullptr;
    std::shared_ptr<ZTSrpDispatcher> v1 = c.version == 1 ? v1Server(identity, "pw", c.saltFirst) : nullptr;
    const Exchange e = run(sideOf(client), v0 ? sideOf(v0) : sideOf(v1));

    ASSERT_EQ(e.messages.size(), c.members.size());
    for (size_t i = 0; i < c.members.size(); ++i) EXPECT_EQ(names(e.messages[i]), c.members[i]) << "message " << i;
    // Four messages make 2 rounds: the client answers need data, need data, done, and the server
    // need data, done. Six messages make 3 rounds with one more "need data" on either side.
    const size_t rounds = c.members.size() / 2;
    std::vector<ZTResultCode> expected(rounds, ZTStatus::eNeedData);
    expected.push_back(ZTError::eNoError);
    EXPECT_EQ(e.clientCodes, expected);
    // Turns the client's list into the server's: the extra closing entry goes, and the last
    // remaining one becomes "done", since the server finishes with the message that carries M2.
    expected.pop_back();
    expected.back() = ZTError::eNoError;
    EXPECT_EQ(e.serverCodes, expected);

    const ZTContainer& first = e.messages[0];
    EXPECT_EQ(text(first, u"Id"), identity);
    EXPECT_EQ(text(first, u"V1_Id"), identity);
    // A travels in the client's first message, or in its second when the salt goes first; B comes
    // in the reply to it. The two proofs are the last two messages in both orders.
    const ZTContainer& withA = e.messages[c.saltFirst ? 2 : 0];
    EXPECT_EQ(binaryHex(withA, u"V1_A"), ref.A);
    // The same A in its version 0 form: upper case hexadecimal text instead of raw bytes.
    EXPECT_EQ(text(withA, u"A"), ref.A);
    const ZTContainer& withB = e.messages[c.saltFirst ? 3 : 1];
    EXPECT_EQ(binaryHex(withB, u"V1_Salt"), kSaltHex);
    const ZTContainer& m1 = e.messages[e.messages.size() - 2];
    const ZTContainer& m2 = e.messages.back();
    if (c.version == 0) {
      EXPECT_EQ(base64Hex(withB, u"Salt"), kSaltHex);
      EXPECT_EQ(text(withB, u"B"), ref.B);
      EXPECT_EQ(base64Hex(m1, u"M1"), ref.M1);
      EXPECT_EQ(base64Hex(m2, u"M2"), ref.M2);
      EXPECT_EQ(keyOf(*v0), ref.S);
    } else {
      EXPECT_EQ(binaryHex(withB, u"V1_B"), ref.B);
      EXPECT_EQ(binaryHex(m1, u"V1_M1"), ref.M1);
      EXPECT_EQ(binaryHex(m2, u"V1_M2"), ref.M2);
      ZTMemBlock key;
      ZTMemWriter writer(&key);
      ASSERT_EQ(v1Steps->getSessionKey(writer).getCode(), ZTError::eNoError);
      EXPECT_EQ(hexOf(key), ref.S);
    }
    EXPECT_EQ(keyOf(*client), ref.S);
    // 256 is reported in both kinds of exchange, so this number does not tell which set of names
    // was used.
    EXPECT_EQ(client->getProtocolVersion(), 256);

    // Done is done: nothing more is written.
    ZTContainer out;
    // The final message is delivered a second time to a client that has already finished.
    EXPECT_EQ(client->process(m2, out).getCode(), ZTError::eNoError);
    EXPECT_EQ(out.memberCount(), 0u);
  }
}

TEST_F(SrpExchange, PublicEntryPointsAuthenticateWithFreshRandomness) {
  // Real random draws are used from here on, so there are no reference values to compare with;
  // agreement between the two sides is the test.
  std::shared_ptr<ZTRng> rng;
  ASSERT_EQ(ZTRng::create(rng).getCode(), ZTError::eNoError);
  ZTMemBlock salt;
  ZTMemWriter saltWriter(&salt);
  ASSERT_EQ(rng->getBytes(16, saltWriter).getCode(), ZTError::eNoError);
  ZTMemReader saltReader(&salt);
  ZTBigInt::Ptr v;
  ASSERT_EQ(ZTSrpV0Server::computeVerifier(saltReader, ZTUTF8String("s3cret"), v).getCode(), ZTError::eNoError);
  std::shared_ptr<ZTSrpDatabase> db;
  ASSERT_EQ(ZTSrpDatabase::create(salt, blockOfHex(hexOf(v)), db).getCode(), ZTError::eNoError);

  zttest::LogCaptureScope log;
  // Debug lines are switched on for the exchange so that the search below covers the most
  // talkative logging, and switched off again before the checks.
  ztEnableDebugLines(true);
  std::shared_ptr<ZTSrpSession> server, client;
  ASSERT_EQ(ZTSrpV0Server::createSession(db, server, false).getCode(), ZTError::eNoError);
  ASSERT_EQ(ZTSrpV1V0Client::create(ZTUTF8String("carol"), ZTUTF8String("s3cret"), client, false).getCode(),
            ZTError::eNoError);
  const Exchange e = run(sideOf(client), sideOf(server));
  ztEnableDebugLines(false);
  EXPECT_EQ(e.clientCodes.back(), ZTError::eNoError);
  EXPECT_EQ(e.serverCodes.back(), ZTError::eNoError);
  const std::string key = keyOf(*client);
  EXPECT_EQ(keyOf(*server), key);
  EXPECT_EQ(server->getProtocolVersion(), 256);

  EXPECT_TRUE(log.capture->contains(u"Looking up user: 'carol'."));
  // Neither the password nor the start of the session key may show up in a log line. The first 16
  // hex digits, 8 bytes, are enough to recognise the key, and lines are put in upper case because
  // the key text is.
  for (const std::u16string& line : log.capture->lines()) {
    EXPECT_EQ(narrow(line).find("s3cret"), std::string::npos) << narrow(line);
    EXPECT_EQ(upper(narrow(line)).find(key.substr(0, 16)), std::string::npos) << narrow(line);
  }
}

TEST_F(SrpExchange, WrongPasswordGetsNoServerProof) {
  auto client = clientSession("dave", "wrong", false);
  auto server = v0Server("right", false);
  const Exchange e = run(sideOf(client), sideOf(server));
  // The client sees no error of its own: it sends A and then M1, and the exchange stops at the
  // server's refusal. No message with M2 is ever recorded.
  EXPECT_EQ(e.clientCodes, (std::vector<ZTResultCode>{ZTStatus::eNeedData, ZTStatus::eNeedData}));
  EXPECT_EQ(e.serverCodes, (std::vector<ZTResultCode>{ZTStatus::eNeedData, ZTSecurityError::eAuthFailed}));
  ZTContainer out;
  // The last recorded message is the client's M1. Delivering it again must neither revive the
  // session nor bring out the server's proof.
  EXPECT_EQ(server->process(e.messages.back(), out).getCode(), ZTSecurityError::eAuthFailed);
  EXPECT_EQ(out.isMember(u"M2"), ZTStatus::eNo);
}

// The server's answers to hand-made first messages.
TEST_F(SrpExchange, ServerRefusesBadFirstMessages) {
  const std::string N(qelcrypto::srp::kGroupN);
  // "first" is the code for the hand-made opening message and "second" the one for the proof sent
  // after it. An A that is zero modulo N passes the first step and fails only when the secret is
  // needed; the other cases fail at once.
  struct Case {
    const char* what;
    std::function<void(ZTContainer&)> make;
    ZTResultCode first, second;
    const char* text;
  } cases[] = {
      {"A = 0", [](ZTContainer& m) { m.setString(u"Id", u"x"); m.setString(u"A", u"00"); }, ZTStatus::eNeedData,
       ZTSecurityError::eAuthFailed, nullptr},
      {"A = N", [&](ZTContainer& m) { m.setString(u"Id", u"x"); m.setString(u"A", ZTString(N.c_str())); },
       ZTStatus::eNeedData, ZTSecurityError::eAuthFailed, nullptr},
      {"no Id", [](ZTContainer& m) { m.setString(u"A", u"05"); }, ZTError::eNotFound, ZTSecurityError::eAuthFailed,
       "Member \"Id\" not found"},
      {"P = 1",
       [](ZTContainer& m) { m.setInt32(u"P", 1); m.setString(u"Id", u"x"); m.setString(u"A", u"05"); },
       ZTError::eBadProtocol, ZTSecurityError::eAuthFailed, "Expected protocol version <256>, but found <1>."},
      {"A not hexadecimal", [](ZTContainer& m) { m.setString(u"Id", u"x"); m.setString(u"A", u"0G"); },
       ZTError::eBadParameter, ZTSecurityError::eAuthFailed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = v0Server("pw", false);
    ZTContainer first, out;
    c.make(first);
    const ZTResult r = server->process(first, out);
    EXPECT_EQ(r.getCode(), c.first);
    if (c.text) {
      EXPECT_NE(message(r).find(c.text), std::string::npos) << message(r);
    }
    ZTContainer proof, out2;
    proof.setString(u"M1", u"AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    EXPECT_EQ(server->process(proof, out2).getCode(), c.second);
    // The second attempt shows that a failure sticks: the session keeps answering eAuthFailed and
    // doesn't go back to waiting for a proof.
    EXPECT_EQ(server->process(proof, out2).getCode(), ZTSecurityError::eAuthFailed) << "failed for good";
    EXPECT_EQ(out2.isMember(u"M2"), ZTStatus::eNo);
  }
}

TEST_F(SrpExchange, OddLengthHexadecimalReadsAsTheSameNumber) {
  // A leading "0" digit makes either side's number text odd; both still authenticate.
  for (size_t tampered : {size_t(0), size_t(1)}) {
    auto client = clientSession("erin", "pw", false);
    auto server = v0Server("pw", false);
    const Exchange e = run(sideOf(client), sideOf(server), [&](size_t index, ZTContainer& m) {
      // Each pass changes one message only: index 0 carries the client's A and index 1 the
      // server's B.
      if (index != tampered) return;
      const char16_t* name = index == 0 ? u"A" : u"B";
      ZTString value;
      m.getString(name, value);
      // A has 127 bytes here, so its text grows from 254 to 255 digits. A reader that takes digits
      // in pairs from the left would get a different number.
      value.prepend(u"0");
      m.setString(name, value);
    });
    EXPECT_EQ(e.clientCodes.back(), ZTError::eNoError) << "tampered " << tampered;
    EXPECT_EQ(e.serverCodes.back(), ZTError::eNoError) << "tampered " << tampered;
    // Equal keys show that the proofs and the secret are computed from the number itself and not
    // from the text that was received.
    EXPECT_EQ(keyOf(*client), keyOf(*server));
  }
}

TEST_F(SrpExchange, ClientRefusesBadServerMessages) {
  // In the order without the salt first, index 1 is the server's salt and B, and index 3 is its
  // proof M2. A proof of the right length with wrong bytes gives eAuthFailed, one of another
  // length eVerifyFailed, the same split as in ProofComparison.
  struct Case {
    const char* what;
    std::function<void(size_t, ZTContainer&)> tamper;
    ZTResultCode code;
    const char* text;
  } cases[] = {
      {"P = 255", [](size_t i, ZTContainer& m) { if (i == 1) m.setInt32(u"P", 255); }, ZTError::eBadProtocol,
       "Expected protocol version <256>, but found <255>."},
      {"no salt", [](size_t i, ZTContainer& m) { if (i == 1) m.removeMember(u"Salt"); }, ZTError::eNotFound,
       "Member \"Salt\" not found"},
      {"wrong M2",
       [](size_t i, ZTContainer& m) { if (i == 3) m.setString(u"M2", u"AAAAAAAAAAAAAAAAAAAAAAAAAAA="); },
       ZTSecurityError::eAuthFailed, nullptr},
      {"short M2", [](size_t i, ZTContainer& m) { if (i == 3) m.setString(u"M2", u"AAAA"); }, ZTError::eVerifyFailed,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = clientSession("frank", "pw", false);
    auto server = v0Server("pw", false);
    ZTResult last;
    // The exchange records codes only, so the client's call is wrapped to keep its latest full
    // result, whose message text is checked below.
    const Exchange e = run(
        [&](const ZTContainer& in, ZTContainer& out) { return last = client->process(in, out); }, sideOf(server),
        c.tamper);
    EXPECT_EQ(e.clientCodes.back(), c.code);
    if (c.text) {
      EXPECT_NE(message(last).find(c.text), std::string::npos) << message(last);
    }
    ZTContainer in, out;
    // An empty message would open an exchange on a new client; after a failure it is refused, so a
    // session can't be started again.
    EXPECT_EQ(client->process(in, out).getCode(), ZTSecurityError::eAuthFailed);
  }
}

TEST_F(SrpExchange, SaltFirstClientHasNoKeyBeforeItsThirdCall) {
  auto client = clientSession("gina", "pw", true);
  auto server = v0Server("pw", true);
  // The steps are run by hand because the exchange helper would carry on to the end, and this test
  // has to stop in the middle.
  ZTContainer none, first, salt, withA;
  ASSERT_EQ(client->process(none, first).getCode(), ZTStatus::eNeedData);
  ASSERT_EQ(server->process(first, salt).getCode(), ZTStatus::eNeedData);
  // The client knows the salt by now and has sent A, but B has not arrived, so there is no S to
  // hand out as a key.
  ASSERT_EQ(client->process(salt, withA).getCode(), ZTStatus::eNeedData);
  ZTMemBlock key;
  ZTMemWriter writer(&key);
  const ZTResult r = client->getSessionKey(writer);
  EXPECT_EQ(r.getCode(), ZTError::eBadState);
  EXPECT_NE(message(r).find("\"_S != 0\""), std::string::npos) << message(r);
}

TEST_F(Srp, DatabaseAnswersItsCredentialForAnyone) {
  std::shared_ptr<ZTSrpDatabase> db;
  ASSERT_EQ(ZTSrpDatabase::create(blockOfHex("0102"), blockOfHex("A0B0C0"), db).getCode(), ZTError::eNoError);
  // The database holds one credential and ignores the name it is asked for, so both lookups give
  // the same answer.
  for (const char* who : {"", "anyone"}) {
    ZTMemBlock salt = blockOfHex("FF"), v;
    ZTMemWriter saltWriter(&salt), verifierWriter(&v);
    // Moves past the byte already in the block. lookup has to write at the writer's position,
    // which gives FF followed by the two salt bytes, instead of starting over at 0.
    ASSERT_EQ(saltWriter.setPosition(1).getCode(), ZTError::eNoError);
    ASSERT_EQ(db->lookup(ZTUTF8String(who), saltWriter, verifierWriter).getCode(), ZTError::eNoError);
    EXPECT_EQ(hexOf(salt), "FF0102") << "appended";
    EXPECT_EQ(hexOf(v), "A0B0C0");
  }
}

}  // namespace

TEST(SrpGroup, IsThePublished1024BitGroup) {
  // Points into a table owned by the library, so it is not freed here, unlike the two strings made
  // from it.
  const SRP_gN* group = SRP_get_default_gN("1024");
  ASSERT_NE(group, nullptr);
  // BN_bn2hex writes upper case digits in whole bytes, so the constants have to be spelled that
  // way for the text comparison to hold. The caller owns the string and releases it with
  // OPENSSL_free.
  char* n = BN_bn2hex(group->N);
  char* g = BN_bn2hex(group->g);
  EXPECT_STREQ(n, qelcrypto::srp::kGroupN);
  EXPECT_STREQ(g, qelcrypto::srp::kGroupG);
  OPENSSL_free(n);
  OPENSSL_free(g);
}
