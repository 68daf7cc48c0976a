/*
 * Checks how security associations are stored under their SPIs, how channels are mapped to an
 * epoch SPI and a packet SPI, and how E2ESec answers for both. A fixture test creates associations
 * in its own manager, maps channels or defaults to them and reads the result back. The order
 * matters, since a mapping may name only SPI 0 or an association that already exists. Several
 * tests read the state again after a refused call to show that it is unchanged. The E2ESec tests
 * build their session themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "session/security/E2ESec.h"
#include "session/security/SecurityAssociation.h"

namespace {

using comm::mcapi::security::CSecurityAssociationManager;
using comm::mcapi::security::E2ESec;
namespace Policy = comm::mcapi::security::SecurityPolicy;

ZTMemBlock saKeyBytes(uint8_t first, uint32_t count) {
  ZTMemBlock block;
  block.resize(count);
  for (uint32_t i = 0; i < count; ++i) block.data()[i] = static_cast<uint8_t>(first + i);
  return block;
}

class SecurityAssociationTest : public ::testing::Test {
 protected:
  ZTResult createHmac(int32_t spi) {
    return manager_.createSA(spi, Policy::eEncryptionNone, ZTMemBlock(), Policy::eIntegrityHmacSha1,
                             saKeyBytes(0x10, 16));
  }
  ZTResult createAesHmac(int32_t spi) {
    return manager_.createSA(spi, Policy::eEncryptionAes128Ctr, saKeyBytes(0, 16), Policy::eIntegrityHmacSha1,
                             saKeyBytes(0x10, 16));
  }
  CSecurityAssociationManager manager_;
};

TEST_F(SecurityAssociationTest, SpiWhoseLowBitsAreZeroIsRefused) {
  // Only the low 8 bits of the number count, so 256 and 512 become 0, the SPI of the null
  // association, which cannot be created.
  for (int32_t spi : {0, 256, 512}) {
    EXPECT_EQ(createHmac(spi).getCode(), ZTError::ePreconditionFailed) << "SPI " << spi;
  }
  // Starts with an entry to show that getSPIs() empties the list before filling it.
  std::vector<uint8_t> spis{9};
  manager_.getSPIs(spis);
  EXPECT_TRUE(spis.empty());
}

TEST_F(SecurityAssociationTest, DuplicateSpiAnswersExistsAndKeepsTheFirst) {
  ASSERT_FALSE(createHmac(3).isError());
  EXPECT_EQ(createAesHmac(3).getCode(), ZTError::eExists);
  // 259 = 256 + 3, so its low 8 bits collide with the association already held.
  EXPECT_EQ(createAesHmac(259).getCode(), ZTError::eExists) << "259 names SPI 3";
  uint32_t pE = 0, pI = 0;
  ZTMemBlock kE, kI;
  ASSERT_FALSE(manager_.getSA(3, pE, kE, pI, kI).isError());
  EXPECT_EQ(pE, Policy::eEncryptionNone);
  EXPECT_EQ(kE.size(), 0u);
  EXPECT_EQ(pI, Policy::eIntegrityHmacSha1);
  EXPECT_TRUE(kI == saKeyBytes(0x10, 16));
}

TEST_F(SecurityAssociationTest, KeyBlocksFollowTheirPolicies) {
  EXPECT_TRUE(
      manager_.createSA(4, Policy::eEncryptionAes128Ctr, ZTMemBlock(), Policy::eIntegrityNone, ZTMemBlock()).isError())
      << "an empty encryption key cannot be read";
  ASSERT_FALSE(
      manager_.createSA(5, Policy::eEncryptionNone, saKeyBytes(0, 16), Policy::eIntegrityNone, saKeyBytes(0, 8))
          .isError());
  uint32_t pE = 0, pI = 0;
  // Filled beforehand, so that a size of 0 proves getSA() emptied the blocks and did not just
  // leave them alone.
  ZTMemBlock kE = saKeyBytes(1, 3), kI = saKeyBytes(1, 3);
  ASSERT_FALSE(manager_.getSA(5, pE, kE, pI, kI).isError());
  EXPECT_EQ(kE.size(), 0u) << "a block whose policy is none is ignored";
  EXPECT_EQ(kI.size(), 0u);
  EXPECT_EQ(manager_.getSA(6, pE, kE, pI, kI).getCode(), ZTError::eNotFound);
}

TEST_F(SecurityAssociationTest, AssociationNeedsKeysExactlyWherePoliciesAreNotNone) {
  std::shared_ptr<const comm::mcapi::security::CSecurityAssociation> sa;
  // Two null keys fail with AES but pass when both policies are none, so a key is required only by
  // the policy it belongs to.
  EXPECT_EQ(comm::mcapi::security::CSecurityAssociation::create(nullptr, nullptr, Policy::eEncryptionAes128Ctr,
                                                                Policy::eIntegrityNone, sa)
                .getCode(),
            ZTError::eBadParameter);
  EXPECT_FALSE(comm::mcapi::security::CSecurityAssociation::create(nullptr, nullptr, Policy::eEncryptionNone,
                                                                   Policy::eIntegrityNone, sa)
                   .isError());
}

TEST_F(SecurityAssociationTest, FreshManagerUsesDefaultsOneAndTwo) {
  // The defaults are plain numbers: no association 1 or 2 exists yet, as the empty list shows.
  EXPECT_EQ(manager_.epochSPI(17), 1);
  EXPECT_EQ(manager_.packetSPI(17), 2);
  std::vector<uint8_t> spis;
  manager_.getSPIs(spis);
  EXPECT_TRUE(spis.empty());
}

TEST_F(SecurityAssociationTest, EncryptingEpochAssociationIsRefusedAndChangesNoMap) {
  ASSERT_FALSE(createAesHmac(4).isError());
  ASSERT_FALSE(createHmac(3).isError());
  // SPI 4 encrypts and cannot serve epochs. In the third call SPI 3 would suit epochs but 9 is
  // unknown; channel 12 still reading 1 and 2 afterwards shows that neither half of a refused pair
  // is stored.
  EXPECT_EQ(manager_.setChannelSAs(12, 4, 4).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(manager_.setDefaultSAs(4, 3).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(manager_.setChannelSAs(12, 3, 9).getCode(), ZTError::eNotFound);
  EXPECT_EQ(manager_.epochSPI(12), 1);
  EXPECT_EQ(manager_.packetSPI(12), 2);
}

TEST_F(SecurityAssociationTest, SetChannelSAsReplacesThePairOfTheNumber) {
  ASSERT_FALSE(createAesHmac(4).isError());
  ASSERT_FALSE(createHmac(3).isError());
  ASSERT_FALSE(manager_.setChannelSAs(12, 3, 4).isError());
  EXPECT_EQ(manager_.epochSPI(12), 3);
  EXPECT_EQ(manager_.packetSPI(12), 4);
  // SPI 0 is allowed although it was not created, and the new pair replaces both halves of the old
  // one.
  ASSERT_FALSE(manager_.setChannelSAs(12, 0, 3).isError());
  EXPECT_EQ(manager_.epochSPI(12), 0);
  EXPECT_EQ(manager_.packetSPI(12), 3);
  EXPECT_EQ(manager_.packetSPI(13), 2) << "other numbers keep the defaults";
}

TEST_F(SecurityAssociationTest, SetDefaultSAsSetsTheDefaults) {
  ASSERT_FALSE(createAesHmac(4).isError());
  ASSERT_FALSE(createHmac(3).isError());
  // Set before the defaults change, so the pair 0, 0 has to count as configured. If 0 meant not
  // set, channel 12 would follow the new default to SPI 4.
  ASSERT_FALSE(manager_.setChannelSAs(12, 0, 0).isError());
  ASSERT_FALSE(manager_.setDefaultSAs(3, 4).isError());
  EXPECT_EQ(manager_.epochSPI(99), 3);
  EXPECT_EQ(manager_.packetSPI(99), 4);
  EXPECT_EQ(manager_.packetSPI(12), 0) << "a configured number keeps its pair";
}

TEST_F(SecurityAssociationTest, DeleteRefusesNullAndUnknownSpis) {
  ASSERT_FALSE(createHmac(3).isError());
  EXPECT_EQ(manager_.deleteSa(0).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(manager_.deleteSa(8).getCode(), ZTError::eNotFound);
  ASSERT_FALSE(manager_.deleteSa(3).isError());
  std::vector<uint8_t> spis;
  manager_.getSPIs(spis);
  EXPECT_TRUE(spis.empty());
}

TEST_F(SecurityAssociationTest, SpisAreListedAscendingWithoutNull) {
  // Created out of order. 200 is above 127, so a signed 8-bit comparison would take it for -56 and
  // list it first.
  for (int32_t spi : {9, 3, 200}) ASSERT_FALSE(createHmac(spi).isError());
  std::vector<uint8_t> spis;
  manager_.getSPIs(spis);
  EXPECT_EQ(spis, (std::vector<uint8_t>{3, 9, 200}));
}

TEST(E2ESecTest, MissingProcessorOrManagerAnswersPreconditionFailed) {
  // Both parts are null, so the packet and epoch calls have no processor and the others no
  // manager; each must answer before using them.
  E2ESec empty(nullptr, nullptr);
  ZTMemBlock data, out;
  uint8_t spi = 0;
  uint64_t tag = 0;
  uint32_t pE = 0, pI = 0;
  std::vector<uint8_t> spis;
  const ZTResultCode precondition = ZTError::ePreconditionFailed;
  EXPECT_EQ(empty.protectPacket(2, 1, 1, data, out).getCode(), precondition);
  EXPECT_EQ(empty.protectSlottedPacket(2, 1, 1, 0, data, out).getCode(), precondition);
  EXPECT_EQ(empty.protectEpoch(1, {1, 1}, 1, {}, tag).getCode(), precondition);
  EXPECT_EQ(empty.unprotectPacket(2, 1, 1, data, out).getCode(), precondition);
  EXPECT_EQ(empty.unprotectSlottedPacket(2, 1, 1, 0, data, out).getCode(), precondition);
  EXPECT_EQ(empty.checkEpoch(0, {1, 1}, 1, {}, spi).getCode(), precondition);
  EXPECT_EQ(empty.createSA(3, Policy::eEncryptionNone, data, Policy::eIntegrityNone, data).getCode(), precondition);
  EXPECT_EQ(empty.getSA(3, pE, data, pI, out).getCode(), precondition);
  EXPECT_EQ(empty.getSPIs(spis).getCode(), precondition);
  EXPECT_EQ(empty.setDefaultSAs(1, 2).getCode(), precondition);
  EXPECT_EQ(empty.setChannelSAs(3, 1, 2).getCode(), precondition);
  EXPECT_EQ(empty.getEpochSPI(3, spi).getCode(), precondition);
  EXPECT_EQ(empty.getPacketSPI(3, spi).getCode(), precondition);
}

TEST(E2ESecTest, FreshSessionHasOnlyTheNullAssociation) {
  std::shared_ptr<E2ESec> sec;
  ASSERT_FALSE(E2ESec::create(sec).isError());
  std::vector<uint8_t> spis{1};
  ASSERT_FALSE(sec->getSPIs(spis).isError());
  EXPECT_TRUE(spis.empty());
  ZTMemBlock data = saKeyBytes(0x41, 5), out;
  EXPECT_EQ(sec->protectPacket(2, 1, 1, data, out).getCode(), ZTError::eNotFound) << "default SPI 2 names nothing";
  // SPI 0 works without a createSA() call, unlike SPI 2, which is only a default number until an
  // association is created for it.
  ASSERT_FALSE(sec->protectPacket(0, 1, 1, data, out).isError());
  EXPECT_TRUE(out == data) << "the null association leaves data unchanged";
}

}  // namespace
