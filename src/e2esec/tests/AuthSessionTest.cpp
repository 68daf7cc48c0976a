// One authentication between participants through AuthSession on both ends: the SRP numbers and
// the conversation keys against an independent script, and the keys against the library's own
// X9.63 KDF.
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/bigint/ZTBigIntFactory.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/primitives/ZTMgf1Sha1.h"
#include "crypto/srp/ZTSrpDatabase.h"
#include "crypto/srp/ZTSrpSession.h"
#include "crypto/srp/ZTSrpV0Server.h"
#include "crypto/srp/ZTSrpV0ServerImpl.h"
#include "crypto/srp/ZTSrpV1V0ClientImpl.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "e2esec/auth/AuthSession.h"
#include "e2esec/tests/E2ESecTestSupport.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "testsupport/TvqShell.h"

namespace e2esec {
namespace {

// Inputs shared by both ends and the reference script: the salt, the two secret exponents and the
// password. Fixing the exponents makes the exchanged numbers repeatable.
const std::string kSalt = "00112233445566778899AABBCCDDEEFF";
const std::string kA = "1234567890ABCDEF1234567890ABCDEF1234567890ABCDEF";
const std::string kB = "ABCDEF0123456789ABCDEF0123456789";
const char* const kPassword = "tiger-lily 42";

// Brings hex from different sources to one letter case before comparing. The cast matters because
// toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string hexOf(const ZTMemBlock& b) { return upper(cryptotest::toHex(b)); }
ZTMemBlock blockOfHex(const std::string& hex) {
  const std::vector<uint8_t> bytes = cryptotest::fromHex(hex);
  return ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Hands out the given numbers as the secret exponents.
class FixedRng : public ZTRng {
 public:
  explicit FixedRng(std::string hex) : ZTRng(qelcrypto::openssl::LibraryMgr::getInstance()), hex_(std::move(hex)) {}
  // Ignores the requested size and parses the stored digits afresh on each call, so the exponent
  // has the length of the constant: 48 hex digits, or 192 bits, for kA.
  ZTResult getBigInt(uint32_t, std::shared_ptr<ZTBigInt>& out) override {
    std::shared_ptr<ZTBigIntFactory> factory;
    ZTResult r = ZTBigIntFactory::create(factory);
    return r.isError() ? r : factory->createFromHexString(ZTAsciiString(hex_.c_str()), out);
  }

 private:
  std::string hex_;
};

// Runs the script with the salt, password and both exponents, and splits its output into lines. By
// index they are 0 A, 1 B, 2 S, 3 M1, 4 M2, 5 the encryption key and 6 the integrity key.
std::vector<std::string> reference() {
  const std::string path = (std::filesystem::path(TVQ_TEST_DATA).parent_path() / "srp_conversation_reference.py").string();
  std::string out;
  EXPECT_TRUE(tvqtest::python("exec(open(\"" + path + "\").read())", {kSalt, kPassword, kA, kB}, out))
      << "python3 is needed";
  std::vector<std::string> lines;
  size_t start = 0;
  // Takes only text that ends in a newline; a last line without one is dropped.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  // Guarantees that indexes 0 to 6 exist. If the script fails, the missing lines are empty strings
  // and the comparisons fail instead of reading past the end.
  lines.resize(7);
  return lines;
}

std::string libraryX963Hex(const ZTMemBlock& secret, const std::string& label) {
  const e2esectest::Bytes key = e2esectest::libraryX963(e2esectest::bytesOf(secret), label);
  // An empty key becomes a readable text that cannot equal a hex key, so a failed tool run
  // explains itself in the test output.
  return key.empty() ? "no X963KDF" : hexOf(e2esectest::blockOf(key));
}

// Builds the two ends of an exchange from the fixed inputs. Each end gets its own session, while
// the number factory and the hash are shared and must exist before server or client is called.
class AuthExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ZTBigIntFactory::create(factory).isError());
    ASSERT_FALSE(ZTSha1::create(sha1).isError());
  }
  // Makes the authenticator's end: it computes the verifier from salt and password, as an
  // enrolment would, and gives the session a database with just the salt and that verifier.
  std::shared_ptr<AuthSession> server(const char* password) {
    ZTMemBlock salt = blockOfHex(kSalt);
    // The reader refers to the salt by pointer, so the block has to be a named local that outlives
    // it.
    ZTMemReader saltReader(&salt);
    ZTBigInt::Ptr v;
    EXPECT_FALSE(ZTSrpV0Server::computeVerifier(saltReader, ZTUTF8String(password), v).isError());
    ZTMemBlock verifier;
    ZTMemWriter writer(&verifier);
    EXPECT_FALSE(v->toBytes(writer).isError());
    std::shared_ptr<ZTSrpDatabase> db;
    EXPECT_FALSE(ZTSrpDatabase::create(blockOfHex(kSalt), verifier, db).isError());
    std::shared_ptr<ZTSrpSession> s;
    EXPECT_FALSE(ZTSrpV0ServerImpl::create(factory, std::make_shared<FixedRng>(kB), sha1, db, false, s).isError());
    return std::make_shared<AuthSession>(s);
  }
  // Makes the authenticatee's end, which holds the password itself. The user name does not enter
  // the verifier that server computes, so it need not match anything there.
  std::shared_ptr<AuthSession> client(const char* password) {
    std::shared_ptr<ZTSrpSession> s;
    EXPECT_FALSE(ZTSrpV1V0ClientImpl::create(factory, std::make_shared<FixedRng>(kA), sha1,
                                             ZTUTF8String("Orvane Online"), ZTUTF8String(password), false, s)
                     .isError());
    return std::make_shared<AuthSession>(s);
  }

  std::shared_ptr<ZTBigIntFactory> factory;
  std::shared_ptr<IHash> sha1;
};

// Reads a number sent as hex text, as A and B are. Narrowing each character is enough because hex
// digits are ASCII.
std::string text(const ZTContainer& c, const char16_t* name) {
  ZTString value;
  EXPECT_FALSE(c.getString(name, value).isError());
  std::string out;
  for (const char16_t* p = value.c_str(); *p; ++p) out += static_cast<char>(*p);
  return upper(out);
}
// Reads a proof sent as Base64 text, as M1 and M2 are, and gives it as upper-case hex to match the
// script's lines.
std::string base64Hex(const ZTContainer& c, const char16_t* name) {
  ZTString value;
  EXPECT_FALSE(c.getString(name, value).isError());
  ZTMemBlock block;
  EXPECT_FALSE(block.fromBase64(value).isError());
  return hexOf(block);
}

TEST_F(AuthExchange, NumbersAndConversationKeysMatchTheIndependentComputation) {
  const std::vector<std::string> ref = reference();
  auto authenticatee = client(kPassword);
  auto authenticator = server(kPassword);

  ZTContainer begin, challenge, proof, answer, none;
  // eNeedData means that this end expects another message. The authenticator is done once it has
  // checked M1, one step before the authenticatee, which still has to check M2.
  EXPECT_EQ(authenticatee->step(ZTContainer(), begin).getCode(), ZTStatus::eNeedData);
  EXPECT_EQ(authenticator->step(begin, challenge).getCode(), ZTStatus::eNeedData);
  EXPECT_EQ(authenticatee->step(challenge, proof).getCode(), ZTStatus::eNeedData);
  EXPECT_EQ(authenticator->step(proof, answer).getCode(), ZTError::eNoError);
  EXPECT_EQ(authenticatee->step(answer, none).getCode(), ZTError::eNoError);
  EXPECT_EQ(text(begin, u"A"), ref[0]);
  EXPECT_EQ(text(challenge, u"B"), ref[1]);
  EXPECT_EQ(base64Hex(proof, u"M1"), ref[3]);
  EXPECT_EQ(base64Hex(answer, u"M2"), ref[4]);

  // Both ends are compared with the same script lines, which also proves that they agree with each
  // other.
  for (const auto& side : {authenticatee, authenticator}) {
    AuthConversation conversation([] { return int64_t{1000}; });
    conversation.setAuthSession(side);
    ASSERT_FALSE(conversation.deriveKeys().isError());
    ASSERT_TRUE(conversation.getEncryptKey() && conversation.getIntegrityKey());
    EXPECT_EQ(hexOf(*conversation.getEncryptKey()), ref[5]);
    EXPECT_EQ(hexOf(*conversation.getIntegrityKey()), ref[6]);
    // Key blocks must carry the secure mark, not just the right bytes.
    EXPECT_TRUE(conversation.getEncryptKey()->isSecure());
    EXPECT_TRUE(conversation.getIntegrityKey()->isSecure());

    // The same keys from the library's X9.63 KDF over MGF1-SHA1 of S.
    const ZTMemBlock s = blockOfHex(ref[2]);
    ZTMemBlock material;
    ZTMemWriter writer(&material);
    // The key path is S through MGF1-SHA1 with length 16, then X9.63 with a label. Only the label
    // separates the two keys, so swapped labels would show up here.
    ASSERT_FALSE(ZTMgf1Sha1::derive(ZTMemReader(&s), 16, writer).isError());
    EXPECT_EQ(libraryX963Hex(material, "Encrypt Key"), ref[5]);
    EXPECT_EQ(libraryX963Hex(material, "Integrity Key"), ref[6]);
  }
}

// A wrong password does not show in the first three steps, which still succeed. It surfaces when
// the authenticator checks M1, and the empty answer shows that no M2 is sent back.
TEST_F(AuthExchange, WrongPasswordFailsTheProofAndGivesNoKeysToTheAuthenticator) {
  auto authenticatee = client("wrong");
  auto authenticator = server(kPassword);
  ZTContainer begin, challenge, proof, answer;
  ASSERT_EQ(authenticatee->step(ZTContainer(), begin).getCode(), ZTStatus::eNeedData);
  ASSERT_EQ(authenticator->step(begin, challenge).getCode(), ZTStatus::eNeedData);
  ASSERT_EQ(authenticatee->step(challenge, proof).getCode(), ZTStatus::eNeedData);
  EXPECT_EQ(authenticator->step(proof, answer).getCode(), ZTSecurityError::eAuthFailed);
  EXPECT_EQ(answer.memberCount(), 0u);
}

TEST(AuthConversation, StateAndMissingSession) {
  int64_t now = 500;
  // The clock is injected and read through a reference, so the test moves time by assigning to
  // now. The constructor already takes a reading, hence 500 before the first touch.
  AuthConversation conversation([&now] { return now; });
  EXPECT_EQ(conversation.getLastActivity(), 500);
  EXPECT_FALSE(conversation.isVerified());
  now = 551;
  conversation.touch();
  EXPECT_EQ(conversation.getLastActivity(), 551);
  conversation.markVerified();
  EXPECT_TRUE(conversation.isVerified());
  // Being marked verified is not enough to derive keys; a session must have been set.
  EXPECT_EQ(conversation.deriveKeys().getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(conversation.getEncryptKey());

  // A session object around a null SRP session can be built, and refuses both calls with an error
  // instead of dereferencing it.
  AuthSession empty(nullptr);
  ZTContainer out;
  std::shared_ptr<ZTMemBlock> key;
  EXPECT_EQ(empty.step(ZTContainer(), out).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(empty.deriveKey(16, "Encrypt Key", key).getCode(), ZTError::ePreconditionFailed);
}

// The client has taken no step, so there is no shared secret yet. Derivation must fail without
// leaving either key set, since callers may test the key pointers.
TEST_F(AuthExchange, KeysBeforeTheSecretIsKnownAreRefused) {
  auto authenticatee = client(kPassword);
  AuthConversation conversation;
  conversation.setAuthSession(authenticatee);
  EXPECT_TRUE(conversation.deriveKeys().isError());
  EXPECT_FALSE(conversation.getEncryptKey());
  EXPECT_FALSE(conversation.getIntegrityKey());
}

}  // namespace
}  // namespace e2esec
