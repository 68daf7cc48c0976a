// The key archive: opened as its recipient would, with the openssl tool's RSA OAEP and X9.63 KDF
// and python's HMAC-SHA1, its records imported with the keys so found; and the refusals of the request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/tests/CryptoTestSupport.h"
#include "e2esec/keys/E2EKeysArchiver.h"
#include "e2esec/keys/KeyManager.h"
#include "e2esec/keys/ZTSecurityAssociation.h"
#include "runtime/containers/ZTContainer.h"
#include "e2esec/tests/E2ESecTestSupport.h"

namespace e2esec {
namespace {

using namespace e2esectest;

// One RSA-1024 key pair made by the openssl tool, and its public half in the runtime's key
// container form.
struct Recipient {
  // The private key stays in the temporary folder, which lives as long as this object; only the
  // modulus and exponent go into the container.
  Recipient() : folder("tvq-e2esec-rsa") {
    std::string modulus;
    const bool made = tvqtest::shellRun("openssl genrsa -out " + folder.file("key.pem") + " 1024 2>/dev/null") &&
                      tvqtest::shellOutput("openssl rsa -in " + folder.file("key.pem") + " -modulus -noout", modulus);
    EXPECT_TRUE(made) << "the openssl tool is needed";
    // The tool prints a name, an equals sign and the digits. The name has to be cut off because
    // hexDigits keeps any hex digit, and the d in "Modulus" would become part of the number.
    const size_t equals = modulus.find('=');
    publicForm.setString(u"Disposition", u"PublicKey");
    publicForm.setMemBlock(u"n", blockOf(hexDigits(equals == std::string::npos ? "" : modulus.substr(equals + 1))));
    // The bytes 01 00 01 are 65537, the public exponent that openssl genrsa uses by default.
    publicForm.setMemBlock(u"e", blockOf({0x01, 0x00, 0x01}));
  }
  // Gives an empty result when the tool fails, for instance on a padding mismatch, so callers
  // should check the length.
  Bytes decrypt(const Bytes& ciphertext) const {
    folder.write("ciphertext", ciphertext);
    if (!tvqtest::shellRun("openssl pkeyutl -decrypt -inkey " + folder.file("key.pem") +
                           " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -in " + folder.file("ciphertext") +
                           " -out " + folder.file("plain") + " 2>/dev/null"))
      return {};
    return folder.read("plain");
  }
  tvqtest::TempFolder folder;
  ZTContainer publicForm;
};

// Appends the low bytes of v, highest first: 0x0102 in 4 bytes becomes 00 00 01 02.
void be(Bytes& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The length counts the closing zero byte: "d-7" becomes 00 00 00 04, then 64 2D 37, then 00.
void streamString(Bytes& out, const std::string& s) {
  be(out, s.size() + 1, 4);
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}
class KeyArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    session = std::make_shared<SaSession>(bus);
    ASSERT_FALSE(manager.init(session).isError());
    // Association 1 has integrity only and association 2 also encrypts, so the archive has to
    // carry records with and without an encryption key.
    ASSERT_FALSE(manager.createRandomKeysAndSa(1, eCryptoNone, eIntegrityHmacSha1).isError());
    ASSERT_FALSE(manager.createRandomKeysAndSa(2, eCryptoAes128Ctr, eIntegrityHmacSha1).isError());
    request.setInt32(u"Version", 0);
    request.setString(u"Domain", u"support.example");
    request.setString(u"Diversifier", u"d-7");
    request.setContainer(u"PublicKey", recipient.publicForm);
  }
  ZTContainer archive() {
    ZTContainer answer;
    EXPECT_FALSE(manager.exportKeyArchive(request, kSessionId, answer).isError());
    return answer;
  }
  // Recovers the master key as the recipient would: it takes the wrapped key from the answer and
  // decrypts it with the private key. The 128 bytes expected are the length of a 1024-bit modulus.
  Bytes masterOf(const ZTContainer& answer) {
    ZTContainer key;
    ZTString algorithm;
    ZTMemBlock ciphertext;
    EXPECT_FALSE(answer.getContainer(u"Key", key).isError());
    EXPECT_FALSE(key.getString(u"WrappingAlgorithm", algorithm).isError());
    EXPECT_TRUE(algorithm == u"rsa-oaep-mgf1p");
    EXPECT_FALSE(key.getMemBlock(u"Ciphertext", ciphertext).isError());
    EXPECT_EQ(ciphertext.size(), 128u);
    return recipient.decrypt(bytesOf(ciphertext));
  }

  // All eight bytes differ, so a wrong byte order or a value cut to 32 bits changes the header.
  static constexpr int64_t kSessionId = 0x0123456789ABCDEFll;
  sharedtest::FakeBus bus;
  std::shared_ptr<SaSession> session;
  KeyManager manager;
  Recipient recipient;
  ZTContainer request;
};

TEST_F(KeyArchive, OpensWithTheRecipientsKeyAndImports) {
  const ZTContainer answer = archive();
  const Bytes master = masterOf(answer);
  ASSERT_EQ(master.size(), 16u);
  const Bytes secrecy = libraryX963(master, "MulticastKeyArchiveSecrecy");
  const Bytes integrity = libraryX963(master, "MulticastKeyArchiveIntegrity");

  Bytes header;
  // Rebuilds the covered header by hand: version, domain, diversifier and session number. That is
  // 4 + 20 + 8 + 8 = 40 bytes here, and the check value is their HMAC-SHA1 under the integrity
  // key.
  be(header, 0, 4);
  streamString(header, "support.example");
  streamString(header, "d-7");
  be(header, static_cast<uint64_t>(kSessionId), 8);
  ZTMemBlock icv;
  ASSERT_FALSE(answer.getMemBlock(u"ICV", icv).isError());
  EXPECT_EQ(bytesOf(icv), pythonHmacSha1(integrity, header));
  int64_t sessionId = 0;
  ASSERT_FALSE(answer.getInt64(u"SessionId", sessionId).isError());
  EXPECT_EQ(sessionId, kSessionId);
  ZTContainer publicKey;
  ASSERT_FALSE(answer.getContainer(u"PublicKey", publicKey).isError());
  EXPECT_EQ(publicKey.compare(recipient.publicForm), 0);

  ZTContainer payload;
  ASSERT_FALSE(answer.getContainer(u"Payload", payload).isError());
  std::vector<int32_t> index;
  ASSERT_FALSE(payload.getInt32Array(u"SpiIndex", index).isError());
  EXPECT_EQ(index, (std::vector<int32_t>{1, 2}));
  // The importer works on a separate bus and session, so the associations found there can only
  // come from the archive.
  sharedtest::FakeBus otherBus;
  auto restored = std::make_shared<SaSession>(otherBus);
  KeyManager importer;
  ASSERT_FALSE(importer.init(restored).isError());
  // The secrecy key is passed twice on purpose. The same importer then accepts the right pair, so
  // a refused import does not block a later one.
  EXPECT_EQ(importer.importSAs(blockOf(secrecy), blockOf(secrecy), payload).getCode(), ZTError::eSomeError)
      << "any other key fails the records' checks";
  ASSERT_FALSE(importer.importSAs(blockOf(secrecy), blockOf(integrity), payload).isError());
  // Slot 0 holds what was exported and slot 1 what was restored. SaSession::getSA allocates the
  // key blocks when the pointers are null, so they can be dereferenced after a successful call.
  for (int32_t spi : {1, 2}) {
    uint32_t ep[2], ip[2];
    ZTMemBlockPtr ek[2], ik[2];
    ASSERT_FALSE(session->getSA(spi, ep[0], ek[0], ip[0], ik[0]).isError());
    ASSERT_FALSE(restored->getSA(spi, ep[1], ek[1], ip[1], ik[1]).isError());
    EXPECT_EQ(ep[0], ep[1]);
    EXPECT_EQ(bytesOf(*ek[0]), bytesOf(*ek[1]));
    EXPECT_EQ(bytesOf(*ik[0]), bytesOf(*ik[1]));
  }
  EXPECT_EQ(manager.getSpis(), (std::set<uint8_t>{1, 2})) << "an export changes nothing";
}

// Exports the same request twice. The headers are equal, so differing check values must come from
// differing integrity keys.
TEST_F(KeyArchive, EachExportHasItsOwnMasterKeyAndTheHeaderIsCovered) {
  const ZTContainer first = archive(), second = archive();
  ZTMemBlock icv[2], cipher[2];
  ZTContainer key[2];
  for (int i = 0; i < 2; ++i) {
    const ZTContainer& a = i ? second : first;
    a.getMemBlock(u"ICV", icv[i]);
    a.getContainer(u"Key", key[i]);
    key[i].getMemBlock(u"Ciphertext", cipher[i]);
  }
  EXPECT_NE(bytesOf(icv[0]), bytesOf(icv[1]));
  EXPECT_NE(bytesOf(cipher[0]), bytesOf(cipher[1]));
  // OAEP padding is random, so different ciphertexts alone would not prove different master keys;
  // the decrypted keys are compared as well.
  EXPECT_NE(masterOf(first), masterOf(second));
  for (const char16_t* member : {u"Domain", u"Diversifier"}) {
    ZTString a, b;
    first.getString(member, a);
    second.getString(member, b);
    EXPECT_TRUE(a == b);
  }

  // A changed domain no longer matches the check value.
  const Bytes integrity = libraryX963(masterOf(first), "MulticastKeyArchiveIntegrity");
  ZTContainer changed(first);
  changed.setString(u"Domain", u"elsewhere.example");
  ZTMemBlock header;
  // The header is recomputed from the archive's own members, so a change to one of them reaches
  // the check value. The unchanged archive is verified afterwards to show that the domain alone
  // causes the mismatch.
  ASSERT_FALSE(E2EKeysArchiver::header(changed, header).isError());
  EXPECT_NE(pythonHmacSha1(integrity, bytesOf(header)), bytesOf(icv[0]));
  ZTMemBlock original;
  ASSERT_FALSE(E2EKeysArchiver::header(first, original).isError());
  EXPECT_EQ(pythonHmacSha1(integrity, bytesOf(original)), bytesOf(icv[0]));
}

// Breaks one part of the request at a time and repairs it before the next case, so each code
// belongs to one cause. A refusal must leave the answer empty.
TEST_F(KeyArchive, RequestRefusals) {
  ZTContainer answer;
  request.setInt32(u"Version", 1);
  const ZTResult v1 = manager.exportKeyArchive(request, kSessionId, answer);
  EXPECT_EQ(v1.getCode(), ZTError::eBadProtocol);
  EXPECT_TRUE(cryptotest::mentions(v1, "unsupported version 1"));
  EXPECT_EQ(answer.memberCount(), 0u);

  request.setInt32(u"Version", 0);
  request.removeMember(u"Diversifier");
  EXPECT_EQ(manager.exportKeyArchive(request, kSessionId, answer).getCode(), ZTError::eBadFormat);
  request.setString(u"Diversifier", u"d-7");
  // Has the right disposition but neither modulus nor exponent, so the label alone does not make
  // it a key.
  ZTContainer notAKey;
  notAKey.setString(u"Disposition", u"PublicKey");
  request.setContainer(u"PublicKey", notAKey);
  EXPECT_EQ(manager.exportKeyArchive(request, kSessionId, answer).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(answer.memberCount(), 0u);

  E2EKeysArchiver archiver;
  // The request still holds the unusable key, yet the answer is eBadState: a missing key manager
  // is reported ahead of faults in the request.
  const ZTResult unbound = archiver.exportArchive(request, kSessionId, answer);
  EXPECT_EQ(unbound.getCode(), ZTError::eBadState);
  EXPECT_TRUE(cryptotest::mentions(unbound, "_keyManager != 0"));
  const ZTResult none = archiver.init(nullptr);
  EXPECT_EQ(none.getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(cryptotest::mentions(none, "keyManager != 0"));
}

}  // namespace
}  // namespace e2esec
