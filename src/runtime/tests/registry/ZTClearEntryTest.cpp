#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pal/registry/PalRegistry.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/registry/ZTRegMultiString.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using namespace pal::reg;

class ZTClearEntryTest : public ::testing::Test {
 protected:
  // Raw access to the store, to plant values of any type.
  static void plant(const char16_t* path, const char16_t* name, uint32_t type, const void* data, uint32_t size) {
    pal::RegKey key;
    ASSERT_EQ(pal::RegKey::create(pal::RegRoot::CurrentUser, path, KEY_ALL_ACCESS_, key), 0u);
    ASSERT_EQ(key.setValue(name, type, data, size), 0u);
  }
  static bool keyExists(const char16_t* path) {
    pal::RegKey key;
    return pal::RegKey::open(pal::RegRoot::CurrentUser, path, KEY_READ_, key) == 0;
  }
  tvqtest::SysRoot root_;
};

std::u16string s(const ZTString& z) { return z.c_str(); }

TEST_F(ZTClearEntryTest, TypedReadsGiveValueOrDefault) {
  ZTClearEntry e(u"SOFTWARE/Orvane/ZTRT", 1, 0);
  ASSERT_FALSE(e.writeDWORD(u"d", 0xDEADBEEF).isError());
  ASSERT_FALSE(e.writeQWORD(u"q", 0x0123456789ABCDEFull).isError());
  ASSERT_FALSE(e.writeString(u"s", u"hello").isError());
  ASSERT_FALSE(e.writeString(u"z", ZTString(u"via ZTString")).isError());

  struct Row {
    const char16_t* name;
    ZTResultCode dwordCode, qwordCode, stringCode;
    uint32_t dword;
    uint64_t qword;
    std::u16string text;
  };
  const Row rows[] = {
      {u"d", ZTError::eNoError, ZTError::eInvalidType, ZTError::eInvalidType, 0xDEADBEEF, 0xDEADBEEF, u""},
      {u"missing", ZTError::eNotFound, ZTError::eNotFound, ZTError::eNotFound, 7, 9, u"def"},
      {u"s", 234, 234, ZTError::eNoError, 7, 9, u"hello"},
      {u"z", 234, 234, ZTError::eNoError, 7, 9, u"via ZTString"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(zttest::narrow(r.name));
    uint32_t d = 1;
    uint64_t q = 1;
    ZTString t;
    ZTResult rd = e.readDWORD(r.name, d, 7);
    EXPECT_EQ(rd.getCode(), r.dwordCode == 234 ? ztResultFromWin32(u"x", 234).getCode() : r.dwordCode);
    EXPECT_EQ(d, r.dword);
    ZTResult rq = e.readQWORD(r.name, q, 9);
    EXPECT_EQ(rq.getCode(), r.qwordCode == 234 ? ztResultFromWin32(u"x", 234).getCode() : r.qwordCode);
    if (r.qwordCode != ZTError::eInvalidType) {
      EXPECT_EQ(q, r.qword);
    }
    ZTResult rs = e.readString(r.name, t, u"def");
    EXPECT_EQ(rs.getCode(), r.stringCode);
    if (r.stringCode != ZTError::eInvalidType) {
      EXPECT_EQ(s(t), r.text);
    }
  }
  uint64_t q = 0;
  EXPECT_FALSE(e.readQWORD(u"q", q, 1).isError());
  EXPECT_EQ(q, 0x0123456789ABCDEFull);
  ZTResult missing = e.readDWORD(u"missing", *std::make_unique<uint32_t>(0), 0);
  EXPECT_NE(std::u16string(missing.getMessage()).find(u"RegQueryValueEx"), std::u16string::npos);
}

TEST_F(ZTClearEntryTest, BinaryReadAsDwordIsInvalidTypeWithTheBytes) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  plant(u"SOFTWARE\\Orvane\\ZTRT", u"bin", REG_BINARY_, bytes, 4);
  ZTClearEntry e(u"SOFTWARE/Orvane/ZTRT", 1, 0);
  uint32_t d = 0;
  ZTResult r = e.readDWORD(u"bin", d, 99);
  EXPECT_EQ(r.getCode(), ZTError::eInvalidType);
  EXPECT_EQ(r.getCode(), ZTResultCode(2026));
  uint32_t expected = 0;
  std::memcpy(&expected, bytes, 4);
  EXPECT_EQ(d, expected);
  int32_t kind = -1;
  EXPECT_FALSE(e.getValueType(u"bin", kind).isError());
  EXPECT_EQ(kind, ZTRegValueKind::eBinary);
}

TEST_F(ZTClearEntryTest, ValueKinds) {
  const uint8_t b[2] = {0, 0};
  const uint32_t dw = 5;
  const uint64_t qw = 6;
  struct Row {
    uint32_t type;
    const void* data;
    uint32_t size;
    int32_t kind;
    ZTResultCode code;
  } rows[] = {
      {REG_SZ_, u"a", 4, 1, ZTError::eNoError},        {REG_EXPAND_SZ_, u"a", 4, 1, ZTError::eNoError},
      {REG_MULTI_SZ_, u"a\0", 6, 2, ZTError::eNoError}, {REG_DWORD_, &dw, 4, 3, ZTError::eNoError},
      {REG_QWORD_, &qw, 8, 3, ZTError::eNoError},      {REG_BINARY_, b, 2, 4, ZTError::eNoError},
      {REG_NONE_, b, 2, 0, ZTError::eUnexpected},      {REG_LINK_, b, 2, 0, ZTError::eUnexpected},
  };
  ZTClearEntry e(u"K", 1, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    plant(u"K", u"v", r.type, r.data, r.size);
    int32_t kind = -1;
    EXPECT_EQ(e.getValueType(u"v", kind).getCode(), r.code);
    EXPECT_EQ(kind, r.kind);
  }
  int32_t kind = -1;
  EXPECT_EQ(e.getValueType(u"none", kind).getCode(), ZTError::eNotFound);
  EXPECT_EQ(ZTClearEntry(u"Nope", 1, 0).getValueType(u"v", kind).getCode(), ZTError::eNotFound);
}

TEST_F(ZTClearEntryTest, LongStringsAndMissingStrings) {
  ZTClearEntry e(u"SOFTWARE/Orvane/ZTRT", 1, 0);
  for (int len : {0, 1, 63, 64, 65, 300, 1023, 1500}) {
    SCOPED_TRACE(len);
    std::u16string text;
    for (int i = 0; i < len; ++i) text += static_cast<char16_t>(u'a' + i % 26);
    ASSERT_FALSE(e.writeString(u"long", text.c_str()).isError());
    ZTString out(u"previous");
    EXPECT_FALSE(e.readString(u"long", out, u"def").isError());
    EXPECT_EQ(s(out), text);
  }
  ZTString out(u"x");
  EXPECT_EQ(e.readString(u"gone", out, u"fallback").getCode(), ZTError::eNotFound);
  EXPECT_EQ(s(out), u"fallback");
  EXPECT_EQ(ZTClearEntry(u"No/Such", 1, 0).readString(u"gone", out, u"d2").getCode(), ZTError::eNotFound);
  EXPECT_EQ(s(out), u"d2");
  // A string stored without its terminator still reads back whole.
  plant(u"SOFTWARE\\Orvane\\ZTRT", u"bare", REG_SZ_, u"abc", 6);
  EXPECT_FALSE(e.readString(u"bare", out, u"").isError());
  EXPECT_EQ(s(out), u"abc");
  EXPECT_EQ(e.writeString(u"n", static_cast<const char16_t*>(nullptr)).getCode(), ZTError::eNullPointer);
}

TEST_F(ZTClearEntryTest, MultiStringsRoundTripAndReadAsFirstString) {
  ZTClearEntry e(u"SOFTWARE/Orvane/ZTRT", 1, 0);
  const std::vector<std::vector<std::u16string>> lists = {
      {u"one"}, {u"alpha", u"beta", u"gamma"}, {u"x", u"", u"z"}};
  for (const auto& list : lists) {
    ZTRegMultiString m;
    for (const auto& t : list) m.append(ZTString(t.c_str()));
    ASSERT_FALSE(e.writeMultiString(u"m", m).isError());
    ZTRegMultiString back;
    ZTRegMultiString def;
    def.append(u"default");
    ASSERT_FALSE(e.readMultiString(u"m", back, def).isError());
    ASSERT_EQ(back.count(), list.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(s(back.at(i)), list[i]);
    ZTString first;
    EXPECT_FALSE(e.readString(u"m", first, u"d").isError());
    EXPECT_EQ(s(first), list[0]);
  }
  ZTRegMultiString back;
  ZTRegMultiString def;
  def.append(u"default");
  EXPECT_EQ(e.readMultiString(u"none", back, def).getCode(), ZTError::eNotFound);
  ASSERT_EQ(back.count(), 1u);
  EXPECT_EQ(s(back.at(0)), u"default");
  e.writeDWORD(u"d", 1);
  EXPECT_EQ(e.readMultiString(u"d", back, def).getCode(), ZTError::eInvalidType);
}

TEST_F(ZTClearEntryTest, BinaryRoundTripAndLargeWriteWarns) {
  zttest::LogCaptureScope log;
  ZTClearEntry e(u"Bin", 1, 0);
  for (uint32_t size : {0u, 1u, 255u, 256u, 257u, 2048u, 3000u}) {
    SCOPED_TRACE(size);
    log.capture->clear();
    ZTMemBlock b;
    ASSERT_EQ(b.resize(size), ZTError::eNoError);
    for (uint32_t i = 0; i < size; ++i) b.data()[i] = static_cast<uint8_t>(i * 7);
    ASSERT_FALSE(e.writeBinary(u"b", b).isError());
    EXPECT_EQ(log.capture->contains(u"SetValue with size 3000 is not recommended"), size == 3000);
    ZTMemBlock out;
    ZTMemBlock def(u"dd", 2);
    ASSERT_FALSE(e.readBinary(u"b", out, def).isError());
    EXPECT_TRUE(out == b);
  }
  ZTMemBlock out;
  ZTMemBlock def("dd", 2);
  EXPECT_EQ(e.readBinary(u"none", out, def).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(out == def);
}

TEST_F(ZTClearEntryTest, NamesMatchWithoutCase) {
  ZTClearEntry a(u"SOFTWARE/Orvane/ZTRT", 1, 0);
  ZTClearEntry b(u"Software\\Orvane\\ZtRT", 1, 0);
  ASSERT_FALSE(a.writeDWORD(u"Value", 42).isError());
  uint32_t d = 0;
  EXPECT_FALSE(b.readDWORD(u"VALUE", d, 0).isError());
  EXPECT_EQ(d, 42u);
  EXPECT_EQ(b.valueExists(u"value").getCode(), ZTStatus::eYes);
  EXPECT_EQ(b.valueExists(u"other").getCode(), ZTStatus::eNo);
  EXPECT_EQ(ZTClearEntry(u"Software/Orvane", 1, 0).subKeyExists(u"ztrt").getCode(), ZTStatus::eYes);
  EXPECT_EQ(ZTClearEntry(u"Software/Orvane", 1, 0).subKeyExists(u"none").getCode(), ZTStatus::eNo);
  EXPECT_EQ(ZTClearEntry(u"Missing", 1, 0).subKeyExists(u"x").getCode(), ZTStatus::eNo);
  EXPECT_EQ(ZTClearEntry(u"Missing", 1, 0).valueExists(u"x").getCode(), ZTStatus::eNo);
  ASSERT_FALSE(b.deleteKey().isError());
  EXPECT_FALSE(keyExists(u"SOFTWARE\\Orvane\\ZTRT"));
}

TEST_F(ZTClearEntryTest, DeleteKeyRemovesTheTree) {
  const char16_t* paths[] = {u"T/a/b/c", u"T/a/b/d", u"T/a/e", u"T/f"};
  for (const char16_t* p : paths) ASSERT_FALSE(ZTClearEntry(p, 1, 0).writeDWORD(u"v", 1).isError());
  ZTClearEntry(u"Keep", 1, 0).writeDWORD(u"v", 1);
  ZTClearEntry t(u"T", 1, 0);
  EXPECT_FALSE(t.deleteKey().isError());
  EXPECT_FALSE(keyExists(u"T"));
  EXPECT_TRUE(keyExists(u"Keep"));
  EXPECT_FALSE(t.deleteKey().isError()) << "a missing key answers success";
  EXPECT_FALSE(ZTClearEntry(u"No/Parent/Here", 1, 0).deleteKey().isError());
  // A nested key named with either separator.
  ZTClearEntry(u"P/Q/R", 1, 0).writeDWORD(u"v", 1);
  EXPECT_FALSE(ZTClearEntry(u"P\\Q", 1, 0).deleteKey().isError());
  EXPECT_FALSE(keyExists(u"P\\Q"));
  EXPECT_TRUE(keyExists(u"P"));
}

TEST_F(ZTClearEntryTest, Enumerations) {
  ZTClearEntry e(u"E", 1, 0);
  std::vector<ZTString> names{ZTString(u"stale")};
  EXPECT_EQ(e.enumSubKeys(names).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(names.empty());
  e.writeDWORD(u"first", 1);
  EXPECT_FALSE(e.enumSubKeys(names).isError()) << "no sub-keys: success and an empty list";
  EXPECT_TRUE(names.empty());
  for (const char16_t* k : {u"E/Bravo", u"E/alpha", u"E/CharlieLongerName"}) ZTClearEntry(k, 1, 0).writeDWORD(u"x", 1);
  e.writeString(u"Second", u"s");
  e.writeQWORD(u"third_value_name", 3);
  ASSERT_FALSE(e.enumSubKeys(names).isError());
  std::vector<std::u16string> got;
  for (auto& n : names) got.push_back(s(n));
  EXPECT_EQ(got, (std::vector<std::u16string>{u"alpha", u"Bravo", u"CharlieLongerName"}));
  ASSERT_FALSE(e.enumValueNames(names).isError());
  got.clear();
  for (auto& n : names) got.push_back(s(n));
  EXPECT_EQ(got, (std::vector<std::u16string>{u"first", u"Second", u"third_value_name"}));
}

TEST_F(ZTClearEntryTest, DeleteValue) {
  ZTClearEntry e(u"D", 1, 0);
  EXPECT_FALSE(e.deleteValue(u"v").isError()) << "missing key";
  e.writeDWORD(u"v", 1);
  EXPECT_FALSE(e.deleteValue(u"other").isError()) << "missing value";
  EXPECT_FALSE(e.deleteValue(u"V").isError());
  EXPECT_EQ(e.valueExists(u"v").getCode(), ZTStatus::eNo);
}

TEST_F(ZTClearEntryTest, RootSelectors) {
  zttest::LogCaptureScope log;
  struct Row {
    int32_t selector;
    pal::RegRoot root;
    bool asserts;
  } rows[] = {{0, pal::RegRoot::LocalMachine, false}, {1, pal::RegRoot::CurrentUser, false},
              {2, pal::RegRoot::ClassesRoot, false},  {3, pal::RegRoot::Users, false},
              {7, pal::RegRoot::CurrentUser, true},   {-1, pal::RegRoot::CurrentUser, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.selector);
    log.capture->clear();
    ZTClearEntry e(u"X", r.selector, 0);
    EXPECT_EQ(e.root(), r.root);
    EXPECT_EQ(log.capture->contains(u"Unknown key " + std::u16string(ZTString(r.selector, 10).c_str())), r.asserts);
  }
  ZTClearEntry seven(u"Seven", 7, 0);
  ASSERT_FALSE(seven.writeDWORD(u"v", 3).isError());
  uint32_t d = 0;
  EXPECT_FALSE(ZTClearEntry(u"seven", 1, 0).readDWORD(u"v", d, 0).isError());
  EXPECT_EQ(d, 3u);
}

TEST_F(ZTClearEntryTest, ViewsAndFactories) {
  const uint32_t flags[] = {0, KEY_WOW64_64KEY_, KEY_WOW64_64KEY_, KEY_WOW64_32KEY_, 0};
  for (int32_t v = 0; v < 5; ++v) EXPECT_EQ(ZTClearEntry(u"X", 1, v).viewFlag(), flags[v]) << v;
  std::unique_ptr<ZTRegistryEntry> user(ztNewClearEntry(u"F"));
  std::unique_ptr<ZTRegistryEntry> machine(ztNewMachineClearEntry(u"F"));
  EXPECT_EQ(static_cast<ZTClearEntry*>(user.get())->root(), pal::RegRoot::CurrentUser);
  EXPECT_EQ(static_cast<ZTClearEntry*>(machine.get())->root(), pal::RegRoot::LocalMachine);
  std::unique_ptr<ZTRegistryEntry> sub(user->createSubEntry(u"Child"));
  EXPECT_EQ(s(static_cast<ZTClearEntry*>(sub.get())->path()), u"F/Child");
  ASSERT_FALSE(sub->writeDWORD(u"v", 5).isError());
  EXPECT_EQ(user->subKeyExists(u"child").getCode(), ZTStatus::eYes);
  std::unique_ptr<ZTRegistryEntry> top(ZTClearEntry(u"", 1, 0).createSubEntry(u"Top"));
  EXPECT_EQ(s(static_cast<ZTClearEntry*>(top.get())->path()), u"Top");
}

}  // namespace
