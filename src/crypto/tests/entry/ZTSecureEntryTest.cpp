/*
 * Checks registry entries whose values are sealed with the user's or machine's data protection.
 * Each test works under the fixture's own system root, writes through a ZTSecureEntry and then
 * looks at the outcome in one of two ways: through the same kind of entry, or through a
 * ZTClearEntry on the same path, which shows the sealed bytes as stored. Further tests swap the
 * protection key, read from a second process, and take the protection function away to reach the
 * encrypted fallback. That last one changes process-wide state and must put it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "crypto/entry/ZTEncryptedEntry.h"
#include "crypto/entry/ZTSecureEntry.h"
#include "crypto/tests/CryptoTestSupport.h"
#include "pal/files/PalLocations.h"
#include "pal/security/PalDataProtection.h"
#include "pal/modules/PalModules.h"
#include "runtime/platform/ZTCrypt32Api.h"
#include "runtime/registry/ZTRegMultiString.h"
#include "runtime/core/ZTString.h"
#include "testsupport/TvqSysRoot.h"

using cryptotest::toHex;
using zttest::narrow;

namespace {

class SecureEntry : public ::testing::Test {
 protected:
  // The stored record: what data protection gives back for the stored value.
  static std::string recordHex(const ZTString& path, int32_t root, const char16_t* name) {
    // A clear entry on the same path returns the stored bytes as they are, and unprotecting them
    // here bypasses the reading code of ZTSecureEntry. The layout is thus checked independently of
    // it.
    ZTClearEntry plain(path, root, 0);
    ZTMemBlock stored;
    EXPECT_FALSE(plain.readBinary(name, stored, ZTMemBlock()).isError());
    pal::SecretBytes record;
    EXPECT_TRUE(pal::unprotectData(stored.data(), stored.size(), 0, record));
    return toHex(record.data(), record.size());
  }
  static int scopeOf(const ZTString& path, int32_t root, const char16_t* name) {
    ZTClearEntry plain(path, root, 0);
    ZTMemBlock stored;
    EXPECT_FALSE(plain.readBinary(name, stored, ZTMemBlock()).isError());
    // The scope is the byte at offset 5 of the sealed value, outside the protected record. A value
    // too short to have one gives -1, which matches no expected scope.
    return stored.size() > 5 ? stored.data()[5] : -1;
  }

  tvqtest::SysRoot root_;
};

}  // namespace

TEST_F(SecureEntry, CreateGivesAProtectedEntryWhileDataProtectionIsThere) {
  ASSERT_TRUE(ZTCrypt32Api::isAvailable());
  std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(u"Software\\Test", ZTString(u""), 1, 0));
  EXPECT_NE(dynamic_cast<ZTSecureEntry*>(entry.get()), nullptr);
}

// A record starts with its kind as four big-endian bytes, and the rest depends on the kind. The
// loop repeats all checks for both roots, since the root changes the flags and the scope byte but
// not the record.
TEST_F(SecureEntry, RecordLayoutAndScopes) {
  struct Case {
    int32_t root;
    uint32_t flags;
    int scope;
  } cases[] = {{1, 1, 0}, {0, 5, 1}};
  for (const auto& c : cases) {
    ZTSecureEntry entry(u"Software\\Test", c.root, 0);
    EXPECT_EQ(entry.protectionFlags(), c.flags);
    ASSERT_FALSE(entry.writeString(u"s", u"ab").isError());
    ASSERT_FALSE(entry.writeString(u"e", nullptr).isError());
    ASSERT_FALSE(entry.writeDWORD(u"d", 0x01020304).isError());
    ASSERT_FALSE(entry.writeQWORD(u"q", 0x0102030405060708ull).isError());
    ASSERT_FALSE(entry.writeBinary(u"b", ZTMemBlock("\x09\x08", 2)).isError());
    ZTRegMultiString list;
    list.append(u"x");
    ASSERT_FALSE(entry.writeMultiString(u"m", list).isError());
    ZTClearEntry plain(u"Software\\Test", c.root, 0);
    int32_t type = 0;
    ASSERT_FALSE(plain.getValueType(u"s", type).isError());
    EXPECT_EQ(type, ZTRegValueKind::eBinary);
    EXPECT_EQ(scopeOf(u"Software\\Test", c.root, u"s"), c.scope);
    // Kind 1, then the length 3, then "ab" and its ending zero: the length counts the terminator.
    EXPECT_EQ(recordHex(u"Software\\Test", c.root, u"s"), "00000001000000036162" "00");
    // A null string is stored like an empty one, as length 1 and the terminator alone.
    EXPECT_EQ(recordHex(u"Software\\Test", c.root, u"e"), "000000010000000100");
    EXPECT_EQ(recordHex(u"Software\\Test", c.root, u"d"), "0000000301020304");
    // Four-byte and eight-byte integers share kind 3, so only the length of the payload tells them
    // apart.
    EXPECT_EQ(recordHex(u"Software\\Test", c.root, u"q"), "000000030102030405060708");
    // Binary data has no length field; it is whatever follows the kind, here 09 08.
    EXPECT_EQ(recordHex(u"Software\\Test", c.root, u"b"), "000000040908");
    // Kind 2 keeps UTF-16 in little-endian order: 7800 is the x, the next 0000 ends that string
    // and the last 0000 ends the list.
    EXPECT_EQ(recordHex(u"Software\\Test", c.root, u"m"), "0000000278000000" "0000");
  }
}

TEST_F(SecureEntry, ReadsCheckTheKind) {
  ZTSecureEntry entry(u"Software\\Test", 1, 0);
  ASSERT_FALSE(entry.writeString(u"s", u"text").isError());
  ASSERT_FALSE(entry.writeDWORD(u"d", 42).isError());
  int32_t kind = 0;
  // getValueType answers with the kind from inside the record. The registry itself knows the value
  // only as binary, as the layout test shows.
  ASSERT_FALSE(entry.getValueType(u"s", kind).isError());
  EXPECT_EQ(kind, 1);
  ASSERT_FALSE(entry.getValueType(u"d", kind).isError());
  EXPECT_EQ(kind, 3);

  uint32_t d = 0;
  uint64_t q = 0;
  ZTString s;
  EXPECT_FALSE(entry.readDWORD(u"d", d, 1).isError());
  EXPECT_EQ(d, 42u);
  // The kind fits but the payload has four bytes where eight are needed, so the read fails and the
  // output gets the default 9.
  EXPECT_TRUE(entry.readQWORD(u"d", q, 9).isError());
  EXPECT_EQ(q, 9u);
  EXPECT_EQ(entry.readDWORD(u"s", d, 7).getCode(), ZTError::eInvalidType);
  // A failed read overwrites the output with the default: d held 42 and is now 7.
  EXPECT_EQ(d, 7u);
  EXPECT_FALSE(entry.readString(u"s", s, u"").isError());
  EXPECT_EQ(narrow(s.c_str()), "text");
  EXPECT_TRUE(s.isSecure());

  // A value written in the clear is no record.
  ZTClearEntry plain(u"Software\\Test", 1, 0);
  ASSERT_FALSE(plain.writeString(u"clear", u"text").isError());
  // s still holds "text" from the earlier read, so finding "def" shows that the default is also
  // stored when the value is not a sealed record.
  EXPECT_EQ(entry.readString(u"clear", s, u"def").getCode(), ZTError::eInvalidType);
  EXPECT_EQ(narrow(s.c_str()), "def");
}

// The sub entry has to be a ZTSecureEntry with the parent's flags; a plain one would write its
// values unsealed below a protected key.
TEST_F(SecureEntry, SubEntriesKeepTheScope) {
  ZTSecureEntry entry(u"Software\\Test", 1, 0);
  std::unique_ptr<ZTRegistryEntry> sub(entry.createSubEntry(u"Sub"));
  auto* secure = dynamic_cast<ZTSecureEntry*>(sub.get());
  ASSERT_NE(secure, nullptr);
  EXPECT_EQ(secure->protectionFlags(), 1u);
  ASSERT_FALSE(sub->writeString(u"s", u"v").isError());
  EXPECT_EQ(scopeOf(u"Software\\Test\\Sub", 1, u"s"), 0);
}

TEST_F(SecureEntry, AnotherUsersKeyCannotRead) {
  ZTSecureEntry entry(u"Software\\Test", 1, 0);
  ASSERT_FALSE(entry.writeString(u"s", u"text").isError());
  // A key of another user in this user's place.
  const std::string key = pal::dataProtectionKeyPath(false);
  std::filesystem::rename(key, key + ".mine");
  // This write comes after the old key file was moved away and must still succeed, while "s"
  // remains sealed under the moved key.
  ASSERT_FALSE(entry.writeString(u"other", u"x").isError());
  ZTString s;
  ZTResult r = entry.readString(u"s", s, u"def");
  EXPECT_TRUE(r.isError());
  // The message has to name the call that failed, so that a key problem can be told from a missing
  // or malformed value.
  EXPECT_TRUE(narrow(r.getMessage()).find("CryptUnprotectData") != std::string::npos) << narrow(r.getMessage());
  EXPECT_EQ(narrow(s.c_str()), "def");
}

// The reading half of the next test, run in a process of its own.
TEST_F(SecureEntry, ChildReadsWhatTheParentWrote) {
  const char* root = std::getenv("TVQ_SECURE_ENTRY_ROOT");
  if (!root) GTEST_SKIP() << "runs as the other process of WrittenByOneProcessReadByAnother";
  // The root has to change before the registry locations are reloaded, and both before the entry
  // is read, so that the lookup goes to the parent's values and not to this process's own root.
  pal::setSystemRoot(root);
  pal::reloadRegistryLocations();
  ZTSecureEntry entry(u"Software\\Test", 1, 0);
  ZTString s;
  ASSERT_FALSE(entry.readString(u"s", s, u"").isError());
  EXPECT_EQ(narrow(s.c_str()), "from the parent");
}

TEST_F(SecureEntry, WrittenByOneProcessReadByAnother) {
  // The child runs this same program, so a set variable means it is already the child and must not
  // start another one.
  if (std::getenv("TVQ_SECURE_ENTRY_ROOT")) GTEST_SKIP();
  ZTSecureEntry entry(u"Software\\Test", 1, 0);
  ASSERT_FALSE(entry.writeString(u"s", u"from the parent").isError());
  // Resolves to the running test program, whatever directory or name it was started with.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  // The assignment in front of the command sets the variable for the child alone; this process's
  // environment stays as it is.
  const std::string command = "TVQ_SECURE_ENTRY_ROOT=" + root_.path() + " " + self +
                              " --gtest_filter=SecureEntry.ChildReadsWhatTheParentWrote >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(SecureEntry, FallsBackToTheEncryptedEntryWithoutDataProtection) {
  const pal::ModuleHandle crypt32 = pal::moduleHandle(u"CRYPT32.DLL");
  // The address is kept before the export is removed, as it is needed to put the export back at
  // the end.
  const pal::ProcAddress protect = pal::moduleProc(crypt32, "CryptProtectData");
  pal::removeModuleExport(u"CRYPT32.DLL", "CryptProtectData");
  // Dropping the instance makes the next use look up the exports again; one that had already found
  // the function would hide its removal.
  ZTCrypt32Api::destroyInstance();
  std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(u"Software\\Test", ZTString(u"phrase"), 1, 0));
  EXPECT_NE(dynamic_cast<ZTEncryptedEntry*>(entry.get()), nullptr);
  ZTSecureEntry secure(u"Software\\Test", 1, 0);
  // Only create() chooses the fallback. An entry constructed directly has no other way to seal a
  // value and reports eNotInitialized.
  EXPECT_EQ(secure.writeString(u"s", u"x").getCode(), ZTError::eNotInitialized);
  pal::addModuleExport(u"CRYPT32.DLL", "CryptProtectData", protect);
  // The export is back first and the instance is dropped second, so the next lookup finds the
  // function and later tests get data protection again.
  ZTCrypt32Api::destroyInstance();
  EXPECT_TRUE(ZTCrypt32Api::isAvailable());
}
