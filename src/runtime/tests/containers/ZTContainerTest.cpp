/*
 * Tests ZTContainer and the value classes it stores. The first group builds values directly and
 * checks their comparison, type identity, cloning and reference mode. The second works through the
 * container's setters and getters and the ZTResult they return, then covers copying, comparing,
 * clearing and running out of memory. Outputs often start with a telltale value, so that a getter
 * which wrongly leaves them alone, adds to them or overwrites them shows up. Recording allocators
 * count live blocks, which tells whether everything taken was given back.
 */
#include "runtime/containers/ZTContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "runtime/tests/TestSupport.h"
#include "runtime/containers/ZTContainerValues.h"

namespace {

using namespace container::value;
using zttest::narrow;

using Maker = std::function<ISerializable*()>;
// Unequal to every number and to itself, so the cases that use it expect 1 in both directions.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The vector dies on return, so this relies on the ZTMemBlock holding its own copy of the bytes.
ZTMemBlock block(std::initializer_list<int> bytes) {
  const auto v = zttest::bytes(bytes);
  return ZTMemBlock(v.data(), static_cast<uint32_t>(v.size()));
}

// Makers stand in for objects so that a case builds fresh values when it runs. Both directions are
// listed because one cannot be derived from the other: with a NaN, ab and ba are both 1.
struct CompareCase {
  const char* what;
  Maker a, b;
  int32_t ab, ba;
};

TEST(ContainerValues, CompareOrdersByClassThenPayload) {
  // Between different classes the type names decide, as text. CInt32Value precedes CInt64Value
  // because '3' is below '6', so 5 sorts before 1 there; "class ZTContainer" precedes "class
  // container::..." because 'Z' (0x5A) is below 'c' (0x63), so the last case expects 1. Within one
  // class the payload decides: binaries by size and then by unsigned bytes, results by their code
  // without the message.
  const CompareCase cases[] = {
      {"int32 5 before int64 1 (type names)", [] { return new CInt32Value(5); }, [] { return new CInt64Value(int64_t{1}); }, -1, 1},
      {"boolean before any int32", [] { return new CBooleanValue(true); }, [] { return new CInt32Value(-100); }, -1, 1},
      {"int32 numeric", [] { return new CInt32Value(-2); }, [] { return new CInt32Value(1); }, -1, 1},
      {"int64 numeric", [] { return new CInt64Value(int64_t{1} << 40); }, [] { return new CInt64Value(int64_t{-1}); }, 1, -1},
      {"false before true", [] { return new CBooleanValue(false); }, [] { return new CBooleanValue(true); }, -1, 1},
      {"NaN against NaN", [] { return new CDoubleValue(kNaN); }, [] { return new CDoubleValue(kNaN); }, 1, 1},
      {"NaN against 0.0", [] { return new CDoubleValue(kNaN); }, [] { return new CDoubleValue(0.0); }, 1, 1},
      {"doubles equal", [] { return new CDoubleValue(0.5); }, [] { return new CDoubleValue(0.5); }, 0, 0},
      {"\"B\" before \"a\" (code units)", [] { return new CStringValue(ZTString(u"B"), nullptr); },
       [] { return new CStringValue(ZTString(u"a"), nullptr); }, -1, 1},
      {"\"a\" equals \"a\"", [] { return new CStringValue(ZTString(u"a"), nullptr); },
       [] { return new CStringValue(ZTString(u"a"), nullptr); }, 0, 0},
      {"prefix first", [] { return new CStringValue(ZTString(u"ab"), nullptr); },
       [] { return new CStringValue(ZTString(u"abc"), nullptr); }, -1, 1},
      {"empty string equals an unset one", [] { return new CStringValue(ZTString(u""), nullptr); },
       [] { return new CStringValue(nullptr); }, 0, 0},
      {"FF FF before 00 00 00 (size first)", [] { return new CBinaryValue(block({0xFF, 0xFF}), nullptr); },
       [] { return new CBinaryValue(block({0, 0, 0}), nullptr); }, -1, 1},
      {"same size: unsigned bytes", [] { return new CBinaryValue(block({0x01, 0x80}), nullptr); },
       [] { return new CBinaryValue(block({0x01, 0x7F}), nullptr); }, 1, -1},
      {"results: code alone", [] { return new CResultValue(ZTResult(2008, u"one"), nullptr); },
       [] { return new CResultValue(ZTResult(2008, u"two"), nullptr); }, 0, 0},
      {"results: smaller code first", [] { return new CResultValue(ZTResult(2000), nullptr); },
       [] { return new CResultValue(ZTResult(2017), nullptr); }, -1, 1},
      {"value before container (type names)", [] { return new CInt32Value(1); }, [] { return new ZTContainer(); }, 1, -1},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ISerializable> a(c.a()), b(c.b());
    EXPECT_EQ(a->compare(*b), c.ab) << c.what;
    EXPECT_EQ(b->compare(*a), c.ba) << c.what;
  }
}

TEST(ContainerValues, TypeNamesAndIdentities) {
  const std::pair<ISerializable*, const char*> cases[] = {
      {new CInt32Value(1), "class container::value::CInt32Value"},
      {new CInt64Value(int64_t{1}), "class container::value::CInt64Value"},
      {new CBooleanValue(true), "class container::value::CBooleanValue"},
      {new CDoubleValue(1.0), "class container::value::CDoubleValue"},
      {new CStringValue(nullptr), "class container::value::CStringValue"},
      {new CBinaryValue(nullptr), "class container::value::CBinaryValue"},
      {new CResultValue(nullptr), "class container::value::CResultValue"},
      {new CContainerValue(nullptr), "class container::value::CContainerValue"},
      {new ZTContainer(), "class ZTContainer"},
  };
  std::vector<ZTTypeInfo> seen;
  for (const auto& [v, name] : cases) {
    EXPECT_STREQ(v->typeName(), name);
    // Each identity is checked against all earlier ones, so every pair of the nine classes is
    // covered.
    for (ZTTypeInfo t : seen) EXPECT_NE(t, v->typeInfo()) << name;
    seen.push_back(v->typeInfo());
    // A class that inherited the base's identity instead of supplying its own would fail here.
    EXPECT_NE(v->typeInfo(), ISerializable::staticTypeInfo());
    delete v;
  }
}

TEST(ContainerValues, CloneKeepsSecureFlagAndPayload) {
  ZTString secret(true);
  secret.assign(u"pin 1234");
  CStringValue v(secret, nullptr);
  zttest::RecordingAllocator alloc;
  {
    // The deleter gives the clone back to the allocator it came from; a plain delete would bypass
    // alloc. The enclosing block ends the clone's life before live() and the freed blocks are
    // examined.
    std::unique_ptr<ISerializable, std::function<void(ISerializable*)>> copy(
        v.clone(&alloc), [&](ISerializable* p) { zt::destroyObject(&alloc, p); });
    ASSERT_NE(copy, nullptr);
    auto& s = static_cast<CStringValue&>(*copy);
    EXPECT_TRUE(s.value.text.isSecure());
    EXPECT_EQ(s.value.text, u"pin 1234");
    EXPECT_EQ(s.value.text.allocator(), &alloc) << "the copy's text lives in the given allocator";
    EXPECT_EQ(copy->compare(v), 0);
  }
  EXPECT_EQ(alloc.live(), 0u);
  ASSERT_FALSE(alloc.freedZeroed.empty());
  bool textWiped = false;
  // One zeroed block is enough, since only the text buffer has to be wiped and not the value
  // object around it. The allocator fills new blocks with 0xAB, so a block that is all zeros at
  // its release was overwritten after it was handed out.
  for (bool z : alloc.freedZeroed) textWiped = textWiped || z;
  EXPECT_TRUE(textWiped) << "the secure text's buffer is zeroed before it is released";
}

// In reference mode an element only points at the caller's object, which must outlive it, and its
// own payload stays empty. Copying such an element follows the pointer, takes over the payload and
// drops the reference, so the copy stands alone. The same rule is checked for strings, containers,
// results and memory blocks.
TEST(ContainerValues, ReferenceElementsCopyTheReferencedPayload) {
  const ZTString text(u"elsewhere");
  ZTArchiveString ref(&text, nullptr);
  EXPECT_EQ(ref.text, u"") << "reference mode holds no copy";
  ZTArchiveString copy(ref);
  EXPECT_EQ(copy.text, u"elsewhere");
  EXPECT_EQ(copy.reference, nullptr);

  ZTContainer c;
  c.setInt32(u"x", 1);
  ZTArchiveContainer cref(&c, nullptr);
  // The count covers only the element's own members, so the x of the referenced container does not
  // show here.
  EXPECT_EQ(cref.memberCount(), 0u);
  ZTArchiveContainer ccopy(cref);
  EXPECT_EQ(ccopy.reference, nullptr);
  EXPECT_EQ(ccopy.compare(c), 0);

  const ZTResult r(2017, u"bad");
  const ZTArchiveResult rref(&r, nullptr);
  ZTArchiveResult rcopy(rref);
  EXPECT_EQ(rcopy.result.getCode(), 2017);
  EXPECT_EQ(std::u16string(rcopy.result.getMessage()), u"bad");
  EXPECT_EQ(rcopy.reference, nullptr);

  const ZTMemBlock b = block({1, 2, 3});
  const ZTArchiveMemBlock bref(&b, nullptr);
  EXPECT_EQ(bref.size(), 0u);
  ZTArchiveMemBlock bcopy(bref);
  EXPECT_TRUE(bcopy == b);
  EXPECT_EQ(bcopy.reference, nullptr);
}

// ---- container ---------------------------------------------------------------------------------

TEST(Container, WrongTypeNamesTheStoredTypeAndKeepsTheOutput) {
  ZTContainer c;
  ASSERT_EQ(c.setInt64(u"n", 7).getCode(), ZTError::eNoError);
  // Stands for a value the caller already had; neither the type error nor the missing member may
  // touch it.
  int32_t out = 42;
  const ZTResult r = c.getInt32(u"n", out);
  EXPECT_EQ(r.getCode(), ZTError::eInvalidType);
  // With position 0, rfind() can match only at the very start, which makes this a starts-with
  // test. The location text that follows is checked separately.
  EXPECT_EQ(std::u16string(r.getMessage()).rfind(u"Member \"n\" expected type <class container::value::CInt64Value>", 0),
            0u)
      << narrow(r.getMessage());
  EXPECT_NE(std::u16string(r.getMessage()).find(u"Error returned at"), std::u16string::npos) << "location added";
  EXPECT_EQ(out, 42);

  const ZTResult missing = c.getInt32(u"absent", out);
  EXPECT_EQ(missing.getCode(), ZTError::eNotFound);
  EXPECT_EQ(std::u16string(missing.getMessage()).rfind(u"Member \"absent\" not found", 0), 0u);
  EXPECT_EQ(out, 42);
}

TEST(Container, SettersReplaceWhateverClassWasStored) {
  ZTContainer c;
  c.setInt32(u"m", 1);
  EXPECT_EQ(c.setString(u"m", ZTString(u"now text")).getCode(), ZTError::eNoError);
  int32_t i = 0;
  EXPECT_EQ(c.getInt32(u"m", i).getCode(), ZTError::eInvalidType);
  ZTString s;
  EXPECT_EQ(c.getString(u"m", s).getCode(), ZTError::eNoError);
  EXPECT_EQ(s, u"now text");
  // Still one member: the string took the place of the integer under the same name.
  EXPECT_EQ(c.memberCount(), 1u);
}

TEST(Container, TypedRoundTripsThroughAccessors) {
  ZTContainer c;
  ZTString secret(true);
  secret.assign(u"s3cret");
  ZTResult res(ZTLogLevel::eWarning, 2010, u"disk said no");
  // The zero and the byte above 0x7F would expose a store that treated the block as text.
  const ZTMemBlock bytes = block({0, 1, 0xFE});
  ZTContainer inner;
  inner.setBool(u"flag", true);
  ASSERT_FALSE(c.setInt32(u"i", -5).isError());
  // The low 32 bits of this value are all zero, so cutting it to 32 bits anywhere on the way would
  // give 0.
  ASSERT_FALSE(c.setInt64(u"l", int64_t{-1} << 50).isError());
  ASSERT_FALSE(c.setBool(u"b", true).isError());
  ASSERT_FALSE(c.setString(u"s", secret).isError());
  ASSERT_FALSE(c.setResult(u"r", res).isError());
  ASSERT_FALSE(c.setMemBlock(u"m", bytes).isError());
  ASSERT_FALSE(c.setContainer(u"c", inner).isError());
  int32_t i = 0;
  int64_t l = 0;
  bool b = false;
  ZTString s;
  ZTResult r;
  ZTMemBlock m;
  ZTContainer back;
  EXPECT_FALSE(c.getInt32(u"i", i).isError());
  EXPECT_FALSE(c.getInt64(u"l", l).isError());
  EXPECT_FALSE(c.getBool(u"b", b).isError());
  EXPECT_FALSE(c.getString(u"s", s).isError());
  EXPECT_FALSE(c.getResult(u"r", r).isError());
  EXPECT_FALSE(c.getMemBlock(u"m", m).isError());
  EXPECT_FALSE(c.getContainer(u"c", back).isError());
  EXPECT_EQ(i, -5);
  EXPECT_EQ(l, int64_t{-1} << 50);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, u"s3cret");
  EXPECT_TRUE(s.isSecure());
  EXPECT_EQ(r.getCode(), 2010);
  EXPECT_EQ(r.getLevel(), ZTLogLevel::eWarning);
  EXPECT_EQ(std::u16string(r.getMessage()), u"disk said no");
  EXPECT_TRUE(m == bytes);
  EXPECT_EQ(back.compare(inner), 0);
}

TEST(Container, NamesAreCaseSensitiveInCodeUnitOrder) {
  ZTContainer c;
  c.setInt32(u"value", 2);
  c.setInt32(u"Value", 1);
  c.setInt32(u"val", 3);
  // The two names already present must survive: getMemberNames() appends, whereas getContainer()
  // and the array getters replace what they are given.
  std::vector<ZTString> names{ZTString(u"x"), ZTString(u"y")};
  EXPECT_EQ(c.getMemberNames(names), ZTError::eNoError);
  ASSERT_EQ(names.size(), 5u);
  // 'V' (0x56) sorts before 'v' (0x76), and "val" comes before "value" as its prefix.
  const char16_t* expected[] = {u"x", u"y", u"Value", u"val", u"value"};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(names[k], expected[k]) << k;
  int32_t v = 0;
  c.getInt32(u"Value", v);
  EXPECT_EQ(v, 1);
  c.getInt32(u"value", v);
  EXPECT_EQ(v, 2);
}

TEST(Container, RemoveAndIsMember) {
  ZTContainer c;
  c.setInt32(u"a", 1);
  EXPECT_EQ(c.isMember(u"a"), ZTStatus::eYes);
  EXPECT_EQ(c.isMember(u"b"), ZTStatus::eNo);
  // Removing a name that is not there is reported as an error and not passed over in silence.
  EXPECT_EQ(c.removeMember(u"b").getCode(), ZTError::eNotFound);
  EXPECT_EQ(c.removeMember(u"a").getCode(), ZTError::eNoError);
  EXPECT_EQ(c.isMember(u"a"), ZTStatus::eNo);
  EXPECT_EQ(c.memberCount(), 0u);
}

TEST(Container, CopiesAreIndependent) {
  ZTContainer inner;
  inner.setInt32(u"depth", 1);
  ZTContainer source;
  source.setContainer(u"nested", inner);
  source.setString(u"s", ZTString(u"text"));

  ZTContainer copy(source);
  ZTContainer changed;
  changed.setInt32(u"depth", 99);
  // Only the copy is changed from here on. If the two shared their nested container or their
  // string, the reads from source below would see 99 or "other".
  copy.setContainer(u"nested", changed);
  copy.setString(u"s", ZTString(u"other"));

  ZTContainer back;
  source.getContainer(u"nested", back);
  int32_t depth = 0;
  back.getInt32(u"depth", depth);
  EXPECT_EQ(depth, 1) << "the source's nested container is untouched";
  ZTString s;
  source.getString(u"s", s);
  EXPECT_EQ(s, u"text");
  EXPECT_NE(copy.compare(source), 0);

  ZTContainer assigned;
  // This member has no counterpart in source, so it shows whether assignment clears the target or
  // merges into it.
  assigned.setInt32(u"gone", 1);
  assigned = source;
  EXPECT_EQ(assigned.isMember(u"gone"), ZTStatus::eNo);
  EXPECT_EQ(assigned.compare(source), 0);
}

TEST(Container, SelfAssignmentAndGetIntoNonEmpty) {
  ZTContainer c;
  c.setInt32(u"a", 1);
  ZTContainer inner;
  inner.setInt32(u"b", 2);
  c.setContainer(u"in", inner);
  // A separate copy of the contents, since c cannot be checked against itself once the assignment
  // has run.
  const ZTContainer before(c);
  // Going through a reference keeps the self-assignment from being flagged by a compiler.
  ZTContainer& alias = c;
  c = alias;
  EXPECT_EQ(c.compare(before), 0);

  ZTContainer target;
  // The getter has to empty its target first; a merge would leave "old" next to "b".
  target.setInt32(u"old", 5);
  EXPECT_FALSE(c.getContainer(u"in", target).isError());
  EXPECT_EQ(target.isMember(u"old"), ZTStatus::eNo);
  EXPECT_EQ(target.compare(inner), 0);
}

TEST(Container, AssignFromItsOwnNestedMember) {
  ZTContainer c;
  ZTContainer inner;
  inner.setString(u"keep", ZTString(u"me"));
  c.setContainer(u"in", inner);
  c.setInt32(u"other", 1);
  // setContainer() stores a CContainerValue, which is what makes this cast valid. held points into
  // c and must not be used after the assignment, so the check compares with the separate `inner`.
  auto* held = static_cast<CContainerValue*>(c.members().find(u"in")->value);
  c = held->value;  // the source dies in the clear() unless it is staged
  EXPECT_EQ(c.compare(inner), 0);
}

// The member count decides first: one member sorts before two although "zzz" is greater than "a".
// With equal counts the names come before the values, so "B" holding 9 precedes "a" holding 0.
// Only when the names agree do the values decide, as with b being 5 in x and 6 in y.
TEST(Container, CompareRules) {
  ZTContainer one, two;
  one.setInt32(u"zzz", 1);
  two.setInt32(u"a", 1);
  two.setInt32(u"b", 1);
  EXPECT_EQ(one.compare(two), -1);
  EXPECT_EQ(two.compare(one), 1);

  ZTContainer x, y;
  x.setInt32(u"a", 1);
  x.setInt32(u"b", 5);
  y.setInt32(u"a", 1);
  y.setInt32(u"b", 6);
  EXPECT_EQ(x.compare(y), -1);
  EXPECT_EQ(y.compare(x), 1);

  ZTContainer n1, n2;
  n1.setInt32(u"B", 9);
  n2.setInt32(u"a", 0);
  EXPECT_EQ(n1.compare(n2), -1) << "names decide first, by code units";
  EXPECT_EQ(x.compare(x), 0);
}

// Adds a typed setter but no type name, identity or clone of its own, so in all three it acts as
// its base class.
class PayloadRecord : public ZTContainer {
 public:
  ~PayloadRecord() override = default;
  ZTResult setId(int32_t id) { return setInt32(u"Id", id); }
};

TEST(Container, CloningAPayloadRecordGivesAPlainContainer) {
  PayloadRecord p;
  p.setId(17);
  // Cloned with a null allocator and released by a plain delete, unlike clones made from a
  // recording allocator, which go back through zt::destroyObject().
  std::unique_ptr<ISerializable> copy(p.clone(nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->typeInfo(), ZTContainer::staticTypeInfo());
  EXPECT_STREQ(copy->typeName(), "class ZTContainer");
  // The derived class is lost in cloning: the members are copied, but the new object is a bare
  // ZTContainer and must not be cast to the record type.
  EXPECT_EQ(dynamic_cast<PayloadRecord*>(copy.get()), nullptr);
  EXPECT_EQ(copy->compare(p), 0);
  // Both sides report the same identity, so comparing goes on to the members and finds them equal
  // in either direction.
  EXPECT_EQ(p.compare(*copy), 0);
}

TEST(Container, ClearLeavesItUsable) {
  ZTContainer c;
  // Two hundred strings of 100 characters are 40,000 bytes of text at two bytes each, so clear()
  // has much more to release than a few small values.
  for (int k = 0; k < 200; ++k) c.setString(ZTString(int32_t{k}, 10).c_str(), ZTString(u'x', 100));
  EXPECT_EQ(c.clear(), ZTError::eNoError);
  EXPECT_EQ(c.memberCount(), 0u);
  c.setInt32(u"again", 3);
  int32_t v = 0;
  EXPECT_FALSE(c.getInt32(u"again", v).isError());
  EXPECT_EQ(v, 3);
}

TEST(Container, NullTextStoresEmpty) {
  ZTContainer c;
  EXPECT_EQ(c.setString(u"n", static_cast<const char16_t*>(nullptr)).getCode(), ZTError::eNoError);
  // The old text shows that an empty string is really written to the output and that the member
  // exists.
  ZTString s(u"before");
  EXPECT_FALSE(c.getString(u"n", s).isError());
  EXPECT_EQ(s, u"");
}

TEST(Container, NullTextLogsTheFailedCopyOnce) {
  zttest::LogCaptureScope log;
  // Repeats of one line on a thread are folded: start from a different one.
  ztLogText(ZTLogLevel::eInfo, u"before the null copy");
  // The marker line has been captured too; dropping it leaves only what setString() logs to be
  // counted.
  log.capture->clear();
  ZTContainer c;
  c.setString(u"n", static_cast<const char16_t*>(nullptr));
  const auto lines = log.capture->lines();
  ASSERT_EQ(lines.size(), 1u) << "the failed copy is logged once";
  EXPECT_NE(lines[0].find(u"E: "), std::u16string::npos) << narrow(lines[0]);
  EXPECT_NE(lines[0].find(u"2002"), std::u16string::npos) << narrow(lines[0]);
  log.capture->clear();
  // The counterpart: a valid text must log nothing, so the line above comes from the null and not
  // from every call.
  c.setString(u"t", u"text");
  EXPECT_TRUE(log.capture->lines().empty()) << "a text is copied without a word";
}

TEST(Container, EverythingComesFromTheGivenAllocator) {
  zttest::RecordingAllocator alloc;
  {
    ZTContainer c(&alloc);
    ZTString secret(true);
    secret.assign(u"top secret text");
    c.setString(u"secret", secret);
    // inner is built without alloc, so what counts there is the copy that c makes of it, nested
    // block included.
    ZTContainer inner;
    inner.setMemBlock(u"bytes", block({1, 2, 3}));
    c.setContainer(u"inner", inner);
    c.setStringArray(u"list", {ZTString(u"a"), ZTString(u"b")});
    // Proves that the allocator is in use at all; without this, a final count of zero would say
    // nothing.
    EXPECT_GT(alloc.live(), 5u);
    // A copy can be given its own allocator. Here it is the same one, so its blocks have to be
    // returned as well before the count below.
    ZTContainer copy(c, &alloc);
    EXPECT_EQ(copy.compare(c), 0);
  }
  EXPECT_EQ(alloc.live(), 0u) << "every value, name and buffer went back";
}

// Refuses every block once `left` allocations have been made.
class Countdown : public zttest::RecordingAllocator {
 public:
  // The counter also drops on a refused request and goes on below zero, so refusals last until
  // `left` is set again. With left at 2, the first two requests succeed and the third finds 0 and
  // gets null.
  void* allocate(uint32_t bytes) override { return left-- > 0 ? RecordingAllocator::allocate(bytes) : nullptr; }
  int left = 1000;
};

TEST(Container, FailedAllocationLeavesTheOldValue) {
  zttest::FailingAllocator alloc(16);  // too small for any value object
  ZTContainer c(&alloc);
  const ZTResult r = c.setInt32(u"a", 1);
  EXPECT_EQ(r.getCode(), ZTError::eNoMemory);
  // The failed setter must not leave a name behind without a value.
  EXPECT_EQ(c.isMember(u"a"), ZTStatus::eNo);

  // The starting count of 1000 lets the first setInt32() succeed, so there is an old value to
  // lose.
  Countdown limited;
  ZTContainer d(&limited);
  ASSERT_FALSE(d.setInt32(u"a", 1).isError());
  // Every request fails from here on. The old value can survive only if the setter obtains the new
  // one before it gives up the stored one.
  limited.left = 0;
  EXPECT_EQ(d.setString(u"a", ZTString(u"new")).getCode(), ZTError::eNoMemory);
  int32_t v = 0;
  EXPECT_FALSE(d.getInt32(u"a", v).isError()) << "the old value stays";
  EXPECT_EQ(v, 1);
}

}  // namespace
