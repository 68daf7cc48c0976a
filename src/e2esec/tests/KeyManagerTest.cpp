// The key manager and the security-association record: the record's bytes against independent
// computations (the openssl tool's AES key wrap and python's HMAC-SHA1 over the check input laid out here), a
// whole export and import between two sessions, and the refusals.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crypto/primitives/ZTSymmetricKey.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "e2esec/keys/KeyManager.h"
#include "e2esec/keys/ZTSecurityAssociation.h"
#include "runtime/containers/ZTContainer.h"
#include "e2esec/tests/E2ESecTestSupport.h"

namespace e2esec {
namespace {

using namespace e2esectest;

// Two key managers, each bound to a session of its own, pass associations to each other through a
// ZTContainer. The exporter fills it with "SpiIndex", the list of SPIs, and one "Spi<number>"
// container for each, which holds the wrapped keys Ks and Ki, the policy numbers Ps and Pi, and
// the check value Icv. The importer verifies and unwraps those records and creates the
// associations in the target session. Tests compare a record with independently computed bytes, or
// change the container between the two steps.
ZTMemBlockPtr ptrOf(const Bytes& b) { return std::make_shared<ZTMemBlock>(blockOf(b)); }

// The two conversation keys protect the export: the first wraps Ks and Ki, the second keys the
// Icv. The two kSa keys are the cargo. The four values differ, so a mixed-up key changes the bytes
// compared below.
const Bytes kConvEncrypt = cryptotest::fromHex("000102030405060708090A0B0C0D0E0F");
const Bytes kConvIntegrity = cryptotest::fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F");
const Bytes kSaIntegrity = cryptotest::fromHex("00112233445566778899AABBCCDDEEFF");
const Bytes kSaSecrecy = cryptotest::fromHex("FFEEDDCCBBAA99887766554433221100");

// Most significant byte first: 4096 gives 00 00 10 00. The counter has to be signed, because the
// loop ends when it falls from 0 to -8.
void be32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Takes the keys in their wrapped form, as they stand in the record. Without a secrecy key and
// with a 16-byte integrity key wrapped to 24 bytes, the input is 12 + 4 + 0 + 4 + 24 + 4 + 1 = 49
// bytes.
Bytes referenceIcv(uint32_t ps, uint32_t pi, const Bytes& ks, const Bytes& ki, uint8_t spi) {
  Bytes input;
  be32(input, ps);
  // The second copy of ps belongs to the layout. Without it the HMAC differs from the Icv in the
  // exported record.
  be32(input, ps);
  be32(input, pi);
  be32(input, static_cast<uint32_t>(ks.size()));
  input.insert(input.end(), ks.begin(), ks.end());
  be32(input, static_cast<uint32_t>(ki.size()));
  input.insert(input.end(), ki.begin(), ki.end());
  be32(input, 1);
  input.push_back(spi);
  return pythonHmacSha1(kConvIntegrity, input);
}

class KeyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = std::make_shared<SaSession>(bus);
    target = std::make_shared<SaSession>(bus);
    ASSERT_FALSE(exporter.init(source).isError());
    ASSERT_FALSE(importer.init(target).isError());
  }
  // Uses EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns one. After a failure the test goes on with whatever the container holds.
  ZTContainer exported() {
    ZTContainer items;
    EXPECT_FALSE(exporter.exportSAs(blockOf(kConvEncrypt), blockOf(kConvIntegrity), items).isError());
    return items;
  }
  // The integrity key can be replaced while the wrapping key stays right, so a test can make the
  // check value alone disagree.
  ZTResult import(const ZTContainer& items, const Bytes& integrity = kConvIntegrity) {
    return importer.importSAs(blockOf(kConvEncrypt), blockOf(integrity), items);
  }

  sharedtest::FakeBus bus;
  std::shared_ptr<SaSession> source, target;
  KeyManager exporter, importer;
};

TEST_F(KeyManagerTest, EpochRecordGoldenBytes) {
  // eCryptoNone goes with a null secrecy key. The record still has a Ks member then, with size
  // zero.
  ASSERT_FALSE(exporter.createSa(1, eCryptoNone, nullptr, eIntegrityHmacSha1, ptrOf(kSaIntegrity)).isError());
  const ZTContainer items = exported();
  ZTContainer record;
  ASSERT_FALSE(items.getContainer(u"Spi1", record).isError());
  ZTMemBlock icv, ks, ki;
  int32_t ps = 0, pi = 0;
  ASSERT_FALSE(record.getMemBlock(u"Icv", icv).isError());
  ASSERT_FALSE(record.getMemBlock(u"Ks", ks).isError());
  ASSERT_FALSE(record.getMemBlock(u"Ki", ki).isError());
  ASSERT_FALSE(record.getInt32(u"Ps", ps).isError());
  ASSERT_FALSE(record.getInt32(u"Pi", pi).isError());
  // Literal numbers, not enumerators: they go into the record and the check input, so a changed
  // number breaks the exchange with records already written.
  EXPECT_EQ(ps, 4096);
  EXPECT_EQ(pi, 12560);
  EXPECT_EQ(ks.size(), 0u);
  // AES key wrap uses no random input, so the same two keys give the same bytes and can be
  // compared directly.
  EXPECT_EQ(bytesOf(ki), libraryWrap(kConvEncrypt, kSaIntegrity));
  EXPECT_EQ(icv.size(), 20u);
  EXPECT_EQ(bytesOf(icv), referenceIcv(4096, 12560, {}, bytesOf(ki), 1));
  EXPECT_EQ(record.memberCount(), 5u);
}

TEST_F(KeyManagerTest, ExportAndImportCarryBothAssociations) {
  // SPI 1 has random keys and can only be compared between the sessions. SPI 2 has fixed keys, so
  // its wrapped form can also be checked against the library.
  ASSERT_FALSE(exporter.createRandomKeysAndSa(1, eCryptoNone, eIntegrityHmacSha1).isError());
  ASSERT_FALSE(exporter.createSa(2, eCryptoAes128Ctr, ptrOf(kSaSecrecy), eIntegrityHmacSha1, ptrOf(kSaIntegrity))
                   .isError());
  const ZTContainer items = exported();
  std::vector<int32_t> index;
  ASSERT_FALSE(items.getInt32Array(u"SpiIndex", index).isError());
  EXPECT_EQ(index, (std::vector<int32_t>{1, 2}));
  ZTContainer spi2;
  ASSERT_FALSE(items.getContainer(u"Spi2", spi2).isError());
  ZTMemBlock ks;
  ASSERT_FALSE(spi2.getMemBlock(u"Ks", ks).isError());
  EXPECT_EQ(bytesOf(ks), libraryWrap(kConvEncrypt, kSaSecrecy));

  ASSERT_FALSE(import(items).isError());
  EXPECT_EQ(importer.getSpis(), (std::set<uint8_t>{1, 2}));
  for (int32_t spi : {1, 2}) {
    uint32_t ep[2], ip[2];
    ZTMemBlockPtr ek[2], ik[2];
    ASSERT_FALSE(source->getSA(spi, ep[0], ek[0], ip[0], ik[0]).isError());
    ASSERT_FALSE(target->getSA(spi, ep[1], ek[1], ip[1], ik[1]).isError());
    EXPECT_EQ(ep[0], ep[1]);
    EXPECT_EQ(ip[0], ip[1]);
    // This dereferences ek for SPI 1 too, which was made with eCryptoNone, so getSA has to hand
    // back a block there and not a null pointer.
    EXPECT_EQ(bytesOf(*ek[0]), bytesOf(*ek[1]));
    EXPECT_EQ(bytesOf(*ik[0]), bytesOf(*ik[1]));
    EXPECT_EQ(ik[1]->size(), 16u);
  }
}

TEST_F(KeyManagerTest, TamperedRecordsAndWrongKeysAreRefused) {
  ASSERT_FALSE(exporter.createSa(2, eCryptoAes128Ctr, ptrOf(kSaSecrecy), eIntegrityHmacSha1, ptrOf(kSaIntegrity))
                   .isError());
  const ZTContainer items = exported();
  // Each row breaks one thing and leaves the rest valid, so a refusal can be traced to that row.
  struct Case {
    const char* what;
    std::function<void(ZTContainer&)> change;
    Bytes integrity;
  } cases[] = {
      {"Ps 4384 -> 4096", [](ZTContainer& r) { r.setInt32(u"Ps", 4096); }, kConvIntegrity},
      {"a flipped byte of Ki",
       [](ZTContainer& r) {
         ZTMemBlock ki;
         r.getMemBlock(u"Ki", ki);
         // AES key wrap carries a check of its own, so both the Icv and the unwrapping could
         // refuse this. The test fixes the result code, not which of them speaks first.
         ki.data()[3] ^= 1;
         r.setMemBlock(u"Ki", ki);
       },
       kConvIntegrity},
      {"a wrong conversation key", [](ZTContainer&) {}, kSaIntegrity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZTContainer changed(items), record;
    changed.getContainer(u"Spi2", record);
    c.change(record);
    changed.setContainer(u"Spi2", record);
    EXPECT_EQ(import(changed, c.integrity).getCode(), ZTError::eSomeError);
    EXPECT_TRUE(importer.getSpis().empty());
    std::vector<uint8_t> spis;
    // The session is asked as well as the manager, since the manager's set does not show
    // associations that were created directly in the session.
    target->getSPIs(spis);
    EXPECT_TRUE(spis.empty()) << "nothing is created";
  }
  // A record moved to another SPI fails its check too: the SPI is bound into it.
  ZTContainer moved(items), record;
  moved.getContainer(u"Spi2", record);
  moved.setContainer(u"Spi3", record);
  // The index has to change as well: the container still holds a valid "Spi2", which an index of
  // {2} would import without error.
  moved.setInt32Array(u"SpiIndex", {3});
  EXPECT_EQ(import(moved).getCode(), ZTError::eSomeError);
}

TEST_F(KeyManagerTest, ImportStopsAtTheFirstFailureAndKeepsWhatCameBefore) {
  ASSERT_FALSE(exporter.createRandomKeysAndSa(1, eCryptoNone, eIntegrityHmacSha1).isError());
  ASSERT_FALSE(exporter.createRandomKeysAndSa(2, eCryptoAes128Ctr, eIntegrityHmacSha1).isError());
  // Created in the session itself, past the importer, so the importer has no record of SPI 2.
  ASSERT_FALSE(target->createSA(2, eCryptoNone, nullptr, eIntegrityHmacSha1, ptrOf(kSaIntegrity)).isError());
  const ZTResult r = import(exported());
  EXPECT_EQ(r.getCode(), ZTError::eExists) << "the session refuses an SPI it has";
  // SPI 1 comes first in the index and stays after the failure at 2; there is no rollback. SPI 2
  // is absent here although the session has it.
  EXPECT_EQ(importer.getSpis(), (std::set<uint8_t>{1}));

  ZTContainer empty;
  // A missing index is malformed, an empty index is valid and imports nothing, and an index that
  // names an absent record is malformed again.
  EXPECT_EQ(import(empty).getCode(), ZTError::eBadFormat);
  empty.setInt32Array(u"SpiIndex", {});
  EXPECT_FALSE(import(empty).isError());
  ZTContainer missingRecord;
  missingRecord.setInt32Array(u"SpiIndex", {5});
  EXPECT_EQ(import(missingRecord).getCode(), ZTError::eBadFormat);
}

TEST_F(KeyManagerTest, RefusalsOfTheManagerAndTheRecord) {
  const ZTResult nullSpi = exporter.createRandomKeysAndSa(0, eCryptoNone, eIntegrityHmacSha1);
  EXPECT_EQ(nullSpi.getCode(), ZTError::eBadParameter);
  // The message quotes the failed expression, so rewording the check in the code breaks this test.
  EXPECT_TRUE(cryptotest::mentions(nullSpi, "Parameter check \"spi != eNullSA\" failed at"));
  EXPECT_EQ(exporter.createSa(0, eCryptoNone, nullptr, eIntegrityNone, nullptr).getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(exporter.getSpis().empty());

  KeyManager unbound;
  EXPECT_EQ(unbound.init(nullptr).getCode(), ZTError::ePreconditionFailed);

  std::shared_ptr<ZTSymmetricKey> key;
  ASSERT_FALSE(ZTSymmetricKey::create(blockOf(kSaSecrecy), key).isError());
  std::shared_ptr<ZTSecurityAssociation> sa;
  // The secrecy key is the first argument and the integrity key the second. A policy other than
  // none needs its key, and a none policy must come without one; the two calls break one half of
  // that rule each.
  const ZTResult noSecrecyKey = ZTSecurityAssociation::create(nullptr, key, eCryptoAes128Ctr, eIntegrityHmacSha1, sa);
  EXPECT_EQ(noSecrecyKey.getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(cryptotest::mentions(noSecrecyKey, "(secrecyPolicy == qelcrypto::eCryptoNone) && (secrecyKey.get() == 0)"));
  const ZTResult strayKey = ZTSecurityAssociation::create(nullptr, key, eCryptoNone, eIntegrityNone, sa);
  EXPECT_TRUE(cryptotest::mentions(strayKey, "(integrityPolicy == qelcrypto::eIntegrityNone)"));
  EXPECT_FALSE(sa);

  // Conversation keys of the wrong length are refused by the wrap.
  ASSERT_FALSE(exporter.createRandomKeysAndSa(1, eCryptoNone, eIntegrityHmacSha1).isError());
  ZTContainer items;
  // Each call has one key a byte short of 16 and the other one right, so both lengths are tested
  // separately.
  EXPECT_TRUE(exporter.exportSAs(blockOf(Bytes(15, 1)), blockOf(kConvIntegrity), items).isError());
  EXPECT_TRUE(exporter.exportSAs(blockOf(kConvEncrypt), blockOf(Bytes(15, 1)), items).isError());
}

}  // namespace
}  // namespace e2esec
