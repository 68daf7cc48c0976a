/*
 * Checks the string, array, interface table and thread number functions that the object calls
 * build on, without any second process. The string and array tests follow ownership closely: what
 * is copied, who frees it, and how null differs from empty. The table tests use a small object
 * whose reference count can be read directly, so each step can be checked as an exact number.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalOleAuto.h"
#include "pal/objcall/PalUnknown.h"

namespace {

using namespace pal;

TEST(PalBstr, KeepsExactLengthsAndATerminator) {
  struct Case {
    const char* bytes;
    uint32_t length;
  };
  // The odd lengths matter: 5 bytes must be kept as 5 though they make only 2 whole characters,
  // and 1 byte makes none.
  for (const Case& c : {Case{"", 0}, Case{"a", 1}, Case{"abc", 3}, Case{"a\0b\0\0", 5}}) {
    BSTR s = sysAllocStringByteLen(c.bytes, c.length);
    ASSERT_NE(s, nullptr) << c.length;
    EXPECT_EQ(sysStringByteLen(s), c.length);
    EXPECT_EQ(sysStringLen(s), c.length / 2);
    EXPECT_EQ(std::memcmp(s, c.bytes, c.length), 0);
    // Read as bytes because after an odd length the two-byte terminator starts at an odd offset.
    const auto* raw = reinterpret_cast<const uint8_t*>(s);
    EXPECT_EQ(raw[c.length], 0);
    EXPECT_EQ(raw[c.length + 1], 0);
    sysFreeStringWiped(s);
  }
}

TEST(PalBstr, TextAndNullForms) {
  BSTR s = sysAllocString(u"h\u00e9llo");
  EXPECT_EQ(sysStringLen(s), 5u);
  EXPECT_EQ(std::u16string(s), u"h\u00e9llo");
  sysFreeString(s);

  // A null source gives a null string, while the empty text further down gives a real allocation
  // of length 0. The length and free functions accept null.
  EXPECT_EQ(sysAllocString(nullptr), nullptr);
  EXPECT_EQ(sysStringLen(nullptr), 0u);
  EXPECT_EQ(sysStringByteLen(nullptr), 0u);
  sysFreeString(nullptr);
  sysFreeStringWiped(nullptr);

  BSTR empty = sysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(sysStringLen(empty), 0u);
  sysFreeString(empty);

  BSTR part = sysAllocStringLen(u"abcdef", 3);
  // Building the u16string reads up to the terminator, so this also shows that one was put after
  // the third character.
  EXPECT_EQ(std::u16string(part), u"abc");
  sysFreeString(part);

  EXPECT_EQ(sysAllocStringByteLen(nullptr, kMaxBstrBytes + 1), nullptr);
  // Half the limit plus one, at two bytes per character, is just over the limit in bytes.
  EXPECT_EQ(sysAllocStringLen(nullptr, kMaxBstrBytes / 2 + 1), nullptr);
}

TEST(PalSafeArray, BstrElementsAreCopiedInAndOut) {
  // The element count comes first, then the lower bound: valid indexes are 0 to 2.
  SAFEARRAYBOUND bound{3, 0};
  SAFEARRAY* a = safeArrayCreate(VT_BSTR_, 1, &bound);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->rgsabound[0].cElements, 3u);
  EXPECT_EQ(safeArrayElementType(a), VT_BSTR_);

  BSTR in = sysAllocString(u"one");
  int32_t i = 0;
  ASSERT_EQ(safeArrayPutElement(a, &i, &in), hr::S_OK_);
  sysFreeString(in);  // the array holds its own copy
  BSTR again = sysAllocString(u"first");
  ASSERT_EQ(safeArrayPutElement(a, &i, &again), hr::S_OK_);  // replaces and frees the old copy
  sysFreeString(again);

  BSTR out = nullptr;
  ASSERT_EQ(safeArrayGetElement(a, &i, &out), hr::S_OK_);
  EXPECT_EQ(std::u16string(out), u"first");
  sysFreeString(out);

  i = 1;  // never written: a null element comes back null
  out = sysAllocString(u"x");
  // Getting an element overwrites out without freeing what it held, so the old string is
  // remembered here and freed afterwards.
  BSTR held = out;
  ASSERT_EQ(safeArrayGetElement(a, &i, &out), hr::S_OK_);
  EXPECT_EQ(out, nullptr);
  sysFreeString(held);

  // -1 and 3 lie just outside the range on either side; the extremes check indexes far from it.
  for (int32_t bad : {-1, 3, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(safeArrayGetElement(a, &bad, &out), hr::DISP_E_BADINDEX_) << bad;
    EXPECT_EQ(safeArrayPutElement(a, &bad, &out), hr::DISP_E_BADINDEX_) << bad;
  }
  EXPECT_EQ(safeArrayDestroy(a), hr::S_OK_);
  EXPECT_EQ(safeArrayDestroy(nullptr), hr::S_OK_);
}

TEST(PalSafeArray, NumbersLowerBoundsAndRefusals) {
  // Two elements from lower bound 5, so 6 is the last valid index and 4 is just below the first.
  SAFEARRAYBOUND bound{2, 5};
  SAFEARRAY* a = safeArrayCreate(VT_I4_, 1, &bound);
  ASSERT_NE(a, nullptr);
  int32_t idx = 6, v = -7, got = 0;
  ASSERT_EQ(safeArrayPutElement(a, &idx, &v), hr::S_OK_);
  ASSERT_EQ(safeArrayGetElement(a, &idx, &got), hr::S_OK_);
  EXPECT_EQ(got, -7);
  idx = 4;
  EXPECT_EQ(safeArrayGetElement(a, &idx, &got), hr::DISP_E_BADINDEX_);
  safeArrayDestroy(a);

  // An array without elements can be created, but even its lower bound is then no valid index.
  SAFEARRAYBOUND none{0, 0};
  SAFEARRAY* empty = safeArrayCreate(VT_BSTR_, 1, &none);
  ASSERT_NE(empty, nullptr);
  idx = 0;
  BSTR out = nullptr;
  EXPECT_EQ(safeArrayGetElement(empty, &idx, &out), hr::DISP_E_BADINDEX_);
  safeArrayDestroy(empty);

  EXPECT_EQ(safeArrayCreate(12 /* variants */, 1, &bound), nullptr);
  // Each bound would do by itself; it is the second dimension that is refused.
  SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
  EXPECT_EQ(safeArrayCreate(VT_BSTR_, 2, two), nullptr);
}

// Counts its references; QueryInterface knows IUnknown and one interface of its own.
class Counted final : public IUnknown {
 public:
  static constexpr GUID kIid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (iid == IID_IUnknown_ || iid == kIid) {
      *object = this;
      AddRef();
      return hr::S_OK_;
    }
    *object = nullptr;
    return hr::E_NOINTERFACE_;
  }
  uint32_t AddRef() override { return ++refs; }
  // Never deletes, so objects can live on the stack and refs can still be read after the last
  // Release.
  uint32_t Release() override { return --refs; }
  std::atomic<uint32_t> refs{1};
};

TEST(PalGlobalInterfaceTable, HoldsAReferenceUntilRevoked) {
  IGlobalInterfaceTable* table = nullptr;
  ASSERT_EQ(createGlobalInterfaceTable(&table), hr::S_OK_);
  IGlobalInterfaceTable* same = nullptr;
  createGlobalInterfaceTable(&same);
  EXPECT_EQ(table, same);

  Counted object;
  uint32_t cookie = 0;
  ASSERT_EQ(table->RegisterInterfaceInGlobal(&object, Counted::kIid, &cookie), hr::S_OK_);
  EXPECT_NE(cookie, 0u);
  // One reference is the object's own and one is the table's. The Get below adds a third for its
  // caller, who gives it back with Release.
  EXPECT_EQ(object.refs, 2u);

  void* got = nullptr;
  ASSERT_EQ(table->GetInterfaceFromGlobal(cookie, Counted::kIid, &got), hr::S_OK_);
  EXPECT_EQ(got, &object);
  EXPECT_EQ(object.refs, 3u);
  object.Release();

  // The object doesn't know this interface, so both asking for it and registering under it must
  // fail and leave the count at 2.
  const GUID other = {0x99, 0, 0, {0}};
  EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, other, &got), hr::E_NOINTERFACE_);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(object.refs, 2u);
  uint32_t refused = 0;
  EXPECT_EQ(table->RegisterInterfaceInGlobal(&object, other, &refused), hr::E_NOINTERFACE_);

  ASSERT_EQ(table->RevokeInterfaceFromGlobal(cookie), hr::S_OK_);
  EXPECT_EQ(object.refs, 1u);
  // A revoked cookie is dead for both revoking and getting.
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), hr::E_INVALIDARG_);
  EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, Counted::kIid, &got), hr::E_INVALIDARG_);
  table->Release();
  same->Release();
}

TEST(PalGlobalInterfaceTable, UsableFromManyThreads) {
  IGlobalInterfaceTable* table = nullptr;
  createGlobalInterfaceTable(&table);
  // Shared by 4 threads of 200 rounds. Each full round adds two references and drops two, so a
  // count other than 1 at the end means one was lost or leaked.
  Counted object;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        uint32_t cookie = 0;
        void* got = nullptr;
        if (table->RegisterInterfaceInGlobal(&object, Counted::kIid, &cookie) != hr::S_OK_ ||
            table->GetInterfaceFromGlobal(cookie, Counted::kIid, &got) != hr::S_OK_) {
          ++failures;
          continue;
        }
        // QueryInterface stored a Counted pointer in the void pointer, so it must be cast back to
        // exactly that type.
        static_cast<Counted*>(got)->Release();
        if (table->RevokeInterfaceFromGlobal(cookie) != hr::S_OK_) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(object.refs, 1u);
}

TEST(PalComNumber, DistinctPerThreadAndStable) {
  const uint32_t mine = coGetCurrentProcess();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(coGetCurrentProcess(), mine);
  std::set<uint32_t> seen{mine};
  for (int i = 0; i < 3; ++i) {
    uint32_t theirs = 0;
    // Joined at once, so the threads never overlap: the number of a finished thread must not be
    // given out again either.
    std::thread([&] { theirs = coGetCurrentProcess(); }).join();
    EXPECT_TRUE(seen.insert(theirs).second);
  }
}

}  // namespace
