// Known answers come from protection_vectors.py beside this file (Python's cryptography package).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "session/base/ChannelRecords.h"
#include "session/base/EpochCarrier.h"
#include "session/security/E2ESec.h"
#include "session/security/PacketSecurityProcessor.h"
#include "session/security/SecurityAdaptor.h"
#include "session/security/SecurityAssociation.h"
#include "testsupport/TvqShell.h"

namespace {

using comm::mcapi::Epoch;
using comm::mcapi::EpochCarrier;
using comm::mcapi::Packet;
using comm::mcapi::adapt::SecurityAdaptor;
using comm::mcapi::security::CPacketSecurityProcessor;
using comm::mcapi::security::CSecurityAssociationManager;
using comm::mcapi::security::E2ESec;
using comm::mcapi::security::EpochIdSet;
namespace Policy = comm::mcapi::security::SecurityPolicy;

constexpr int32_t kAuthor = 0x01020304;
constexpr int32_t kPacketId = 42;
// Seventeen characters: one full AES block of 16 bytes and one byte more, so the encryption also
// has to handle a partial block.
const char kPlain[] = "hello multicast!!";

ZTMemBlock ppKeyBytes(uint8_t first, uint32_t count) {
  ZTMemBlock block;
  block.resize(count);
  for (uint32_t i = 0; i < count; ++i) block.data()[i] = static_cast<uint8_t>(first + i);
  return block;
}

ZTMemBlock plainBlock() { return ZTMemBlock(kPlain, sizeof(kPlain) - 1); }

std::string ppHex(const ZTMemBlock& block) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint32_t i = 0; i < block.size(); ++i) {
    out += digits[block.data()[i] >> 4];
    out += digits[block.data()[i] & 15];
  }
  return out;
}

bool messageHas(const ZTResult& result, const std::u16string& text) {
  return std::u16string(result.getMessage()).find(text) != std::u16string::npos;
}

// SPI 1: HMAC (epochs), 3: HMAC, 4: AES + HMAC, 5: AES, 6: HMAC with a 20-byte key.
class PacketProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_shared<CSecurityAssociationManager>();
    // The processor shares the manager, so an association a test creates later can be used at
    // once. The salt is fixed because it is written in front of encrypted data and enters the
    // counter; with a random one the known answers could not match.
    processor_ = std::make_shared<CPacketSecurityProcessor>(manager_,
                                                            comm::mcapi::security::CounterSalt{0xa1, 0xb2, 0xc3, 0xd4});
    const ZTMemBlock none;
    const ZTMemBlock kE = ppKeyBytes(0, 16);
    const ZTMemBlock kI = ppKeyBytes(0x10, 16);
    ASSERT_FALSE(manager_->createSA(1, Policy::eEncryptionNone, none, Policy::eIntegrityHmacSha1, kI).isError());
    ASSERT_FALSE(manager_->createSA(3, Policy::eEncryptionNone, none, Policy::eIntegrityHmacSha1, kI).isError());
    ASSERT_FALSE(manager_->createSA(4, Policy::eEncryptionAes128Ctr, kE, Policy::eIntegrityHmacSha1, kI).isError());
    ASSERT_FALSE(manager_->createSA(5, Policy::eEncryptionAes128Ctr, kE, Policy::eIntegrityNone, none).isError());
    // The key length is not refused here but when the key is used, which a test below relies on.
    ASSERT_FALSE(manager_->createSA(6, Policy::eEncryptionNone, none, Policy::eIntegrityHmacSha1, ppKeyBytes(0x10, 20))
                     .isError())
        << "a 20-byte integrity key is accepted";
  }
  std::shared_ptr<CSecurityAssociationManager> manager_;
  std::shared_ptr<CPacketSecurityProcessor> processor_;
};

struct KnownAnswer {
  const char* name;
  int32_t spi;
  bool slotted;
  const char* expected;
};

// The first two rows differ only in their last four bytes: the slot enters the integrity code but
// not the encryption counter. With salt and code the 17-byte payload grows to 4 + 17 + 4 = 25
// bytes, and to 21 with only one of them.
const KnownAnswer kKnownAnswers[] = {
    {"AesHmac", 4, false, "a1b2c3d4e1e3a58c53f4d77c9b0a31687934107ef2da084305"},
    {"AesHmacSlot5", 4, true, "a1b2c3d4e1e3a58c53f4d77c9b0a31687934107ef2054de12e"},
    {"HmacOnly", 3, false, "68656c6c6f206d756c74696361737421219dcadf2e"},
    {"AesOnly", 5, false, "a1b2c3d4e1e3a58c53f4d77c9b0a31687934107ef2"},
};

TEST_F(PacketProtectionTest, ProtectedPacketsMatchKnownAnswersAndRoundTrip) {
  for (const KnownAnswer& answer : kKnownAnswers) {
    ZTMemBlock sent, back;
    const ZTResult r = answer.slotted
                           ? processor_->protectSlottedPacket(answer.spi, kAuthor, kPacketId, 5, plainBlock(), sent)
                           : processor_->protectPacket(answer.spi, kAuthor, kPacketId, plainBlock(), sent);
    ASSERT_FALSE(r.isError()) << answer.name;
    EXPECT_EQ(ppHex(sent), answer.expected) << answer.name;
    // Has to name the same author, packet id and slot again: they are not carried in the data but
    // enter the counter or the code.
    const ZTResult u = answer.slotted
                           ? processor_->unprotectSlottedPacket(answer.spi, kAuthor, kPacketId, 5, sent, back)
                           : processor_->unprotectPacket(answer.spi, kAuthor, kPacketId, sent, back);
    ASSERT_FALSE(u.isError()) << answer.name;
    EXPECT_TRUE(back == plainBlock()) << answer.name;
  }
}

TEST_F(PacketProtectionTest, EpochTagMatchesKnownAnswer) {
  uint64_t tag = 0;
  ASSERT_FALSE(processor_->protectEpoch(1, {7, 12}, 9, EpochIdSet{3, 5, 8}, tag).isError());
  // From the top, the tag is one byte of SPI, four bytes of code and three zero bytes: 01,
  // 77fd7ccb, 000000.
  EXPECT_EQ(tag, 0x0177fd7ccb000000ull);
  uint8_t spi = 0;
  ASSERT_FALSE(processor_->checkEpoch(tag, {7, 12}, 9, EpochIdSet{3, 5, 8}, spi).isError());
  EXPECT_EQ(spi, 1);
}

struct Tamper {
  const char* name;
  uint32_t byte;  // from the start of the protected data; 40 flips the packet id instead
};

TEST_F(PacketProtectionTest, ChangedSaltPayloadCodeOrIdFailsTheCheck) {
  // The 25 bytes are salt 0 to 3, payload 4 to 20 and code 21 to 24. Offset 40 lies outside them
  // and so selects the id.
  const Tamper cases[] = {{"Salt", 0}, {"Payload", 4}, {"LastPayload", 20}, {"Code", 22}, {"PacketId", 40}};
  ZTMemBlock sent;
  ASSERT_FALSE(processor_->protectPacket(4, kAuthor, kPacketId, plainBlock(), sent).isError());
  for (const Tamper& t : cases) {
    ZTMemBlock changed = sent, back;
    int32_t id = kPacketId;
    // The id is not part of the data: 42 becomes 43, and the code is then computed over another id
    // than the sender's.
    if (t.byte < changed.size())
      changed.data()[t.byte] ^= 0x01;
    else
      id ^= 1;
    const ZTResult r = processor_->unprotectPacket(4, kAuthor, id, changed, back);
    EXPECT_EQ(r.getCode(), ZTError::eSomeError) << t.name;
    EXPECT_TRUE(messageHas(r, u"Packet integrity check failed")) << t.name;
  }
}

TEST_F(PacketProtectionTest, DataTooShortForSaltAndCodeFailsWithoutReading) {
  // SPI 4 needs 4 bytes of salt and 4 of code, so 8 bytes, an empty payload, is the smallest valid
  // size and 7 the largest that is too short.
  for (uint32_t size : {0u, 3u, 7u}) {
    ZTMemBlock data = ppKeyBytes(1, size), back;
    EXPECT_EQ(processor_->unprotectPacket(4, kAuthor, kPacketId, data, back).getCode(), ZTError::eSomeError) << size;
  }
}

TEST_F(PacketProtectionTest, TwentyByteIntegrityKeyFailsEveryProtection) {
  ZTMemBlock out;
  uint64_t tag = 0;
  uint8_t spi = 0;
  EXPECT_EQ(processor_->protectPacket(6, kAuthor, kPacketId, plainBlock(), out).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(processor_->protectSlottedPacket(6, kAuthor, kPacketId, 1, plainBlock(), out).getCode(),
            ZTError::eBadParameter);
  // 24 bytes are more than the code needs, so the answer comes from the key and not from data that
  // is too short.
  EXPECT_EQ(processor_->unprotectPacket(6, kAuthor, kPacketId, ppKeyBytes(0, 24), out).getCode(),
            ZTError::eBadParameter);
  EXPECT_EQ(processor_->unprotectSlottedPacket(6, kAuthor, kPacketId, 1, ppKeyBytes(0, 24), out).getCode(),
            ZTError::eBadParameter);
  EXPECT_EQ(processor_->protectEpoch(6, {7, 12}, 9, {}, tag).getCode(), ZTError::eBadParameter);
  // The SPI sits in the tag's top byte, so this value selects association 6 with a code of zero.
  // BadParameter instead of a failed check shows that the key is judged first.
  EXPECT_EQ(processor_->checkEpoch(0x06ull << 56, {7, 12}, 9, {}, spi).getCode(), ZTError::eBadParameter);
}

TEST_F(PacketProtectionTest, EncryptingEpochAssociationIsRefused) {
  uint64_t tag = 0;
  // Protecting an epoch yields only a tag and no encrypted form, so an encrypting association does
  // not fit, with integrity (4) or without (5). An unknown SPI gets a different code, so a caller
  // can tell the two cases apart.
  EXPECT_EQ(processor_->protectEpoch(4, {7, 12}, 9, {1}, tag).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(processor_->protectEpoch(5, {7, 12}, 9, {1}, tag).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(processor_->protectEpoch(77, {7, 12}, 9, {1}, tag).getCode(), ZTError::eNotFound);
}

TEST_F(PacketProtectionTest, UnsupportedPolicyAnswersBadProtocol) {
  // The manager stores a policy number it does not know; the processor refuses it on use and names
  // it in the message. A key is given because a policy other than none needs one.
  ASSERT_FALSE(manager_->createSA(7, 4097, ppKeyBytes(0, 16), Policy::eIntegrityNone, ZTMemBlock()).isError());
  ZTMemBlock out;
  const ZTResult r = processor_->protectPacket(7, kAuthor, kPacketId, plainBlock(), out);
  EXPECT_EQ(r.getCode(), ZTError::eBadProtocol);
  EXPECT_TRUE(messageHas(r, u"Unsupported encryption policy <4097>"));
}

// Python's hmac and cryptography recompute the fixture's protection (the forms of
// protection_vectors.py) for payloads and active sets of many sizes.
const char kProtectionScript[] = R"(
import hmac, hashlib, struct, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
ENC, INT, SALT, AUTHOR, ID = bytes(range(16)), bytes(range(16, 32)), bytes.fromhex("a1b2c3d4"), 0x01020304, 42
def mac(data):
    out = bytearray(4)
    for i, b in enumerate(hmac.new(INT, data, hashlib.sha1).digest()):
        out[i % 4] ^= b
    return bytes(out)
def ctr(counter, data):
    start = (int.from_bytes(counter, "big") + 1) % (1 << 128)
    enc = Cipher(algorithms.AES(ENC), modes.CTR(start.to_bytes(16, "big"))).encryptor()
    return enc.update(data) + enc.finalize()
for arg in sys.argv[1:]:
    kind, spi, slot, size = arg.split(":")
    spi, slot, size = int(spi), int(slot), int(size)
    if kind == "epoch":
        active = [i * 3 + 1 for i in range(size)]
        code = mac(struct.pack(">iii", 7, 12, 9) + b"".join(struct.pack(">i", i) for i in active))
        print((bytes([spi]) + code + bytes(3)).hex())
        continue
    data = bytes((i * 7) & 0xFF for i in range(size))
    encrypt = spi == 4
    counter = struct.pack(">ii", AUTHOR, ID) + SALT + bytes(4)
    payload = ctr(counter, data) if encrypt else data
    head = (struct.pack(">i", slot) if slot >= 0 else b"") + struct.pack(">BiiI", spi, AUTHOR, ID, size)
    print(((SALT if encrypt else b"") + payload + mac(head + (counter if encrypt else b"") + payload)).hex())
)";

// Collects the script's arguments and the results from C++ in two parallel lists, then runs Python
// once and compares them line by line. The formulas here and in the script must stay the same: i *
// 7 cut to a byte for payloads, i * 3 + 1 for ids.
TEST_F(PacketProtectionTest, ManySizesAgreeWithPython) {
  std::vector<std::string> args, mine;
  for (int32_t spi : {3, 4}) {
    // A negative slot stands for an unslotted packet, here and in the script, which puts the slot
    // into the code's input only when it is 0 or more.
    for (int32_t slot : {-1, 5}) {
      for (uint32_t size : {0u, 1u, 17u, 64u, 1400u, 5000u}) {
        ZTMemBlock data;
        ASSERT_EQ(data.resize(size), ZTError::eNoError);
        for (uint32_t i = 0; i < size; ++i) data.data()[i] = static_cast<uint8_t>(i * 7);
        const std::string name = std::to_string(spi) + ":" + std::to_string(slot) + ":" + std::to_string(size);
        std::string first;
        // The second round must repeat the first byte for byte, since the output depends only on
        // the keys, the salt, the ids and the data. State left over from an earlier packet would
        // show here.
        for (int round = 0; round < 2; ++round) {
          ZTMemBlock sent, back;
          const ZTResult r = slot < 0 ? processor_->protectPacket(spi, kAuthor, kPacketId, data, sent)
                                      : processor_->protectSlottedPacket(spi, kAuthor, kPacketId, slot, data, sent);
          ASSERT_FALSE(r.isError()) << name;
          const ZTResult u = slot < 0 ? processor_->unprotectPacket(spi, kAuthor, kPacketId, sent, back)
                                      : processor_->unprotectSlottedPacket(spi, kAuthor, kPacketId, slot, sent, back);
          ASSERT_FALSE(u.isError()) << name;
          EXPECT_TRUE(back == data) << name;
          if (round == 0) first = ppHex(sent);
          EXPECT_EQ(ppHex(sent), first) << name << ", protected again";
        }
        // For example packet:4:-1:17, which the script splits at the colons into kind, SPI, slot
        // and size.
        args.push_back("packet:" + name);
        mine.push_back(first);
      }
    }
  }
  // 61 ids fill the first 256 bytes of the epoch's input exactly.
  for (uint32_t count : {0u, 1u, 60u, 61u, 62u, 200u}) {
    // The input is three 4-byte numbers and 4 bytes for each id: 12 + 61 * 4 = 256. Counts of 60
    // and 62 give 252 and 260, on either side of it.
    EpochIdSet active;
    for (uint32_t i = 0; i < count; ++i) active.insert(static_cast<int32_t>(i * 3 + 1));
    uint64_t tag = 0;
    ASSERT_FALSE(processor_->protectEpoch(1, {7, 12}, 9, active, tag).isError()) << count;
    uint8_t spi = 0;
    EXPECT_FALSE(processor_->checkEpoch(tag, {7, 12}, 9, active, spi).isError()) << count;
    ZTMemBlock bytes;
    ASSERT_EQ(bytes.resize(8), ZTError::eNoError);
    // Puts the highest byte first, as the script prints it: i = 0 shifts by 56 and gives the SPI.
    for (int i = 0; i < 8; ++i) bytes.data()[i] = static_cast<uint8_t>(tag >> (56 - 8 * i));
    args.push_back("epoch:1:0:" + std::to_string(count));
    mine.push_back(ppHex(bytes));
  }
  std::string out;
  // One run serves the 24 packets and 6 epochs and prints a line for each, in the order of the
  // arguments.
  ASSERT_TRUE(tvqtest::python(kProtectionScript, args, out)) << "python3 with cryptography is needed for this test";
  std::istringstream lines(out);
  std::string expected;
  for (size_t i = 0; i < mine.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, expected)) << "python3 gave fewer lines than inputs";
    EXPECT_EQ(mine[i], expected) << args[i];
  }
}

// The session side: the adaptor over an E2ESec with the fixture's associations.
class SecurityAdaptorTest : public PacketProtectionTest {
 protected:
  void SetUp() override {
    PacketProtectionTest::SetUp();
    sec_ = std::make_shared<E2ESec>(processor_, manager_);
    adaptor_.setE2ESec(sec_);
  }
  // The fixed 9 and 7 are the epoch number and sender of the known tag, so active ids {3, 5, 8} on
  // channel 12 must give that same tag.
  std::shared_ptr<Epoch> epoch(int64_t timeStamp, EpochIdSet active, EpochIdSet retired) const {
    return std::make_shared<Epoch>(9, 7, timeStamp, 0, std::move(active), std::move(retired));
  }
  std::shared_ptr<E2ESec> sec_;
  // Declared before adaptor_, whose callback writes to it, so that it is built earlier and
  // destroyed later.
  std::vector<std::pair<int32_t, int32_t>> reports_;
  SecurityAdaptor adaptor_{77, [this](int32_t code, int32_t who) { reports_.emplace_back(code, who); }};
};

TEST_F(SecurityAdaptorTest, EpochTagCoversTheActiveSetButNotTimeStampOrRetired) {
  ASSERT_FALSE(manager_->setChannelSAs(12, 1, 4).isError());
  auto sent = epoch(1000, {3, 5, 8}, {1});
  ASSERT_FALSE(adaptor_.protectEpoch({7, 12}, *sent).isError());
  EXPECT_EQ(sent->tag(), 0x0177fd7ccb000000ull);
  struct Case {
    const char* name;
    std::shared_ptr<Epoch> received;
    bool accepted;
  };
  // Only sender, channel, epoch number and active ids enter the code. A replaced or dropped active
  // id therefore changes it, while the other fields can differ freely.
  const Case cases[] = {{"Same", epoch(1000, {3, 5, 8}, {1}), true},
                        {"OtherTimeStamp", epoch(5555, {3, 5, 8}, {1}), true},
                        {"OtherRetired", epoch(1000, {3, 5, 8}, {2, 4}), true},
                        {"OtherActive", epoch(1000, {3, 5, 9}, {1}), false},
                        {"FewerActive", epoch(1000, {3, 5}, {1}), false}};
  for (const Case& c : cases) {
    // The received epochs are built without a tag, so each gets the sent one here, as if it had
    // travelled with the changed content.
    c.received->setTag(sent->tag());
    reports_.clear();
    const ZTResult r = adaptor_.processEpoch(EpochCarrier({7, 12}, c.received));
    EXPECT_EQ(r.isError(), !c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_TRUE(messageHas(r, u"Epoch integrity check failed")) << c.name;
      EXPECT_EQ(reports_, (std::vector<std::pair<int32_t, int32_t>>{{2, 7}})) << c.name;
    }
  }
}

TEST_F(SecurityAdaptorTest, PacketTravelsUnderTheChannelsPacketSpi) {
  ASSERT_FALSE(manager_->setChannelSAs(12, 1, 4).isError());
  std::shared_ptr<Packet> sent;
  ASSERT_FALSE(
      adaptor_
          .protectPacket({kAuthor, 12}, Packet(kPacketId, kAuthor, std::make_shared<ZTMemBlock>(plainBlock())), sent)
          .isError());
  EXPECT_EQ(sent->spi(), 4);
  // Skips the 8 hex digits of the 4-byte salt and takes the 34 digits of the 17 payload bytes; the
  // 8 after them are the code.
  EXPECT_EQ(ppHex(*sent->data()).substr(8, 34), "e1e3a58c53f4d77c9b0a31687934107ef2") << "the salt is the processor's";
  ZTMemBlock plain;
  ASSERT_FALSE(adaptor_.processMulticast({kAuthor, 12}, *sent, plain).isError());
  EXPECT_TRUE(plain == plainBlock());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(SecurityAdaptorTest, PacketWithoutDataCannotBeProtected) {
  // Channel 12 has no pair here and the default packet SPI 2 names nothing, which alone would
  // answer NotFound. VerifyFailed shows that the absent data is noticed first.
  std::shared_ptr<Packet> sent;
  EXPECT_EQ(adaptor_.protectPacket({kAuthor, 12}, Packet(kPacketId, kAuthor, nullptr), sent).getCode(),
            ZTError::eVerifyFailed);
}

TEST_F(SecurityAdaptorTest, UnprotectedDataOnAKeyedChannelIsDropped) {
  ASSERT_FALSE(manager_->setChannelSAs(12, 1, 4).isError());
  // Channel 13 is expressly set to SPI 0. Without this it would use the defaults, which are not 0,
  // and refuse the bare packet too.
  ASSERT_FALSE(manager_->setChannelSAs(13, 0, 0).isError());
  const Packet bare(kPacketId, kAuthor, std::make_shared<ZTMemBlock>(plainBlock()), 0);
  ZTMemBlock plain;
  EXPECT_TRUE(adaptor_.processMulticast({kAuthor, 12}, bare, plain).isError());
  EXPECT_TRUE(adaptor_.processSlotted({kAuthor, 12}, 3, bare, plain).isError());
  EXPECT_EQ(reports_.size(), 2u);
  ASSERT_FALSE(adaptor_.processMulticast({kAuthor, 13}, bare, plain).isError()) << "SPI 0 where configured";
  EXPECT_TRUE(plain == plainBlock());
  // The epoch gets no tag, and a tag of 0 has SPI 0 in its top byte: refused where SPI 1 is
  // configured, accepted on channel 13.
  auto insecure = epoch(1, {kPacketId}, {});
  EXPECT_TRUE(adaptor_.processEpoch(EpochCarrier({7, 12}, insecure)).isError()) << "tag 0 on a keyed channel";
  EXPECT_FALSE(adaptor_.processEpoch(EpochCarrier({7, 13}, insecure)).isError());
}

TEST_F(SecurityAdaptorTest, OtherHeldSpiOnAChannelIsDropped) {
  ASSERT_FALSE(manager_->setChannelSAs(12, 1, 4).isError());
  ZTMemBlock data;
  // SPI 3 is held and the data is correctly protected under it, so the refusal comes from channel
  // 12 being configured for SPI 4.
  ASSERT_FALSE(processor_->protectPacket(3, kAuthor, kPacketId, plainBlock(), data).isError());
  const Packet other(kPacketId, kAuthor, std::make_shared<ZTMemBlock>(data), 3);
  ZTMemBlock plain;
  EXPECT_TRUE(adaptor_.processMulticast({kAuthor, 12}, other, plain).isError());
  EXPECT_EQ(reports_, (std::vector<std::pair<int32_t, int32_t>>{{2, kAuthor}}));
}

// A packet the session holds is read under its own SPI, whatever its channel is configured for;
// a read that fails is reported like a failed receive.
TEST_F(SecurityAdaptorTest, AStoredPacketIsReadUnderItsOwnSpiAndAFailedReadIsReported) {
  ASSERT_FALSE(manager_->setChannelSAs(12, 1, 4).isError());
  ZTMemBlock data;
  ASSERT_FALSE(processor_->protectPacket(3, kAuthor, kPacketId, plainBlock(), data).isError());
  ZTMemBlock plain;
  // This overload takes no channel, so there is no configured SPI to compare with and the packet's
  // own SPI 3 selects the association.
  ASSERT_FALSE(adaptor_.processMulticast(Packet(kPacketId, kAuthor, std::make_shared<ZTMemBlock>(data), 3), plain)
                   .isError());
  EXPECT_TRUE(plain == plainBlock());
  EXPECT_TRUE(reports_.empty());
  ZTMemBlock altered = data;
  // The last byte belongs to the code at the end of the data, so the payload is intact and only
  // the comparison fails.
  altered.data()[altered.size() - 1] ^= 0x01;
  struct Case {
    const char* name;
    Packet packet;
    ZTResultCode code;
  };
  // The two causes keep their own result codes but lead to the same report; SPI 9 is not among the
  // associations SetUp() creates.
  const Case cases[] = {
      {"an altered byte", Packet(kPacketId, kAuthor, std::make_shared<ZTMemBlock>(altered), 3), ZTError::eSomeError},
      {"an SPI the session lacks", Packet(kPacketId, kAuthor, std::make_shared<ZTMemBlock>(data), 9), ZTError::eNotFound},
  };
  for (const Case& c : cases) {
    reports_.clear();
    EXPECT_EQ(adaptor_.processMulticast(c.packet, plain).getCode(), c.code) << c.name;
    EXPECT_EQ(reports_, (std::vector<std::pair<int32_t, int32_t>>{{2, kAuthor}})) << c.name;
  }
}

// The setters refuse an encrypting epoch SPI, so a session whose E2ESec names one is simulated.
class EncryptingEpochSec : public E2ESec {
 public:
  using E2ESec::E2ESec;
  // SPI 4 exists but encrypts. The channel is ignored, so every channel gets this answer.
  ZTResult getEpochSPI(int32_t, uint8_t& spi) override {
    spi = 4;
    return ZTError::eNoError;
  }
};

TEST_F(SecurityAdaptorTest, ProtectEpochWithEncryptingAssociationAnswersUnexpected) {
  uint64_t tag = 0;
  // E2ESec itself answers VerifyFailed. The adaptor below turns the same refusal into Unexpected,
  // and the epoch has to stay untagged.
  EXPECT_EQ(sec_->protectEpoch(4, {7, 12}, 9, {}, tag).getCode(), ZTError::eVerifyFailed);
  adaptor_.setE2ESec(std::make_shared<EncryptingEpochSec>(processor_, manager_));
  auto e = epoch(1, {3}, {});
  EXPECT_EQ(adaptor_.protectEpoch({7, 12}, *e).getCode(), ZTError::eUnexpected);
  EXPECT_FALSE(e->hasTag());
}

TEST(SecurityAdaptorNoSecTest, EveryOperationAnswersPreconditionFailed) {
  // There is neither an E2ESec nor a callback, so the receiving operations must answer with nobody
  // to report to.
  SecurityAdaptor adaptor(1, nullptr);
  std::shared_ptr<Packet> out;
  ZTMemBlock plain;
  // The data block is empty but not null, so the refusal cannot come from the check for absent
  // data.
  const Packet packet(1, 2, std::make_shared<ZTMemBlock>(), 0);
  Epoch e(1, 2, 0, 0, {}, {});
  const ZTResultCode precondition = ZTError::ePreconditionFailed;
  EXPECT_EQ(adaptor.protectPacket({2, 1}, packet, out).getCode(), precondition);
  EXPECT_EQ(adaptor.protectSlottedPacket({2, 1}, 0, packet, out).getCode(), precondition);
  EXPECT_EQ(adaptor.protectEpoch({2, 1}, e).getCode(), precondition);
  EXPECT_EQ(adaptor.processMulticast({2, 1}, packet, plain).getCode(), precondition);
  EXPECT_EQ(adaptor.processMulticast(packet, plain).getCode(), precondition);
  EXPECT_EQ(adaptor.processSlotted({2, 1}, 0, packet, plain).getCode(), precondition);
  EXPECT_EQ(adaptor.processEpoch(EpochCarrier({2, 1}, std::make_shared<Epoch>(e))).getCode(), precondition);
}

}  // namespace
