/*
 * Checks the two AES-128 stream modes, CFB8 and a counter mode, against published vectors and the
 * openssl command line. Helpers create each cipher from a key and an IV reader, and run pushes
 * data through it in pieces of chosen sizes. Ciphers keep their position in the stream between
 * calls, so a comparison from the start needs a new object or a resetIv first. The last tests
 * cover refusals, which have to leave the input unread and the output empty.
 */
#include <gtest/gtest.h>

#include "crypto/primitives/ZTAes128Cfb8.h"
#include "crypto/primitives/ZTAes128QelCtr.h"
#include "crypto/tests/CryptoTestSupport.h"

using cryptotest::fromHex;
using cryptotest::keyOf;
using cryptotest::readerOf;
using cryptotest::toHex;
using zttest::narrow;

namespace {

const std::vector<uint8_t> kNistKey = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const std::vector<uint8_t> kNistIv = fromHex("000102030405060708090a0b0c0d0e0f");

// Encrypts or decrypts `data` in pieces of the given sizes (the rest in a last piece).
template <typename Cipher, typename Op>
std::vector<uint8_t> run(Cipher& cipher, Op op, const std::vector<uint8_t>& data, std::vector<uint32_t> pieces = {}) {
  // The pieces below are windows into this one shared block, so no data is copied for each call.
  auto block = cryptotest::blockOf(data);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  uint32_t at = 0;
  // The full size is added as a last piece and cut to what is left. For 20 bytes, {3} gives 0-3
  // and 3-20, while {7, 13} gives 0-7, 7-20 and an empty piece at the end, which has to be
  // accepted as well.
  pieces.push_back(static_cast<uint32_t>(data.size()));
  for (uint32_t size : pieces) {
    const uint32_t end = std::min<uint32_t>(at + size, static_cast<uint32_t>(data.size()));
    ZTMemReader piece(std::shared_ptr<const ZTMemBlock>(block), at, end);
    // op is a pointer to a member function, which lets the same loop serve encrypt and decrypt.
    EXPECT_EQ((cipher.*op)(piece, writer), ZTError::eNoError);
    EXPECT_EQ(piece.remaining(), 0u);
    at = end;
  }
  // One writer serves all the pieces, so the output has to be appended without gaps.
  EXPECT_EQ(writer.position(), out.size());
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// Creating a CFB8 cipher looks at the IV without moving the reader, whereas the counter mode below
// consumes it. Code that passes one reader to several calls has to allow for this difference.
std::shared_ptr<IEncryptor> cfb8Encryptor(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
  std::shared_ptr<IEncryptor> e;
  ZTMemReader ivReader = readerOf(iv);
  EXPECT_EQ(ZTAes128Cfb8Encryptor::create(keyOf(key), ivReader, e, false).getCode(), ZTError::eNoError);
  EXPECT_EQ(ivReader.position(), 0u) << "the IV reader stays where it was";
  return e;
}

std::shared_ptr<IDecryptor> cfb8Decryptor(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
  std::shared_ptr<IDecryptor> d;
  ZTMemReader ivReader = readerOf(iv);
  EXPECT_EQ(ZTAes128Cfb8Decryptor::create(keyOf(key), ivReader, d, false).getCode(), ZTError::eNoError);
  return d;
}

// The IV has to be read to its end here, so a second cipher with the same IV needs a new reader.
std::shared_ptr<IEncryptor> ctrEncryptor(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
  std::shared_ptr<IEncryptor> e;
  ZTMemReader ivReader = readerOf(iv);
  EXPECT_EQ(ZTAes128QelCtrEncryptor::create(keyOf(key), ivReader, e).getCode(), ZTError::eNoError);
  EXPECT_EQ(ivReader.remaining(), 0u) << "the counter mode reads its IV";
  return e;
}

std::shared_ptr<IDecryptor> ctrDecryptor(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
  std::shared_ptr<IDecryptor> d;
  ZTMemReader ivReader = readerOf(iv);
  EXPECT_EQ(ZTAes128QelCtrDecryptor::create(keyOf(key), ivReader, d).getCode(), ZTError::eNoError);
  return d;
}

// Adds one to a 16-byte big-endian counter, with carry. The loop goes left only while a byte wraps
// to zero: a counter ending in 00ff then ends in 0100, and sixteen ff bytes become sixteen zeros.
std::vector<uint8_t> plusOne(std::vector<uint8_t> counter) {
  for (int i = 15; i >= 0; --i)
    if (++counter[i] != 0) break;
  return counter;
}

// Reports the correct size of 16 bytes, so the type is the only reason to refuse it.
class OtherKey : public IKey {
 public:
  int32_t type() const override { return IKey::eRSAPrivate; }
  uint32_t sizeBytes() const override { return 16; }
};

}  // namespace

// NIST SP 800-38A, F.3.7 and F.3.8.
TEST(Cfb8, MatchesNistVectors) {
  // 18 bytes, more than one AES block but not two: the mode works byte by byte and needs no
  // padding.
  const auto plain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d");
  const auto cipher = fromHex("3b79424c9c0dd436bace9e0ed4586a4f32b9");
  auto e = cfb8Encryptor(kNistKey, kNistIv);
  EXPECT_EQ(e->keyLengthBytes(), 16u);
  EXPECT_EQ(e->blockSizeBytes(), 1u);
  EXPECT_EQ(e->ivSizeBytes(), 16u);
  EXPECT_EQ(ZTAes128Cfb8Encryptor::ivLength(), 16u);
  EXPECT_EQ(ZTAes128Cfb8Decryptor::ivLength(), 16u);
  EXPECT_EQ(toHex(run(*e, &IEncryptor::encrypt, plain)), toHex(cipher));
  // Needs an object of its own that starts at the IV; the encryptor has already moved on by 18
  // bytes.
  auto d = cfb8Decryptor(kNistKey, kNistIv);
  EXPECT_EQ(toHex(run(*d, &IDecryptor::decrypt, cipher)), toHex(plain));
}

TEST(Cfb8, ConsecutiveCallsContinueOneStreamAsOpensslDoes) {
  const auto key = cryptotest::pseudoRandom(16, 1), iv = cryptotest::pseudoRandom(16, 2);
  const auto plain = cryptotest::pseudoRandom(1000, 3);
  std::vector<uint8_t> reference;
  ASSERT_TRUE(cryptotest::opensslEnc("aes-128-cfb8", toHex(key), toHex(iv), plain, reference))
      << "the openssl command line is needed for this test";
  auto e = cfb8Encryptor(key, iv);
  // The sizes leave a last piece of 680 bytes. The empty one in the middle must not disturb the
  // stream.
  const auto pieces = run(*e, &IEncryptor::encrypt, plain, {7, 13, 0, 300});
  EXPECT_EQ(toHex(pieces), toHex(reference));
  auto d = cfb8Decryptor(key, iv);
  EXPECT_EQ(toHex(run(*d, &IDecryptor::decrypt, reference, {1, 500})), toHex(plain));

  ZTMemReader sameIv = readerOf(iv);
  // Without the reset the next call would continue after the first 1000 bytes and not match the
  // reference.
  ASSERT_EQ(e->resetIv(sameIv).getCode(), ZTError::eNoError);
  EXPECT_EQ(toHex(run(*e, &IEncryptor::encrypt, plain)), toHex(reference)) << "resetIv restarts the stream";
}

// The counter is stepped before each block is encrypted, so the keystream is standard CTR started
// at IV + 1; both step the whole 128-bit counter, so the wrap from all FF to all 00 must agree.
TEST(QelCtr, EqualsStandardCounterModeStartedAtIvPlusOne) {
  const auto key = cryptotest::pseudoRandom(16, 11);
  const auto plain = cryptotest::pseudoRandom(100, 12);
  // Each IV tests a carry. The one ending in ff carries into the next byte, sixteen ff bytes wrap
  // to zero at once, and the one ending in fe does so on the second block. The one with a zero
  // upper half carries from the lower 8 bytes into the upper. The 100 bytes of data take seven
  // blocks, enough to pass each of these points.
  const std::vector<std::vector<uint8_t>> ivs = {
      std::vector<uint8_t>(16, 0x00), fromHex("000000000000000000000000000000ff"),
      std::vector<uint8_t>(16, 0xff), fromHex("fffffffffffffffffffffffffffffffe"),
      fromHex("0000000000000000fffffffffffffffe"), cryptotest::pseudoRandom(16, 13)};
  for (const auto& iv : ivs) {
    std::vector<uint8_t> reference;
    ASSERT_TRUE(cryptotest::opensslEnc("aes-128-ctr", toHex(key), toHex(plusOne(iv)), plain, reference))
        << "the openssl command line is needed for this test";
    auto e = ctrEncryptor(key, iv);
    EXPECT_EQ(toHex(run(*e, &IEncryptor::encrypt, plain)), toHex(reference)) << "IV " << toHex(iv);
    auto d = ctrDecryptor(key, iv);
    // The first cut falls on a block boundary, the second at byte 33, one byte into the third
    // block, so the rest of that keystream block has to be kept for the next call.
    EXPECT_EQ(toHex(run(*d, &IDecryptor::decrypt, reference, {16, 17})), toHex(plain)) << "IV " << toHex(iv);
  }
}

TEST(QelCtr, PiecesEqualOneCallAndResetRestarts) {
  const auto key = cryptotest::pseudoRandom(16, 21), iv = cryptotest::pseudoRandom(16, 22);
  const auto plain = cryptotest::pseudoRandom(20, 23);
  auto whole = ctrEncryptor(key, iv);
  const auto once = run(*whole, &IEncryptor::encrypt, plain);
  auto split = ctrEncryptor(key, iv);
  // The first cut falls inside a block and the second piece runs over its end, from byte 7 to byte
  // 20.
  EXPECT_EQ(toHex(run(*split, &IEncryptor::encrypt, plain, {7, 13})), toHex(once));
  ZTMemReader sameIv = readerOf(iv);
  ASSERT_EQ(split->resetIv(sameIv).getCode(), ZTError::eNoError);
  EXPECT_EQ(sameIv.remaining(), 0u);
  // Cut differently from the run before, which shows that the reset also drops keystream left over
  // from a partly used block.
  EXPECT_EQ(toHex(run(*split, &IEncryptor::encrypt, plain, {3})), toHex(once));
  EXPECT_EQ(ZTAes128QelCtrEncryptor::ivLength(), 16u);
  EXPECT_EQ(ZTAes128QelCtrEncryptor::keyLength(), 16u);
  EXPECT_EQ(split->keyLengthBytes(), 16u);
  EXPECT_EQ(split->blockSizeBytes(), 1u);
  EXPECT_EQ(split->ivSizeBytes(), 16u);
}

TEST(QelCtr, EmptyInputWritesNothing) {
  auto e = ctrEncryptor(kNistKey, kNistIv);
  auto c = cfb8Encryptor(kNistKey, kNistIv);
  // run passes a single empty piece here, so encrypt really is called with nothing to read.
  EXPECT_TRUE(run(*e, &IEncryptor::encrypt, {}).empty());
  EXPECT_TRUE(run(*c, &IEncryptor::encrypt, {}).empty());
}

TEST(Ciphers, RefuseWrongKeysAndIvs) {
  enum Family { kCfb8Enc, kCfb8Dec, kCtrEnc, kCtrDec };
  struct Case {
    const char* name;
    Family family;
    std::shared_ptr<IKey> key;
    std::vector<uint8_t> iv;
    // A part that the error message has to contain, compared with exact case: the CFB8 decryptor
    // writes "IV size" where the others write "iv size". Some inputs appear twice, once for the
    // text of the failed check and once for the explanation after it.
    const char* detail;
  } cases[] = {
      {"cfb8 long key", kCfb8Enc, keyOf(std::vector<uint8_t>(32, 1)), kNistIv,
       "Parameter check \"(key->sizeBytes() == keyLengthBytes())\" failed at "},
      {"cfb8 long key detail", kCfb8Dec, keyOf(std::vector<uint8_t>(32, 1)), kNistIv,
       "\n\tInvalid key size: Expected <16>. Actual <32>."},
      {"ctr long key", kCtrEnc, keyOf(std::vector<uint8_t>(32, 1)), kNistIv,
       "\n\tInvalid key size: Expected <16>. Actual <32>."},
      {"cfb8 rsa key", kCfb8Enc, std::make_shared<OtherKey>(), kNistIv,
       "\n\tInvalid key type: Expected <0>. Actual <1>."},
      {"ctr rsa key", kCtrDec, std::make_shared<OtherKey>(), kNistIv, "\n\tInvalid key type: Expected <0>. Actual <1>."},
      {"cfb8 enc short iv", kCfb8Enc, keyOf(kNistKey), std::vector<uint8_t>(15, 0),
       "\"(iv.getAvailable() == _ivSizeBytes)\" failed at "},
      {"cfb8 enc short iv detail", kCfb8Enc, keyOf(kNistKey), std::vector<uint8_t>(15, 0),
       "\n\tInvalid iv size: Expected <16>. Actual <15>."},
      {"cfb8 dec short iv", kCfb8Dec, keyOf(kNistKey), std::vector<uint8_t>(15, 0),
       "\n\tInvalid IV size: Expected <16>. Actual <15>."},
      {"ctr short iv", kCtrEnc, keyOf(kNistKey), std::vector<uint8_t>(15, 0),
       "\"(iv.getAvailable() == ivSizeBytes())\" failed at "},
      {"ctr short iv detail", kCtrDec, keyOf(kNistKey), std::vector<uint8_t>(15, 0),
       "\n\tInvalid iv size: Expected <16>. Actual <15>."},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so the position checked below belongs to this call alone.
    ZTMemReader iv = readerOf(c.iv);
    std::shared_ptr<IEncryptor> e;
    std::shared_ptr<IDecryptor> d;
    ZTResult r;
    switch (c.family) {
      case kCfb8Enc: r = ZTAes128Cfb8Encryptor::create(c.key, iv, e, false); break;
      case kCfb8Dec: r = ZTAes128Cfb8Decryptor::create(c.key, iv, d, false); break;
      case kCtrEnc: r = ZTAes128QelCtrEncryptor::create(c.key, iv, e); break;
      case kCtrDec: r = ZTAes128QelCtrDecryptor::create(c.key, iv, d); break;
    }
    EXPECT_EQ(r.getCode(), ZTError::eBadParameter) << c.name;
    EXPECT_NE(narrow(r.getMessage()).find(c.detail), std::string::npos) << c.name << ": " << narrow(r.getMessage());
    EXPECT_EQ(iv.position(), 0u) << c.name << ": a refused IV is left unread";
    // A refused create must not hand out an object. The pointer of the family not under test is
    // empty anyway, so one check covers both.
    EXPECT_FALSE(e || d) << c.name;
  }
  // resetIv applies the same check.
  auto ctr = ctrEncryptor(kNistKey, kNistIv);
  // Serves both calls: each of them has to refuse 15 bytes, just as create does.
  ZTMemReader shortIv = readerOf(std::vector<uint8_t>(15, 0));
  EXPECT_EQ(ctr->resetIv(shortIv).getCode(), ZTError::eBadParameter);
  auto cfb8 = cfb8Decryptor(kNistKey, kNistIv);
  EXPECT_EQ(cfb8->resetIv(shortIv).getCode(), ZTError::eBadParameter);
}

TEST(Ciphers, InputAboveTheLimitIsRefused) {
  auto big = std::make_shared<ZTMemBlock>();
  // 268435456 is 2^28, so this test really allocates 256 MiB. If that fails the test ends here, as
  // the checks below need an input of this size.
  ASSERT_EQ(big->resize(268435456), ZTError::eNoError);
  auto ctr = ctrEncryptor(kNistKey, kNistIv);
  auto cfb8 = cfb8Encryptor(kNistKey, kNistIv);
  for (IEncryptor* e : {ctr.get(), cfb8.get()}) {
    // Both ciphers read the same shared block, so the large allocation is made only once.
    ZTMemReader input{std::shared_ptr<const ZTMemBlock>(big)};
    ZTMemBlock out;
    ZTMemWriter writer(&out);
    // The input is refused as a whole: no part of it is encrypted up to the limit, as the
    // untouched reader and the empty output show.
    EXPECT_EQ(e->encrypt(input, writer), ZTError::eBadParameter);
    EXPECT_EQ(input.position(), 0u);
    EXPECT_EQ(out.size(), 0u);
  }
}
