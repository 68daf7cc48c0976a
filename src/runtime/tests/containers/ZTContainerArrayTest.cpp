/*
 * Exercises the array and set values of a container: what the typed setters store, what the
 * getters return, and how the values compare, name themselves and clone. Tests of the round trip
 * go through the setters and getters of ZTContainer. Where the stored form matters, stored()
 * reaches the value object inside the container, and other tests build CArray and CSet directly
 * with a null allocator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <set>
#include <vector>

#include "runtime/tests/TestSupport.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/containers/ZTContainerValues.h"

namespace {

using namespace container::value;

// The cast is unchecked, so V must be the class the setter really stored under `name`. The member
// must also exist, because the result of find() is dereferenced without a test.
template <class V>
const V& stored(const ZTContainer& c, const char16_t* name) {
  return static_cast<const V&>(*c.members().find(name)->value);
}

TEST(ContainerArrays, SetsStoreAscendingAndReadBackExactly) {
  ZTContainer c;
  ASSERT_FALSE(c.setInt32Set(u"s", {3, 1, 2}).isError());
  const auto& set = stored<CSet<int32_t>>(c, u"s");
  ASSERT_EQ(set.elements.size(), 3u);
  // Index i must hold i + 1, which checks the ascending order and not just the membership.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(set.elements.get(i), static_cast<int32_t>(i + 1));
  // The 9 shows that the getter replaces the caller's set instead of adding to it.
  std::set<int32_t> out{9};
  EXPECT_FALSE(c.getInt32Set(u"s", out).isError());
  EXPECT_EQ(out, (std::set<int32_t>{1, 2, 3}));
}

TEST(ContainerArrays, ArraysKeepOrderAndRepeats) {
  ZTContainer c;
  ASSERT_FALSE(c.setInt32Array(u"a", {3, 1, 3}).isError());
  // One element longer than the stored array, so a getter that only overwrote the front would
  // leave a 7 behind.
  std::vector<int32_t> out{7, 7, 7, 7};
  EXPECT_FALSE(c.getInt32Array(u"a", out).isError());
  EXPECT_EQ(out, (std::vector<int32_t>{3, 1, 3}));
}

TEST(ContainerArrays, ArrayGetterOnASetNamesTheSetClass) {
  ZTContainer c;
  c.setInt32Set(u"s", {1});
  std::vector<int32_t> out{5};
  // The error quotes the class that is stored, not the array class asked for, and the caller's
  // vector must keep its 5.
  const ZTResult r = c.getInt32Array(u"s", out);
  EXPECT_EQ(r.getCode(), ZTError::eInvalidType);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"expected type <class container::value::CSet<long>>"),
            std::u16string::npos)
      << zttest::narrow(r.getMessage());
  EXPECT_EQ(out, std::vector<int32_t>{5});
}

TEST(ContainerArrays, BooleansPackAcrossWords) {
  std::vector<bool> bits;
  // Seventy is a multiple of neither 32 nor 64, so the last word is only partly used. With 64-bit
  // words it would hold bits 64 to 69, of which 66 and 69 are set.
  for (int i = 0; i < 70; ++i) bits.push_back(i % 3 == 0 || i == 69);
  ZTContainer c;
  ASSERT_FALSE(c.setBoolArray(u"b", bits).isError());
  std::vector<bool> out{true};
  EXPECT_FALSE(c.getBoolArray(u"b", out).isError());
  EXPECT_EQ(out, bits);
}

TEST(ContainerArrays, StringArraysReplaceTheOutputAndKeepSecureFlags) {
  ZTString secret(true);
  secret.assign(u"hidden");
  ZTContainer c;
  ASSERT_FALSE(c.setStringArray(u"s", {ZTString(u"plain"), secret, ZTString(u"")}).isError());
  // Four old strings against three stored ones: the getter has to shrink the vector as well as
  // overwrite it. The secure flag belongs to the single string, so only the middle one comes back
  // with it.
  std::vector<ZTString> out{ZTString(u"old1"), ZTString(u"old2"), ZTString(u"old3"), ZTString(u"old4")};
  EXPECT_FALSE(c.getStringArray(u"s", out).isError());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], u"plain");
  EXPECT_FALSE(out[0].isSecure());
  EXPECT_EQ(out[1], u"hidden");
  EXPECT_TRUE(out[1].isSecure());
  EXPECT_EQ(out[2], u"");
}

// `expected` is the result of a against b; the test expects its negation the other way round.
struct ArrayCompare {
  std::vector<int32_t> a, b;
  int32_t expected;
};

TEST(ContainerArrays, CompareIsLexicographicWithShorterFirst) {
  // In the second case the shorter array comes last: 3 against 2 at index 1 decides before length
  // is considered. Length counts only when one array is a prefix of the other, as with {1, 2} and
  // {1, 2, 0}.
  const ArrayCompare cases[] = {
      {{1, 2}, {1, 2, 0}, -1}, {{1, 3}, {1, 2, 0}, 1}, {{1, 2}, {1, 2}, 0}, {{}, {0}, -1}, {{-5}, {4}, -1},
  };
  for (const auto& k : cases) {
    ZTContainer x, y;
    x.setInt32Array(u"v", k.a);
    y.setInt32Array(u"v", k.b);
    const auto& va = stored<CArray<int32_t>>(x, u"v");
    const auto& vb = stored<CArray<int32_t>>(y, u"v");
    EXPECT_EQ(va.compare(vb), k.expected) << ::testing::PrintToString(k.a) << " vs " << ::testing::PrintToString(k.b);
    EXPECT_EQ(vb.compare(va), -k.expected);
    EXPECT_EQ(x.compare(y), k.expected) << "containers compare by their values";
  }
}

TEST(ContainerArrays, NaNMakesDoubleArraysUnequalBothWays) {
  CArray<double> a(nullptr), b(nullptr);
  a.elements.push(std::numeric_limits<double>::quiet_NaN());
  b.elements.push(std::numeric_limits<double>::quiet_NaN());
  // NaN is neither equal to nor less than anything, so the result is 1 from both sides. Arrays
  // holding one therefore have no consistent order and must not be sorted by compare().
  EXPECT_EQ(a.compare(b), 1);
  EXPECT_EQ(b.compare(a), 1);
  CArray<double> c(nullptr), d(nullptr);
  c.elements.push(1.0), c.elements.push(2.0);
  d.elements.push(1.0), d.elements.push(2.5);
  EXPECT_EQ(c.compare(d), -1);
}

TEST(ContainerArrays, EmptyArrayOrdersBeforeEmptySet) {
  CArray<ZTArchiveContainer> array(nullptr);
  CSet<ZTArchiveContainer> set(nullptr);
  // With no elements on either side only the classes can decide, and the result agrees with the
  // order of their type names, CArray before CSet.
  EXPECT_EQ(array.compare(set), -1);
  EXPECT_EQ(set.compare(array), 1);
}

TEST(ContainerArrays, TypeNames) {
  // The names are fixed text that does not follow the C++ spelling: int32_t reads as long and
  // int64_t as __int64.
  const std::pair<ISerializable*, const char*> cases[] = {
      {new CArray<int32_t>(nullptr), "class container::value::CArray<long>"},
      {new CArray<int64_t>(nullptr), "class container::value::CArray<__int64>"},
      {new CArray<double>(nullptr), "class container::value::CArray<double>"},
      {new CArray<bool>(nullptr), "class container::value::CArray<bool>"},
      {new CArray<ZTArchiveString>(nullptr), "class container::value::CArray<class ZTArchiveString>"},
      {new CArray<ZTArchiveMemBlock>(nullptr), "class container::value::CArray<class ZTArchiveMemBlock>"},
      {new CArray<ZTArchiveResult>(nullptr), "class container::value::CArray<class ZTArchiveResult>"},
      {new CArray<ZTArchiveContainer>(nullptr), "class container::value::CArray<class ZTArchiveContainer>"},
      {new CSet<int32_t>(nullptr), "class container::value::CSet<long>"},
      {new CSet<int64_t>(nullptr), "class container::value::CSet<__int64>"},
      {new CSet<double>(nullptr), "class container::value::CSet<double>"},
      {new CSet<bool>(nullptr), "class container::value::CSet<bool>"},
      {new CSet<ZTArchiveString>(nullptr), "class container::value::CSet<class ZTArchiveString>"},
      {new CSet<ZTArchiveMemBlock>(nullptr), "class container::value::CSet<class ZTArchiveMemBlock>"},
      {new CSet<ZTArchiveResult>(nullptr), "class container::value::CSet<class ZTArchiveResult>"},
      {new CSet<ZTArchiveContainer>(nullptr), "class container::value::CSet<class ZTArchiveContainer>"},
  };
  std::set<ZTTypeInfo> ids;
  for (const auto& [v, name] : cases) {
    EXPECT_STREQ(v->typeName(), name);
    // The insert fails on a repeated identity, so two classes that shared one would be caught
    // here.
    EXPECT_TRUE(ids.insert(v->typeInfo()).second) << name;
    // The table holds raw owning pointers, and each object is released through its ISerializable
    // base.
    delete v;
  }
}

TEST(ContainerArrays, ContainerArraysAreIndependentCopies) {
  std::vector<ZTContainer> items(2);
  items[0].setInt32(u"n", 0);
  items[1].setInt32(u"n", 1);
  ZTContainer c;
  ASSERT_FALSE(c.setContainerArray(u"list", items).isError());
  items[0].setInt32(u"n", 100);  // the stored copy does not follow the caller

  // Five containers go in and two must come out, so surplus entries are dropped.
  std::vector<ZTContainer> out(5);
  ASSERT_FALSE(c.getContainerArray(u"list", out).isError());
  ASSERT_EQ(out.size(), 2u);
  // Changes only the copy that was handed out; the second read below must still find 0 in the
  // stored container.
  out[0].setInt32(u"n", 55);
  std::vector<ZTContainer> again;
  c.getContainerArray(u"list", again);
  int32_t n = -1;
  again[0].getInt32(u"n", n);
  EXPECT_EQ(n, 0);
  again[1].getInt32(u"n", n);
  EXPECT_EQ(n, 1);
  EXPECT_NE(out[0].allocator(), again[0].allocator()) << "each copy has a pool of its own";

  // The same setter and getter also take a std::list. items[1] was never altered, so its n is
  // still 1.
  std::list<ZTContainer> asList{items[1]};
  ASSERT_FALSE(c.setContainerArray(u"l2", asList).isError());
  std::list<ZTContainer> listOut(3);
  ASSERT_FALSE(c.getContainerArray(u"l2", listOut).isError());
  ASSERT_EQ(listOut.size(), 1u);
  EXPECT_EQ(listOut.front().compare(items[1]), 0);
}

TEST(ContainerArrays, ClonesCopyEveryElementInOrder) {
  CArray<ZTArchiveString> strings(nullptr);
  const ZTString a(u"a"), b(u"b");
  // The strings are built as references to a and b, which therefore have to outlive this step.
  strings.elements.push(ZTArchiveString(&a, nullptr));
  strings.elements.push(ZTArchiveString(&b, nullptr));
  zttest::RecordingAllocator alloc;
  ISerializable* copy = strings.clone(&alloc);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->compare(strings), 0);
  // Looking at `text` itself shows that the clone holds the characters and does not depend on a
  // reference.
  EXPECT_EQ(static_cast<CArray<ZTArchiveString>*>(copy)->elements.get(1).text, u"b");
  // The clone came from alloc and must go back through it, or live() would not return to zero.
  zt::destroyObject(&alloc, copy);
  EXPECT_EQ(alloc.live(), 0u);
}

}  // namespace
