/*
 * Pins down how big integers are created, converted to text and bytes, and calculated with. The
 * fixture makes a fresh factory for each test, and its helpers turn decimal text into numbers and
 * numbers back into decimal or hex, so most expectations are plain strings. Fixed cases cover
 * zero, signs, refused input, results written onto operands and the secure flag. The last test
 * draws random operands, records one line of results per round and has the same sums done by a
 * Python script for comparison.
 */
#include "crypto/bigint/ZTBigInt.h"

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <sstream>

#include "crypto/bigint/ZTBigIntFactory.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "runtime/core/ZTNarrowString.h"

using cryptotest::toHex;
using zttest::narrow;

class BigInt : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZTBigIntFactory::create(factory).getCode(), ZTError::eNoError); }

  // A failed parse is recorded with EXPECT, which does not stop the test, because ASSERT cannot be
  // used in a function that returns a value.
  ZTBigInt::Ptr dec(const char* text) {
    ZTBigInt::Ptr n;
    EXPECT_EQ(factory->createFromDecimalString(ZTAsciiString(text), n).getCode(), ZTError::eNoError) << text;
    return n;
  }
  static std::string decimal(const ZTBigInt::Ptr& n) {
    ZTAsciiString text;
    EXPECT_EQ(n->toDecimalString(text).getCode(), ZTError::eNoError);
    return text.data();
  }
  static std::string bytes(const ZTBigInt::Ptr& n) {
    ZTMemBlock block;
    ZTMemWriter writer(&block);
    EXPECT_EQ(n->toBytes(writer).getCode(), ZTError::eNoError);
    // The writer must end exactly at the block's size, so the block holds no spare bytes behind
    // the number.
    EXPECT_EQ(writer.position(), block.size());
    return toHex(block);
  }

  std::shared_ptr<ZTBigIntFactory> factory;
};

// Zero has two sizes: sizeBytes() counts no significant bytes, while the byte and hex forms still
// write one, "00". Code that sizes a buffer from sizeBytes() must allow for that.
TEST_F(BigInt, ZeroHasOneByteAndNoSize) {
  ZTBigInt::Ptr zero;
  ASSERT_EQ(factory->create(zero).getCode(), ZTError::eNoError);
  EXPECT_TRUE(zero->isZero());
  EXPECT_FALSE(zero->isOne());
  // A number is secure from the start; tests that want an ordinary one have to call
  // setSecure(false).
  EXPECT_TRUE(zero->isSecure());
  EXPECT_EQ(zero->sizeBytes(), 0u);
  EXPECT_EQ(bytes(zero), "00");
  ZTAsciiString hex;
  ASSERT_EQ(zero->toHexString(hex).getCode(), ZTError::eNoError);
  EXPECT_STREQ(hex.data(), "00");
}

TEST_F(BigInt, ByteFormDropsLeadingZeros) {
  ZTMemReader reader = cryptotest::readerOf({0, 0, 1});
  ZTBigInt::Ptr one;
  ASSERT_EQ(factory->createFromBytes(reader, one).getCode(), ZTError::eNoError);
  // The leading zeros are consumed from the reader although they leave no trace in the number.
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_TRUE(one->isOne());
  EXPECT_EQ(bytes(one), "01");
  // Magnitude only: the sign does not travel.
  EXPECT_EQ(bytes(dec("-258")), "0102");
}

// An odd number of digits is read as if a 0 stood in front, so "abc" and "0ABC" are both 10*256 +
// 11*16 + 12 = 2748. Output is upper case with whole bytes.
TEST_F(BigInt, HexTextPadsOddLengthsAndRefusesOtherCharacters) {
  ZTBigInt::Ptr odd, even, bad;
  ASSERT_EQ(factory->createFromHexString(ZTAsciiString("abc"), odd).getCode(), ZTError::eNoError);
  ASSERT_EQ(factory->createFromHexString(ZTAsciiString("0ABC"), even).getCode(), ZTError::eNoError);
  EXPECT_TRUE(odd->equals(even));
  EXPECT_EQ(decimal(odd), "2748");
  ZTAsciiString hex;
  ASSERT_EQ(odd->toHexString(hex).getCode(), ZTError::eNoError);
  EXPECT_STREQ(hex.data(), "0ABC");
  EXPECT_TRUE(factory->createFromHexString(ZTAsciiString("12G4"), bad).isError());
}

// Parsing stops quietly at the first character that is no digit, so "-12abc" gives -12. It fails
// only when no digit has been read by then: "x12" and the empty text are refused, and so is "+5",
// as only a minus sign is taken.
TEST_F(BigInt, DecimalTextParsesUpToTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    bool ok;
    const char* value;
  } cases[] = {{"0", true, "0"}, {"-12abc", true, "-12"}, {"123456789012345678901234567890", true, "123456789012345678901234567890"},
               {"", false, ""}, {"x12", false, ""}, {"+5", false, ""}};
  for (const auto& c : cases) {
    ZTBigInt::Ptr n;
    const ZTResult r = factory->createFromDecimalString(ZTAsciiString(c.text), n);
    EXPECT_EQ(r.getCode(), c.ok ? ZTError::eNoError : ZTError::eSomeError) << c.text;
    if (c.ok) {
      EXPECT_EQ(decimal(n), c.value) << c.text;
    }
  }
}

// The remainder takes the sign of the dividend: -7 / 3 gives -2 and -1, since 3 * -2 - 1 = -7.
// Flooring would give -3 and 2 instead.
TEST_F(BigInt, DivisionTruncatesTowardsZero) {
  struct Case {
    const char *a, *b, *q, *r;
  } cases[] = {{"-7", "3", "-2", "-1"}, {"7", "-3", "-2", "1"}, {"-7", "-3", "2", "-1"}, {"7", "3", "2", "1"}};
  for (const auto& c : cases) {
    ZTBigInt::Ptr q, r, m;
    ASSERT_EQ(dec(c.a)->divide(dec(c.b), q, r).getCode(), ZTError::eNoError);
    ASSERT_EQ(dec(c.a)->mod(dec(c.b), m).getCode(), ZTError::eNoError);
    EXPECT_EQ(decimal(q), c.q) << c.a << " / " << c.b;
    EXPECT_EQ(decimal(r), c.r) << c.a << " % " << c.b;
    // mod() is held to the same remainder as divide(), so it can be negative, unlike the result of
    // modExp().
    EXPECT_EQ(decimal(m), c.r) << c.a << " mod " << c.b;
  }
}

// The result lies between 0 and the modulus even for a negative base: 2^10 = 1024 leaves 24 modulo
// 1000, and (-2)^3 = -8 becomes 6 modulo 7.
TEST_F(BigInt, ModExpReducesIntoTheModulus) {
  ZTBigInt::Ptr r;
  ASSERT_EQ(dec("2")->modExp(dec("10"), dec("1000"), r).getCode(), ZTError::eNoError);
  EXPECT_EQ(decimal(r), "24");
  ASSERT_EQ(dec("-2")->modExp(dec("3"), dec("7"), r).getCode(), ZTError::eNoError);
  EXPECT_EQ(decimal(r), "6");
  ZTBigInt::Ptr publicExponent = dec("3");
  // Clearing the secure flag of the exponent must not change the arithmetic: 5^3 = 125 = 9 * 13 +
  // 8.
  publicExponent->setSecure(false);
  ASSERT_EQ(dec("5")->modExp(publicExponent, dec("13"), r).getCode(), ZTError::eNoError);
  EXPECT_EQ(decimal(r), "8");
}

TEST_F(BigInt, MissingOperandsAreNamed) {
  const ZTBigInt::Ptr two = dec("2");
  ZTBigInt::Ptr r, q;
  const ZTBigInt::ConstPtr none;
  // The operations run while this array is being built, all with the same r and q, so one check
  // after the loop covers the lot.
  struct Case {
    ZTResult result;
    const char* message;
  } cases[] = {{two->add(none, r), "The first parameter cannot be NULL"},
               {two->subtract(none, r), "The first BigInt parameter cannot be NULL"},
               {two->multiply(none, r), "The first BigInt parameter cannot be NULL"},
               {two->divide(none, q, r), "The first BigInt parameter cannot be NULL"},
               {two->mod(none, r), "The first BigInt parameter cannot be NULL"},
               {two->modExp(none, two, r), "The exponent may not be NULL"},
               {two->modExp(two, none, r), "The modulus may not be NULL"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.getCode(), ZTError::eBadParameter) << c.message;
    // rfind with position 0 can match only at the very start, so the message may go on after the
    // expected text but must begin with it.
    EXPECT_EQ(narrow(c.result.getMessage()).rfind(c.message, 0), 0u) << narrow(c.result.getMessage());
  }
  EXPECT_FALSE(r) << "no result is made for a refused operation";
}

// A result pointer that already holds a number is written into, not replaced, and may be an
// operand as well. The operands must therefore be used up before the result is stored: 5 + 5 = 10,
// 10 * 10 = 100, then 7 - 100 = -93 written over the 7.
TEST_F(BigInt, ResultsLandInPlaceEvenOnAnOperand) {
  ZTBigInt::Ptr a = dec("5");
  ZTBigInt* before = a.get();
  ASSERT_EQ(a->add(a, a).getCode(), ZTError::eNoError);
  EXPECT_EQ(a.get(), before);
  EXPECT_EQ(decimal(a), "10");
  ASSERT_EQ(a->multiply(a, a).getCode(), ZTError::eNoError);
  EXPECT_EQ(decimal(a), "100");
  ZTBigInt::Ptr b = dec("7");
  ASSERT_EQ(b->subtract(a, b).getCode(), ZTError::eNoError);
  EXPECT_EQ(decimal(b), "-93");
}

// Creating into a held number changes its value only. The bytes 12 34 make 0x12 * 256 + 0x34 =
// 4660, while the object and its cleared secure flag stay as they were.
TEST_F(BigInt, CreatingIntoAHeldObjectKeepsItAndItsSecureFlag) {
  ZTBigInt::Ptr n = dec("1");
  n->setSecure(false);
  ZTBigInt* before = n.get();
  ZTMemReader reader = cryptotest::readerOf({0x12, 0x34});
  ASSERT_EQ(factory->createFromBytes(reader, n).getCode(), ZTError::eNoError);
  EXPECT_EQ(n.get(), before);
  EXPECT_FALSE(n->isSecure());
  EXPECT_EQ(decimal(n), "4660");
  ZTAsciiString base64;
  ASSERT_EQ(n->toBase64String(base64).getCode(), ZTError::eNoError);
  EXPECT_STREQ(base64.data(), "EjQ=");
  EXPECT_FALSE(base64.isSecure()) << "an ordinary value converts through ordinary text";
  // The same text object is reused: converting a secure number has to turn its secure flag on.
  ASSERT_EQ(dec("4660")->toBase64String(base64).getCode(), ZTError::eNoError);
  EXPECT_TRUE(base64.isSecure());
}

// Starting from a null target, toBIGNUM allocates the number and the caller frees it with BN_free.
// BN_is_word is true only for a non-negative number, so the check also shows that the minus sign
// was dropped.
TEST_F(BigInt, LibraryNumberCopy) {
  BIGNUM* target = nullptr;
  ASSERT_EQ(qelcrypto::openssl::toBIGNUM(dec("-65537"), &target).getCode(), ZTError::eNoError);
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(BN_is_word(target, 65537)) << "the magnitude is copied";
  BN_free(target);
}

// Random values against Python's integers. Python's // and % floor; the expected quotient and
// remainder are built to truncate.
TEST_F(BigInt, ArithmeticAgreesWithPython) {
  std::shared_ptr<ZTRng> rng;
  ASSERT_EQ(ZTRng::create(rng).getCode(), ZTError::eNoError);
  // One random word picks both size and sign: 300 gives 1 + 300 % 64 = 45 for the size, and as bit
  // 0x100 is set the number becomes negative where signs are allowed. Zero gets no sign, to keep
  // its text "0".
  auto random = [&](uint32_t maxBytes, bool maySign) {
    uint32_t pick = 0;
    EXPECT_EQ(rng->getUInt32(pick).getCode(), ZTError::eNoError);
    ZTBigInt::Ptr n;
    EXPECT_EQ(rng->getBigInt(1 + pick % maxBytes, n).getCode(), ZTError::eNoError);
    std::string text = decimal(n);
    if (maySign && (pick & 0x100) && text != "0") text = "-" + text;
    return text;
  };
  std::vector<std::string> args;
  std::vector<std::string> mine;
  for (int i = 0; i < 60; ++i) {
    const std::string a = random(64, true), e = random(24, false);
    // Each third round draws a divisor of at most 8 bytes against a dividend of up to 64, which
    // favours long quotients; the other rounds allow up to 48.
    std::string b = random(i % 3 == 0 ? 8 : 48, true), m = random(40, false);
    // A zero divisor or modulus would make both sides fail, so they are swapped for 3 and 1.
    // Modulo 1 each power is 0.
    if (b == "0") b = "3";
    if (m == "0") m = "1";
    args.push_back(a + ":" + b + ":" + e + ":" + m);
    ZTBigInt::Ptr sum, difference, product, q, r, power;
    ASSERT_EQ(dec(a.c_str())->add(dec(b.c_str()), sum).getCode(), ZTError::eNoError);
    ASSERT_EQ(dec(a.c_str())->subtract(dec(b.c_str()), difference).getCode(), ZTError::eNoError);
    ASSERT_EQ(dec(a.c_str())->multiply(dec(b.c_str()), product).getCode(), ZTError::eNoError);
    ASSERT_EQ(dec(a.c_str())->divide(dec(b.c_str()), q, r).getCode(), ZTError::eNoError);
    ASSERT_EQ(dec(a.c_str())->modExp(dec(e.c_str()), dec(m.c_str()), power).getCode(), ZTError::eNoError);
    ZTAsciiString hex, base64;
    ASSERT_EQ(dec(a.c_str())->toHexString(hex).getCode(), ZTError::eNoError);
    ASSERT_EQ(dec(a.c_str())->toBase64String(base64).getCode(), ZTError::eNoError);
    std::ostringstream line;
    // The order and spacing of these fields must match the print call in the script, as the lines
    // are compared as text.
    line << decimal(sum) << ' ' << decimal(difference) << ' ' << decimal(product) << ' ' << decimal(q) << ' '
         << decimal(r) << ' ' << decimal(power) << ' ' << hex.data() << ' ' << base64.data();
    mine.push_back(line.str());
    // The texts read back to the magnitude.
    ZTBigInt::Ptr fromHex, fromBase64;
    ASSERT_EQ(factory->createFromHexString(hex, fromHex).getCode(), ZTError::eNoError);
    ASSERT_EQ(factory->createFromBase64String(base64, fromBase64).getCode(), ZTError::eNoError);
    // Hex and base64 carry no sign, so a negative operand comes back as its absolute value.
    const std::string magnitude = a[0] == '-' ? a.substr(1) : a;
    EXPECT_EQ(decimal(fromHex), magnitude);
    EXPECT_EQ(decimal(fromBase64), magnitude);
  }
  // The quotient is built from absolute values and then given its sign, and the remainder follows
  // as a - q * b. max(1, ...) gives zero its single byte, and pow with a positive modulus yields a
  // non-negative result, both as the C++ side does.
  const std::string script =
      "import sys, base64\n"
      "for arg in sys.argv[1:]:\n"
      "    a, b, e, m = map(int, arg.split(\":\"))\n"
      "    q = abs(a) // abs(b)\n"
      "    q = -q if (a < 0) != (b < 0) else q\n"
      "    mag = abs(a)\n"
      "    raw = mag.to_bytes(max(1, (mag.bit_length() + 7) // 8), \"big\")\n"
      "    print(a + b, a - b, a * b, q, a - q * b, pow(a, e, m), raw.hex().upper(), base64.b64encode(raw).decode())\n";
  cryptotest::expectPythonLines(script, args, mine);
}
