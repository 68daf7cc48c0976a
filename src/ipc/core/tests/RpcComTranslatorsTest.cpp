#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "ipc/core/BstrHolder.h"
#include "ipc/core/RpcComContainerTranslators.h"
#include "pal/objcall/PalOleAutoTestHooks.h"
#include "ipc/core/RpcComTranslators.h"
#include "pal/objcall/PalOleAuto.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"

namespace {

using T = RpcComTranslators;
using C = RpcComContainerTranslators;
using zttest::narrow;

std::vector<uint8_t> bytesOf(pal::BSTR s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  return std::vector<uint8_t>(p, p + pal::sysStringByteLen(s));
}

pal::BSTR bytesBstr(const std::vector<uint8_t>& bytes) {
  return pal::sysAllocStringByteLen(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool contains(const ZTResult& r, const char16_t* text) {
  return std::u16string_view(r.getMessage()).find(text) != std::u16string_view::npos;
}

TEST(RpcComTranslators, TextCrossesAsItsCharactersAndComesBackCutAtTheFirstZero) {
  struct Case {
    const char* what;
    std::u16string sent;  // characters of the BSTR as it arrives
    bool nullBstr;
    const char16_t* received;
  };
  const Case cases[] = {
      {"plain text", u"hello", false, u"hello"},
      {"empty text", u"", false, u""},
      {"embedded zero", std::u16string(u"ab\0cd", 5), false, u"ab"},
      {"null BSTR", u"", true, u""},
  };
  for (const Case& c : cases) {
    BstrHolder in;
    if (!c.nullBstr) *in.out() = pal::sysAllocStringLen(c.sent.data(), static_cast<uint32_t>(c.sent.size()));
    ZTString text(u"old");
    EXPECT_EQ(T::fromBstr(in.get(), text).getCode(), ZTError::eNoError) << c.what;
    EXPECT_TRUE(text == c.received) << c.what << ": got " << narrow(text.c_str());
  }

  for (const char16_t* text : {u"", u"hello 100% \u00e9"}) {
    BstrHolder out;
    ASSERT_EQ(T::toBstr(ZTString(text), out.out()).getCode(), ZTError::eNoError);
    ASSERT_FALSE(out.isNull()) << "an empty text is a BSTR of length 0, not a null one";
    EXPECT_EQ(std::u16string(out.get(), pal::sysStringLen(out.get())), std::u16string(text));
  }
}

TEST(RpcComTranslators, BytesCrossExactlyAndAnAbsentBlockAsNull) {
  const std::string raw("a\0b\xff", 4);

  BstrHolder s;
  ASSERT_EQ(T::toBstr(raw, s.out()).getCode(), ZTError::eNoError);
  EXPECT_EQ(pal::sysStringByteLen(s.get()), 4u);
  std::string back("junk");
  T::fromBstr(s.get(), back);
  EXPECT_EQ(back, raw);

  ZTMemBlock block(raw.data(), 4);
  BstrHolder b;
  ASSERT_EQ(T::toBstrBuffer(block, b.out()).getCode(), ZTError::eNoError);
  ZTMemBlock blockBack;
  ASSERT_EQ(T::fromBstrBuffer(b.get(), blockBack).getCode(), ZTError::eNoError);
  EXPECT_TRUE(blockBack == block);

  // Empty values are non-null BSTRs of 0 bytes; only an absent block is null.
  struct Empty {
    const char* what;
    std::function<ZTResult(pal::BSTR*)> send;
    bool null;
  };
  const Empty empties[] = {
      {"empty string", [](pal::BSTR* o) { return T::toBstr(std::string(), o); }, false},
      {"empty block", [](pal::BSTR* o) { return T::toBstrBuffer(ZTMemBlock(), o); }, false},
      {"empty range", [](pal::BSTR* o) { return T::toBstrBuffer(nullptr, 0, o); }, false},
      {"0-byte shared block", [](pal::BSTR* o) { return T::toBstr(std::make_shared<ZTMemBlock>(), o); }, false},
      {"absent block", [](pal::BSTR* o) { return T::toBstr(ZTMemBlockPtr(), o); }, true},
  };
  for (const Empty& e : empties) {
    BstrHolder out;
    ASSERT_EQ(e.send(out.out()).getCode(), ZTError::eNoError) << e.what;
    EXPECT_EQ(out.isNull(), e.null) << e.what;
    EXPECT_EQ(pal::sysStringByteLen(out.get()), 0u) << e.what;

    ZTMemBlockPtr ptr = std::make_shared<ZTMemBlock>(raw.data(), 4);
    ASSERT_EQ(T::fromBstr(out.get(), ptr).getCode(), ZTError::eNoError) << e.what;
    EXPECT_EQ(ptr == nullptr, e.null) << e.what;
    if (ptr) {
      EXPECT_EQ(ptr->size(), 0u) << e.what;
    }
  }

  ZTMemBlock emptied(raw.data(), 4);
  std::string emptiedText = raw;
  EXPECT_EQ(T::fromBstrBuffer(nullptr, emptied).getCode(), ZTError::eNoError);
  EXPECT_EQ(T::fromBstr(nullptr, emptiedText).getCode(), ZTError::eNoError);
  EXPECT_EQ(emptied.size(), 0u);
  EXPECT_TRUE(emptiedText.empty());
}

TEST(RpcComTranslators, FixedSizeRecordsNeverOverrunTheirBuffer) {
  const pal::GUID id = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  BstrHolder s;
  ASSERT_EQ(T::toBstrBuffer(&id, sizeof id, s.out()).getCode(), ZTError::eNoError);
  EXPECT_EQ(bytesOf(s.get()), std::vector<uint8_t>({4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}));

  struct Case {
    const char* what;
    std::vector<uint8_t> sent;
    std::vector<uint8_t> received;  // the 8-byte buffer afterwards
  };
  const Case cases[] = {
      {"exact", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"longer is cut", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"shorter is zero-filled", {1, 2, 3}, {1, 2, 3, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    BstrHolder in;
    *in.out() = bytesBstr(c.sent);
    uint8_t buffer[9];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(T::fromBstrBuffer(in.get(), buffer, 8).getCode(), ZTError::eNoError) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), c.received) << c.what;
    EXPECT_EQ(buffer[8], 0xEE) << c.what << ": wrote past the buffer";
  }
}

TEST(RpcComTranslators, ContainerCrossesAsBareTextAndComesBackWhole) {
  ZTContainer inner;
  inner.setInt32(u"n", -5);
  ZTContainer c;
  c.setInt32(u"count", 3);
  c.setString(u"name", u"a<b & \"c\"");
  c.setInt64(u"big", 0x123456789LL);
  c.setContainer(u"inner", inner);

  BstrHolder s;
  ASSERT_EQ(T::toBstr(c, s.out()).getCode(), ZTError::eNoError);
  const std::u16string text(s.get());
  EXPECT_EQ(text.find(u"<?xml"), std::u16string::npos);
  EXPECT_EQ(text.find(u"<ztxml>"), std::u16string::npos);
  EXPECT_EQ(text.rfind(u"<struct>", 0), 0u) << narrow(text);

  ZTContainer back;
  ASSERT_EQ(T::fromBstr(s.get(), back).getCode(), ZTError::eNoError);
  EXPECT_EQ(back.compare(c), 0);

  // The writer's own form of no members; it must read back as an empty container.
  ZTContainer empty;
  BstrHolder e;
  ASSERT_EQ(T::toBstr(empty, e.out()).getCode(), ZTError::eNoError);
  EXPECT_EQ(std::u16string(e.get()), u"<struct></struct>");
  ZTContainer emptied(c);
  ASSERT_EQ(T::fromBstr(e.get(), emptied).getCode(), ZTError::eNoError);
  EXPECT_EQ(emptied.memberCount(), 0u);

  // A BSTR longer than its text: what follows the first zero is not part of the text.
  std::u16string padded = text;
  padded.push_back(u'\0');
  padded += u"<garbage";
  BstrHolder p;
  *p.out() = pal::sysAllocStringLen(padded.data(), static_cast<uint32_t>(padded.size()));
  ZTContainer fromPadded;
  ASSERT_EQ(T::fromBstr(p.get(), fromPadded).getCode(), ZTError::eNoError);
  EXPECT_EQ(fromPadded.compare(c), 0);
}

TEST(RpcComTranslators, UnreadableContainerTextCarriesTheArchiveFailure) {
  for (const char16_t* text : {u"<struct><member>", u"not xml", u""}) {
    BstrHolder s(text);
    ZTContainer c;
    const ZTResult r = T::fromBstr(s.get(), c);
    EXPECT_EQ(r.getCode(), ZTCCLError::eParamUnserializationFailed) << narrow(text);
    EXPECT_TRUE(contains(r, u"Error returned at")) << narrow(r.getMessage());
    EXPECT_TRUE(contains(r, u"Appended: ")) << narrow(r.getMessage());
  }
}

TEST(RpcComTranslators, NoOutputPlaceIsAPreconditionFailure) {
  const std::list<ZTString> list = {u"a"};
  const std::vector<ZTMemBlockPtr> blocks = {std::make_shared<ZTMemBlock>()};
  const uint8_t byte = 1;
  const std::vector<std::pair<const char*, std::function<ZTResult()>>> cases = {
      {"toBstrBuffer", [&] { return T::toBstrBuffer(&byte, 1, nullptr); }},
      {"block", [] { return T::toBstrBuffer(ZTMemBlock(), nullptr); }},
      {"shared block", [] { return T::toBstr(std::make_shared<ZTMemBlock>(), nullptr); }},
      {"absent block", [] { return T::toBstr(ZTMemBlockPtr(), nullptr); }},
      {"text", [] { return T::toBstr(ZTString(u"x"), nullptr); }},
      {"container", [] { return T::toBstr(ZTContainer(), nullptr); }},
      {"narrow", [] { return T::toBstr(std::string("x"), nullptr); }},
      {"string list", [&] { return C::stringListToSafeArray(list, nullptr); }},
      {"block vector", [&] { return C::memBlockVectorToSafeArray(blocks, nullptr); }},
      {"vector", [] { return C::vectorToBstr(std::vector<uint32_t>{1}, nullptr); }},
      {"int set", [] { return C::intSetToBstr({1}, nullptr); }},
      {"pair set", [] { return C::pairSetToBstr(std::set<std::pair<int32_t, int32_t>>{{1, 2}}, nullptr); }},
      {"range without bytes", [] {
         pal::BSTR out = reinterpret_cast<pal::BSTR>(1);
         const ZTResult r = T::toBstrBuffer(nullptr, 4, &out);
         EXPECT_EQ(out, nullptr);
         return r;
       }},
  };
  // Anything allocated here would show as a leak in the sanitizer builds.
  for (const auto& [what, call] : cases) EXPECT_EQ(call().getCode(), ZTError::ePreconditionFailed) << what;
}

TEST(RpcComContainerTranslators, ListsCrossAsBstrArraysFromIndexZero) {
  const std::list<ZTString> texts = {u"one", u"", u"three"};
  pal::SAFEARRAY* array = nullptr;
  ASSERT_EQ(C::stringListToSafeArray(texts, &array).getCode(), ZTError::eNoError);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(pal::safeArrayElementType(array), pal::VT_BSTR_);
  EXPECT_EQ(array->cDims, 1u);
  EXPECT_EQ(array->rgsabound[0].lLbound, 0);
  EXPECT_EQ(array->rgsabound[0].cElements, 3u);
  std::list<ZTString> back = {u"stale"};
  ASSERT_EQ(C::safeArrayToStringList(array, back).getCode(), ZTError::eNoError);
  EXPECT_EQ(back, texts);
  pal::safeArrayDestroy(array);

  std::vector<ZTMemBlockPtr> blocks = {std::make_shared<ZTMemBlock>("ab", 2), nullptr,
                                       std::make_shared<ZTMemBlock>()};
  ASSERT_EQ(C::memBlockVectorToSafeArray(blocks, &array).getCode(), ZTError::eNoError);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->rgsabound[0].cElements, 3u);
  for (int32_t i = 0; i < 3; ++i) {
    BstrHolder element;
    ASSERT_EQ(pal::safeArrayGetElement(array, &i, element.out()), pal::hr::S_OK_);
    EXPECT_EQ(element.isNull(), i == 1) << "element " << i;
  }
  std::vector<ZTMemBlockPtr> blocksBack;
  ASSERT_EQ(C::safeArrayToMemBlockVector(array, blocksBack).getCode(), ZTError::eNoError);
  ASSERT_EQ(blocksBack.size(), 3u);
  ASSERT_TRUE(blocksBack[0] && blocksBack[2]);
  EXPECT_TRUE(*blocksBack[0] == *blocks[0]);
  EXPECT_EQ(blocksBack[1], nullptr);
  EXPECT_EQ(blocksBack[2]->size(), 0u);
  pal::safeArrayDestroy(array);

  // Empty lists cross as no array, and no array is an empty list.
  array = reinterpret_cast<pal::SAFEARRAY*>(1);
  EXPECT_EQ(C::stringListToSafeArray({}, &array).getCode(), ZTError::eNoError);
  EXPECT_EQ(array, nullptr);
  array = reinterpret_cast<pal::SAFEARRAY*>(1);
  EXPECT_EQ(C::memBlockVectorToSafeArray({}, &array).getCode(), ZTError::eNoError);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(C::safeArrayToStringList(nullptr, back).getCode(), ZTError::eNoError);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(C::safeArrayToMemBlockVector(nullptr, blocksBack).getCode(), ZTError::eNoError);
  EXPECT_TRUE(blocksBack.empty());
}

// An element the array refuses to store: the array goes, the output stays null, and the answer
// carries the refusal; lists of records answer it as a failed write, the others as a failed read.
TEST(RpcComContainerTranslators, AnElementTheArrayRefusesDropsTheArray) {
  const std::list<ZTString> texts = {u"one", u"two"};
  const std::vector<ZTMemBlockPtr> blocks = {std::make_shared<ZTMemBlock>("ab", 2), nullptr};
  ZTContainer record;
  record.setString(u"text", u"hi");
  const std::vector<ZTContainer> records = {record, record};
  struct Case {
    const char* what;
    std::function<ZTResult(pal::SAFEARRAY**)> translate;
    ZTResultCode code;
  };
  const Case cases[] = {
      {"string list", [&](pal::SAFEARRAY** out) { return C::stringListToSafeArray(texts, out); },
       ZTCCLError::eParamUnserializationFailed},
      {"block vector", [&](pal::SAFEARRAY** out) { return C::memBlockVectorToSafeArray(blocks, out); },
       ZTCCLError::eParamUnserializationFailed},
      {"record list", [&](pal::SAFEARRAY** out) { return C::containerVectorToSafeArray(records, out); },
       ZTCCLError::eParamSerializationFailed},
  };
  for (const Case& c : cases) {
    pal::SAFEARRAY* array = nullptr;
    ASSERT_EQ(c.translate(&array).getCode(), ZTError::eNoError) << c.what;
    pal::safeArrayDestroy(array);
    array = reinterpret_cast<pal::SAFEARRAY*>(1);
    pal::detail::failBstrElementPutsForTest(1);
    const ZTResult r = c.translate(&array);
    pal::detail::failBstrElementPutsForTest(0);
    EXPECT_EQ(r.getCode(), c.code) << c.what;
    EXPECT_TRUE(contains(r, u"Method \"SafeArrayPutElement\" returned HRESULT"))
        << c.what << ": " << narrow(r.getMessage());
    EXPECT_EQ(array, nullptr) << c.what;
  }
}

TEST(RpcComContainerTranslators, ArraysThatCannotBeReadAreRefused) {
  struct Case {
    const char* what;
    pal::VARTYPE type;
    int32_t lowerBound;
    const char16_t* appended;
  };
  const Case cases[] = {
      {"numbers, not BSTRs", pal::VT_I4_, 0, nullptr},
      {"element 0 missing", pal::VT_BSTR_, 1, u"Method \"SafeArrayGetElement\" returned HRESULT [0X8002000B]. "},
  };
  for (const Case& c : cases) {
    const pal::SAFEARRAYBOUND bound{2, c.lowerBound};
    pal::SAFEARRAY* array = pal::safeArrayCreate(c.type, 1, &bound);
    ASSERT_NE(array, nullptr);
    std::list<ZTString> texts;
    std::vector<ZTMemBlockPtr> blocks;
    const ZTResult r1 = C::safeArrayToStringList(array, texts);
    const ZTResult r2 = C::safeArrayToMemBlockVector(array, blocks);
    for (const ZTResult* r : {&r1, &r2}) {
      EXPECT_EQ(r->getCode(), ZTCCLError::eParamUnserializationFailed) << c.what;
      if (c.appended) {
        EXPECT_TRUE(contains(*r, c.appended)) << c.what << ": " << narrow(r->getMessage());
      }
    }
    EXPECT_TRUE(texts.empty() && blocks.empty()) << c.what;
    pal::safeArrayDestroy(array);
  }
}

TEST(RpcComContainerTranslators, SetsCrossAscendingInHostOrder) {
  BstrHolder s;
  ASSERT_EQ(C::intSetToBstr({7, -1, 3}, s.out()).getCode(), ZTError::eNoError);
  EXPECT_EQ(bytesOf(s.get()), std::vector<uint8_t>({0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 7, 0, 0, 0}));

  const std::set<std::pair<int32_t, int32_t>> pairs = {{2, 1}, {1, 9}, {1, -1}};
  BstrHolder p;
  ASSERT_EQ(C::pairSetToBstr(pairs, p.out()).getCode(), ZTError::eNoError);
  EXPECT_EQ(bytesOf(p.get()), std::vector<uint8_t>({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 9, 0, 0, 0,
                                                    2, 0, 0, 0, 1, 0, 0, 0}));
  std::set<std::pair<int32_t, int32_t>> pairsBack = {{5, 5}};
  ASSERT_EQ(C::bstrToPairSet(p.get(), pairsBack).getCode(), ZTError::eNoError);
  EXPECT_EQ(pairsBack, pairs);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::set<int32_t> ints;
    size_t pairCount;
  };
  const Case cases[] = {
      {"10 bytes: the last 2 are ignored", {1, 0, 0, 0, 2, 0, 0, 0, 9, 9}, {1, 2}, 1},
      {"repeats collapse", {5, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0}, {2, 5}, 1},
      {"shorter than one value", {1, 2, 3}, {}, 0},
  };
  for (const Case& c : cases) {
    BstrHolder in;
    *in.out() = bytesBstr(c.bytes);
    std::set<int32_t> ints = {42};
    std::set<std::pair<uint32_t, uint32_t>> pairSet = {{4, 2}};
    EXPECT_EQ(C::bstrToIntSet(in.get(), ints).getCode(), ZTError::eNoError) << c.what;
    EXPECT_EQ(C::bstrToPairSet(in.get(), pairSet).getCode(), ZTError::eNoError) << c.what;
    EXPECT_EQ(ints, c.ints) << c.what;
    EXPECT_EQ(pairSet.size(), c.pairCount) << c.what;
  }

  // Empty sets cross as a null BSTR and a null BSTR is an empty set.
  BstrHolder e;
  ASSERT_EQ(C::intSetToBstr({}, e.out()).getCode(), ZTError::eNoError);
  EXPECT_TRUE(e.isNull());
  ASSERT_EQ(C::pairSetToBstr(std::set<std::pair<int32_t, int32_t>>{}, e.out()).getCode(), ZTError::eNoError);
  EXPECT_TRUE(e.isNull());
  std::set<int32_t> none = {1};
  C::bstrToIntSet(nullptr, none);
  EXPECT_TRUE(none.empty());
}

TEST(RpcComContainerTranslators, VectorsKeepOrderAndRepeats) {
  BstrHolder u;
  ASSERT_EQ(C::vectorToBstr(std::vector<uint32_t>{3, 1, 3, 0x01020304}, u.out()).getCode(), ZTError::eNoError);
  EXPECT_EQ(bytesOf(u.get()), std::vector<uint8_t>({3, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4, 3, 2, 1}));
  std::vector<uint32_t> back = {9};
  ASSERT_EQ(C::bstrToVector(u.get(), back).getCode(), ZTError::eNoError);
  EXPECT_EQ(back, std::vector<uint32_t>({3, 1, 3, 0x01020304}));

  BstrHolder b;
  ASSERT_EQ(C::vectorToBstr(std::vector<uint8_t>{7, 7, 1}, b.out()).getCode(), ZTError::eNoError);
  EXPECT_EQ(bytesOf(b.get()), std::vector<uint8_t>({7, 7, 1}));

  BstrHolder w;
  ASSERT_EQ(C::vectorToBstr(std::vector<int64_t>{-2, 1}, w.out()).getCode(), ZTError::eNoError);
  EXPECT_EQ(pal::sysStringByteLen(w.get()), 16u);
  std::vector<int64_t> wide;
  ASSERT_EQ(C::bstrToVector(w.get(), wide).getCode(), ZTError::eNoError);
  EXPECT_EQ(wide, std::vector<int64_t>({-2, 1}));

  // A remainder of less than one value is ignored; nothing and a null BSTR are the empty vector.
  BstrHolder odd;
  *odd.out() = bytesBstr({1, 0, 0, 0, 2, 0, 0});
  ASSERT_EQ(C::bstrToVector(odd.get(), back).getCode(), ZTError::eNoError);
  EXPECT_EQ(back, std::vector<uint32_t>({1}));
  BstrHolder none;
  ASSERT_EQ(C::vectorToBstr(std::vector<uint32_t>{}, none.out()).getCode(), ZTError::eNoError);
  EXPECT_TRUE(none.isNull());
  ASSERT_EQ(C::bstrToVector(nullptr, back).getCode(), ZTError::eNoError);
  EXPECT_TRUE(back.empty());
}

}  // namespace
