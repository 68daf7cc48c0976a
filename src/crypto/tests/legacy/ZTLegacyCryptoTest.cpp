/*
 * Checks the older string and byte encryption and the registry entry that stores its values
 * through it. A message is a 16-byte IV in clear, followed by the CFB8 encryption of the data and
 * a 16-byte MD5 digest. Python and openssl recompute that layout independently, so both tools are
 * needed. The registry tests write through the encrypting entry and look at the same key through a
 * plain one to see what is really stored.
 */
#include <gtest/gtest.h>

#include <memory>

#include "crypto/entry/ZTEncryptedEntry.h"
#include "crypto/legacy/ZTLegacyCrypto.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "crypto/tests/FreedMemoryProbe.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/registry/ZTRegMultiString.h"
#include "runtime/core/ZTString.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqShell.h"

using cryptotest::pseudoRandom;
using cryptotest::toHex;
using zttest::narrow;

namespace {

using cryptotest::mentions;

// Creates a cipher from a key text; two ciphers made from the same text can read each other's
// messages. A failed creation is only recorded, and the pointer is returned as create left it.
std::shared_ptr<ZTLegacyCrypto> cipher(const char16_t* key = u"pass phrase") {
  std::shared_ptr<ZTLegacyCrypto> c;
  EXPECT_FALSE(ZTLegacyCrypto::create(ZTString(key), c).isError());
  return c;
}

ZTMemBlock encrypted(const ZTLegacyCrypto& c, const std::vector<uint8_t>& data) {
  ZTMemBlock out;
  EXPECT_FALSE(c.encryptBytes(out, data.data(), static_cast<uint32_t>(data.size())).isError());
  return out;
}

}  // namespace

TEST(LegacyCrypto, MessagesAreDataPlus32Bytes) {
  auto c = cipher();
  // The 32 bytes are the IV and the digest, 16 each, and nothing is padded: the sizes come to 32,
  // 33 and 132.
  for (size_t size : {size_t(0), size_t(1), size_t(100)}) {
    const std::vector<uint8_t> data = pseudoRandom(size, 3);
    const ZTMemBlock a = encrypted(*c, data), b = encrypted(*c, data);
    EXPECT_EQ(a.size(), size + 32);
    EXPECT_NE(toHex(a), toHex(b)) << "a fresh IV for every message";
    for (const ZTMemBlock* m : {&a, &b}) {
      ZTMemBlock back;
      ASSERT_FALSE(c->decryptBytes(back, m->data(), m->size()).isError());
      EXPECT_EQ(toHex(back), toHex(data));
      EXPECT_TRUE(back.isSecure());
    }
  }
  ZTMemBlock out;
  // One byte less than the message for empty data, the shortest there is. It gets the same code as
  // a digest mismatch, so only the text tells the two apart.
  const std::vector<uint8_t> short31(31, 1);
  ZTResult r = c->decryptBytes(out, short31.data(), 31);
  EXPECT_EQ(r.getCode(), ZTError::eVerifyFailed);
  EXPECT_TRUE(mentions(r, "ZTLegacyCrypto::decryptBytes() Not enough data: got 31d, expected at least 32"))
      << narrow(r.getMessage());
  EXPECT_TRUE(mentions(ZTLegacyCrypto::create(ZTString(u""), c), "keyStr.isEmpty() == ZTStatus::eNo"));
}

// The layout against an independent computation: MD5 key, CFB8 under openssl, MD5(IV || data).
TEST(LegacyCrypto, LayoutMatchesOpenssl) {
  auto c = cipher(u"key text");
  const std::vector<uint8_t> data = cryptotest::bytesOf("hello world");
  const ZTMemBlock message = encrypted(*c, data);
  std::string out;
  // The IV is random, so the script takes it from the front of the message. It prints three
  // fields: the MD5 of the key text, the IV, and the data with MD5(IV || data) appended, which is
  // what the cipher has to have encrypted.
  ASSERT_TRUE(tvqtest::python(
      "import hashlib, sys\nm = bytes.fromhex(sys.argv[1])\nprint(hashlib.md5(b\"key text\").hexdigest(), "
      "m[:16].hex(), (b\"hello world\" + hashlib.md5(m[:16] + b\"hello world\").digest()).hex())",
      {toHex(message)}, out));
  std::istringstream fields(out);
  std::string key, iv, plain;
  fields >> key >> iv >> plain;
  std::vector<uint8_t> theirs;
  ASSERT_TRUE(cryptotest::opensslEnc("aes-128-cfb8", key, iv, cryptotest::fromHex(plain), theirs));
  // Skips the 32 hex digits of the IV, which openssl does not output.
  EXPECT_EQ(toHex(message).substr(32), toHex(theirs));
}

TEST(LegacyCrypto, AnyChangedByteIsDetectedAndTheOutputKept) {
  auto c = cipher();
  const ZTMemBlock message = encrypted(*c, pseudoRandom(20, 9));
  zttest::LogCaptureScope capture;
  // Runs over 16 + 20 + 16 = 52 bytes, so the IV, the data and the digest are each hit.
  for (uint32_t at = 0; at < message.size(); ++at) {
    ZTMemBlock changed(message);
    changed.data()[at] ^= 0x40;
    // Filled beforehand to show that a failed decryption leaves the caller's block as it was.
    ZTMemBlock out(reinterpret_cast<const uint8_t*>("keep"), 4);
    ZTResult r = c->decryptBytes(out, changed.data(), changed.size());
    EXPECT_EQ(r.getCode(), ZTError::eVerifyFailed) << at;
    EXPECT_TRUE(mentions(r, "ZTLegacyCrypto::decryptBytes() digest mismatch: got ")) << narrow(r.getMessage());
    EXPECT_EQ(toHex(out), toHex(cryptotest::bytesOf("keep")));
  }
  ZTMemBlock out;
  // There is no separate error for a wrong key: the data decrypts to other bytes and the digest
  // does not match.
  EXPECT_EQ(cipher(u"other")->decryptBytes(out, message.data(), message.size()).getCode(), ZTError::eVerifyFailed);
}

TEST(LegacyCrypto, StringsCarryTheirZeroByte) {
  auto c = cipher();
  const ZTString plain(u"gr\u00fc\u00df dich");
  ZTString text, back;
  ASSERT_FALSE(c->encryptString(text, plain).isError());
  ZTMemBlock message;
  ASSERT_FALSE(ZTBase64::decode(message, text).isError());
  // The text has 9 characters but 11 bytes in UTF-8, because two of them take two bytes each. With
  // the zero byte, the IV and the digest that makes 44.
  EXPECT_EQ(message.size(), 16u + (11 + 1) + 16);
  ASSERT_FALSE(c->decryptString(back, text).isError());
  EXPECT_TRUE(back == plain);

  // A message of bytes without the terminating zero is no string.
  ZTMemBlock bytes = encrypted(*c, cryptotest::bytesOf("abc"));
  ZTString noZero;
  ASSERT_FALSE(ZTBase64::encode(noZero, reinterpret_cast<const char*>(bytes.data()), bytes.size(), 0).isError());
  EXPECT_EQ(c->decryptString(back, noZero).getCode(), ZTError::eVerifyFailed);
}

// The key text, the data and the digests over them are freed only wiped, whichever way they go.
TEST(LegacyCrypto, LeavesNoCopyOfKeyOrData) {
  const std::string keyText = "legacy-key-5d21b0", data = "legacy-data-93e4af";
  std::shared_ptr<ZTLegacyCrypto> c;
  {
    // Built before the probe and destroyed after it, so the buffers of this string are not among
    // those freed while the probe watches.
    const ZTString key(u"legacy-key-5d21b0");
    cryptotest::FreedMemoryProbe probe(keyText);
    ASSERT_FALSE(ZTLegacyCrypto::create(key, c).isError());
    EXPECT_FALSE(probe.sawNeedle()) << "key derivation";
  }
  // Declared outside the probed blocks, so the results are still alive when each probe is asked
  // and only memory released during the calls counts.
  ZTMemBlock message, back;
  ZTString text, plainBack;
  {
    cryptotest::FreedMemoryProbe probe(data);
    ASSERT_FALSE(c->encryptBytes(message, data.data(), static_cast<uint32_t>(data.size())).isError());
    ASSERT_FALSE(c->decryptBytes(back, message.data(), message.size()).isError());
    EXPECT_FALSE(probe.sawNeedle()) << "bytes";
  }
  const ZTString plain(u"legacy-data-93e4af");
  {
    cryptotest::FreedMemoryProbe probe(data);
    ASSERT_FALSE(c->encryptString(text, plain).isError());
    ASSERT_FALSE(c->decryptString(plainBack, text).isError());
    EXPECT_FALSE(probe.sawNeedle()) << "strings";
  }
  // Shows that the string calls really handled the data; otherwise a probe that saw nothing would
  // prove little.
  EXPECT_EQ(plainBack, plain);
}

TEST(LegacyCrypto, MachineKeyTextIsTwentyEightCharacters) {
  const ZTString& text = ZTLegacyCrypto::machineKeyText();
  EXPECT_EQ(text.length(), 28);
  EXPECT_TRUE(narrow(text.c_str()).ends_with(narrow(ZTLegacyCrypto::kDefaultMachineKeySuffix)));
  // Both calls return the same object, so the text is not built anew for each caller.
  EXPECT_EQ(&text, &ZTLegacyCrypto::machineKeyText());
}

namespace {

// A new fixture object is made for each test, so no registry values written under one root_ are
// carried over to another test through this member.
class EncryptedEntry : public ::testing::Test {
 protected:
  tvqtest::SysRoot root_;
};

}  // namespace

TEST_F(EncryptedEntry, StoredFormsAndRoundTrips) {
  ZTEncryptedEntry entry(u"Software\\Test", ZTString(u"phrase"), 1, 0);
  // Opened on the same key with the same arguments, but without a phrase: it sees the values as
  // they are stored.
  ZTClearEntry plain(u"Software\\Test", 1, 0);
  ASSERT_FALSE(entry.writeString(u"s", u"text").isError());
  ASSERT_FALSE(entry.writeDWORD(u"d", 4294967295u).isError());
  // The top bit and the lowest bit are set, so a conversion that cuts the value or mishandles the
  // sign would show.
  ASSERT_FALSE(entry.writeQWORD(u"q", 0x8000000000000001ull).isError());
  const std::vector<uint8_t> bytes = pseudoRandom(10, 1);
  ASSERT_FALSE(entry.writeBinary(u"b", ZTMemBlock(bytes.data(), 10)).isError());
  ZTRegMultiString list;
  list.append(u"one");
  list.append(u"two");
  ASSERT_FALSE(entry.writeMultiString(u"m", list).isError());

  int32_t kind = 0;
  // The number is stored as an encrypted string, so its registry type no longer tells that it was
  // a DWORD. Binary and multi-string values keep their types.
  ASSERT_FALSE(plain.getValueType(u"d", kind).isError());
  EXPECT_EQ(kind, ZTRegValueKind::eString);
  ASSERT_FALSE(plain.getValueType(u"b", kind).isError());
  EXPECT_EQ(kind, ZTRegValueKind::eBinary);
  ASSERT_FALSE(plain.getValueType(u"m", kind).isError());
  EXPECT_EQ(kind, ZTRegValueKind::eMultiString);
  ZTString stored, decrypted;
  ASSERT_FALSE(plain.readString(u"d", stored, u"").isError());
  // The phrase is used directly as the key text, so a cipher made from it can read the stored
  // string without the entry.
  auto c = cipher(u"phrase");
  ASSERT_FALSE(c->decryptString(decrypted, stored).isError());
  // The number is written as signed decimal text: 4294967295 is FFFFFFFF in hex, which reads as -1
  // in 32 signed bits. readDWORD has to turn it back into the unsigned value.
  EXPECT_EQ(narrow(decrypted.c_str()), "-1");

  ZTString s;
  uint32_t d = 0;
  uint64_t q = 0;
  ZTMemBlock b;
  ZTRegMultiString m;
  EXPECT_FALSE(entry.readString(u"s", s, u"").isError());
  EXPECT_EQ(narrow(s.c_str()), "text");
  EXPECT_FALSE(entry.readDWORD(u"d", d, 0).isError());
  EXPECT_EQ(d, 4294967295u);
  EXPECT_FALSE(entry.readQWORD(u"q", q, 0).isError());
  EXPECT_EQ(q, 0x8000000000000001ull);
  EXPECT_FALSE(entry.readBinary(u"b", b, ZTMemBlock()).isError());
  EXPECT_EQ(toHex(b), toHex(bytes));
  EXPECT_FALSE(entry.readMultiString(u"m", m, ZTRegMultiString()).isError());
  ASSERT_EQ(m.count(), 2u);
  EXPECT_EQ(narrow(m.at(1).c_str()), "two");
  // The encrypting entry does not answer this question, which is why the types above are asked of
  // the plain one.
  EXPECT_EQ(entry.getValueType(u"s", kind).getCode(), ZTError::eNotImplemented);
}

TEST_F(EncryptedEntry, OtherKeysReadOnlyDefaults) {
  ZTEncryptedEntry writer(u"Software\\Test", ZTString(u"phrase"), 1, 0);
  ASSERT_FALSE(writer.writeString(u"s", u"text").isError());
  ASSERT_FALSE(writer.writeDWORD(u"d", 7).isError());
  zttest::LogCaptureScope quiet;
  // ZTLegacyCrypto::create refuses an empty key text, but an entry can be constructed with an
  // empty phrase; its reads then fail with the same code as those with a wrong phrase.
  for (const char16_t* phrase : {u"other", u""}) {
    ZTEncryptedEntry reader(u"Software\\Test", ZTString(phrase), 1, 0);
    ZTString s;
    uint32_t d = 0;
    EXPECT_EQ(reader.readString(u"s", s, u"default").getCode(), ZTError::eVerifyFailed);
    // The error comes together with the default in the output, so a caller who ignores the code
    // still gets a defined value.
    EXPECT_EQ(narrow(s.c_str()), "default");
    EXPECT_EQ(reader.readDWORD(u"d", d, 5).getCode(), ZTError::eVerifyFailed);
    EXPECT_EQ(d, 5u);
  }
}
