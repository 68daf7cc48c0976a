// The value family a ZTContainer keeps its members in: eight single values and the array and set
// templates over eight element types, plus the archive element types that hold text, bytes,
// results and nested containers. Every value allocates its payload through the allocator it was
// made with (the container's pool), and its class is told by typeInfo(); typeName() texts order
// values of different classes and name the stored class in messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "runtime/containers/ISerializable.h"
#include "runtime/containers/ZTArchive.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// ---- archive element types ---------------------------------------------------------------------
// Each holds a payload of its own or stands for one held elsewhere (`reference`), which lets a
// collection be filled from the caller's items with exactly one copy each.

class ZTArchiveString {
 public:
  explicit ZTArchiveString(ZTAllocator* allocator = nullptr) : text(allocator) {}
  ZTArchiveString(const ZTString& value, ZTAllocator* allocator) : text(value, -1, allocator) {}
  // Stands for a string held elsewhere: text stays empty and nothing is copied, so that string
  // must outlive this object.
  ZTArchiveString(const ZTString* value, ZTAllocator* allocator) : text(allocator), reference(value) {}
  // Copies the effective text, so the copy of a referencing object owns its text and has no
  // reference itself. It uses the allocator of the source's text.
  ZTArchiveString(const ZTArchiveString& other) : text(other.payload(), -1, other.text.allocator()) {}
  ZTArchiveString& operator=(const ZTArchiveString& other);
  virtual ~ZTArchiveString() = default;

  const ZTString& payload() const { return reference ? *reference : text; }

  ZTString text;
  const ZTString* reference = nullptr;
};

class ZTArchiveMemBlock : public ZTMemBlock {
 public:
  explicit ZTArchiveMemBlock(ZTAllocator* allocator = nullptr) : ZTMemBlock(allocator) {}
  ZTArchiveMemBlock(const ZTMemBlock& value, ZTAllocator* allocator) : ZTMemBlock(value, allocator) {}
  ZTArchiveMemBlock(const ZTMemBlock* value, ZTAllocator* allocator) : ZTMemBlock(allocator), reference(value) {}
  // The base is built from payload() and not from the source object itself, whose own bytes are
  // empty when it only refers to a block.
  ZTArchiveMemBlock(const ZTArchiveMemBlock& other) : ZTMemBlock(other.payload(), other.allocator()) {}
  ZTArchiveMemBlock& operator=(const ZTArchiveMemBlock& other);
  ~ZTArchiveMemBlock() override = default;

  const ZTMemBlock& payload() const { return reference ? *reference : *this; }

  const ZTMemBlock* reference = nullptr;
};

class ZTArchiveResult {
 public:
  explicit ZTArchiveResult(ZTAllocator* allocator = nullptr) : result(allocator), allocator(allocator) {}
  ZTArchiveResult(const ZTResult& value, ZTAllocator* allocator) : result(value, allocator), allocator(allocator) {}
  ZTArchiveResult(const ZTResult* value, ZTAllocator* allocator)
      : result(allocator), allocator(allocator), reference(value) {}
  // Both members take the source's allocator; reference stays null, so the copy owns its result.
  ZTArchiveResult(const ZTArchiveResult& other) : result(other.payload(), other.allocator), allocator(other.allocator) {}
  ZTArchiveResult& operator=(const ZTArchiveResult& other);
  virtual ~ZTArchiveResult() = default;

  const ZTResult& payload() const { return reference ? *reference : result; }

  ZTResult result;
  // Kept so that a copy can be made in the same memory and an archive can build the message text
  // there while reading.
  ZTAllocator* allocator;
  const ZTResult* reference = nullptr;
};

// Never owns a pool: it lives in the allocator of the container that holds it.
class ZTArchiveContainer : public ZTContainer {
 public:
  explicit ZTArchiveContainer(ZTAllocator* allocator = nullptr) : ZTContainer(allocator) {}
  ZTArchiveContainer(const ZTContainer& value, ZTAllocator* allocator) : ZTContainer(value, allocator) {}
  // The container base stays empty here, so users have to go through payload() to reach the
  // members.
  ZTArchiveContainer(const ZTContainer* value, ZTAllocator* allocator) : ZTContainer(allocator), reference(value) {}
  ZTArchiveContainer(const ZTArchiveContainer& other) : ZTContainer(other.payload(), other.allocator()) {}
  ZTArchiveContainer& operator=(const ZTArchiveContainer& other);
  ~ZTArchiveContainer() override = default;

  const ZTContainer& payload() const { return reference ? *reference : *this; }

  const ZTContainer* reference = nullptr;
};

namespace container::value {

// ---- single values -----------------------------------------------------------------------------

// The shared half of the single-value classes: identity, name, clone and the common first step of
// compare. `Derived` supplies kTypeName, comparePayload() and copyIn().
template <class Derived>
class CValueBase : public ISerializable {
 public:
  const char* typeName() const override { return Derived::kTypeName; }
  // Each value class is a template argument of its own base, so each gets its own kTag, and the
  // address tells the classes apart.
  ZTTypeInfo typeInfo() const override { return &kTag; }
  static ZTTypeInfo staticTypeInfo() { return &kTag; }
  // The first argument says where the object is placed, the second goes to its constructor.
  // Derived therefore needs a constructor that takes only an allocator.
  static Derived* create(ZTAllocator* allocator) { return zt::makeObject<Derived>(allocator, allocator); }
  // Needs a Derived constructor that takes the source and an allocator; the number classes have
  // one that ignores the allocator. The payload is made in the target allocator, not in the
  // source's, so the clone does not depend on the source's pool.
  ISerializable* clone(ZTAllocator* allocator) const override {
    return zt::makeObject<Derived>(allocator, static_cast<const Derived&>(*this), allocator);
  }
  // Values of one class are compared by payload, and the cast is valid only after the class check.
  // Values of different classes are ordered by type name alone: a CInt32Value of 5 against a
  // CInt64Value of 1 gives -1, because "CInt32" sorts before "CInt64".
  int32_t compare(const ISerializable& other) const override {
    if (other.typeInfo() != typeInfo()) return zt::compareTypeNames(typeName(), other.typeName());
    return static_cast<const Derived*>(this)->comparePayload(static_cast<const Derived&>(other));
  }

 private:
  static inline const char kTag = 0;
};

template <class T>
int32_t compareNumbers(T a, T b) {
  // Compares without subtracting, so integers far apart cannot overflow: INT32_MIN against 1 gives
  // -1.
  return a < b ? -1 : (a == b ? 0 : 1);
}

class CInt32Value : public CValueBase<CInt32Value> {
 public:
  static constexpr const char* kTypeName = "class container::value::CInt32Value";
  explicit CInt32Value(ZTAllocator* = nullptr) {}
  explicit CInt32Value(int32_t v) : value(v) {}
  CInt32Value(const CInt32Value& other, ZTAllocator*) : value(other.value) {}
  // One method serves both directions: the archive either writes the value or fills it in, which
  // is why it gets a reference it can change.
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(value); }
  int32_t comparePayload(const CInt32Value& o) const { return compareNumbers(value, o.value); }
  int32_t value = 0;
};

class CInt64Value : public CValueBase<CInt64Value> {
 public:
  static constexpr const char* kTypeName = "class container::value::CInt64Value";
  explicit CInt64Value(ZTAllocator* = nullptr) {}
  explicit CInt64Value(int64_t v) : value(v) {}
  CInt64Value(const CInt64Value& other, ZTAllocator*) : value(other.value) {}
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(value); }
  int32_t comparePayload(const CInt64Value& o) const { return compareNumbers(value, o.value); }
  int64_t value = 0;
};

class CBooleanValue : public CValueBase<CBooleanValue> {
 public:
  static constexpr const char* kTypeName = "class container::value::CBooleanValue";
  // An allocator pointer matches this constructor exactly. Without it the pointer would convert to
  // bool, and create() would end up in the constructor below.
  explicit CBooleanValue(ZTAllocator* = nullptr) {}
  explicit CBooleanValue(bool v) : value(v) {}
  CBooleanValue(const CBooleanValue& other, ZTAllocator*) : value(other.value) {}
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(value); }
  // Compared as int, so false (0) sorts before true (1).
  int32_t comparePayload(const CBooleanValue& o) const { return compareNumbers<int>(value, o.value); }
  bool value = false;
};

// A NaN on either side compares as 1.
inline int32_t compareDoubles(double a, double b) { return a == b ? 0 : (a < b ? -1 : 1); }

class CDoubleValue : public CValueBase<CDoubleValue> {
 public:
  static constexpr const char* kTypeName = "class container::value::CDoubleValue";
  explicit CDoubleValue(ZTAllocator* = nullptr) {}
  explicit CDoubleValue(double v) : value(v) {}
  CDoubleValue(const CDoubleValue& other, ZTAllocator*) : value(other.value) {}
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(value); }
  // With a NaN both a.compare(b) and b.compare(a) give 1, so such values have no usable sort
  // order.
  int32_t comparePayload(const CDoubleValue& o) const { return compareDoubles(value, o.value); }
  double value = 0.0;
};

int32_t compareTexts(const ZTString& a, const ZTString& b);
int32_t compareBlocks(const ZTMemBlock& a, const ZTMemBlock& b);

class CStringValue : public CValueBase<CStringValue> {
 public:
  static constexpr const char* kTypeName = "class container::value::CStringValue";
  // The parameter hides the member of the same name, so the initializers read the argument.
  explicit CStringValue(ZTAllocator* allocator) : allocator(allocator), value(allocator) {}
  CStringValue(const ZTString& v, ZTAllocator* allocator) : allocator(allocator), value(v, allocator) {}
  // Copies payload() and not the value member as a whole: the copy constructor of ZTArchiveString
  // would stay in the source's allocator instead of using the given one.
  CStringValue(const CStringValue& other, ZTAllocator* allocator)
      : allocator(allocator), value(other.value.payload(), allocator) {}
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(value); }
  int32_t comparePayload(const CStringValue& o) const { return compareTexts(value.payload(), o.value.payload()); }
  ZTAllocator* allocator;
  ZTArchiveString value;
};

class CBinaryValue : public CValueBase<CBinaryValue> {
 public:
  static constexpr const char* kTypeName = "class container::value::CBinaryValue";
  explicit CBinaryValue(ZTAllocator* allocator) : allocator(allocator), value(allocator) {}
  CBinaryValue(const ZTMemBlock& v, ZTAllocator* allocator) : allocator(allocator), value(v, allocator) {}
  CBinaryValue(const CBinaryValue& other, ZTAllocator* allocator)
      : allocator(allocator), value(other.value.payload(), allocator) {}
  // The cast selects the archive's ZTMemBlock overload, which works on the block's own bytes. That
  // is the whole payload here, because the constructors of this class set no reference.
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(static_cast<ZTMemBlock&>(value)); }
  int32_t comparePayload(const CBinaryValue& o) const { return compareBlocks(value.payload(), o.value.payload()); }
  ZTAllocator* allocator;
  ZTArchiveMemBlock value;
};

class CResultValue : public CValueBase<CResultValue> {
 public:
  static constexpr const char* kTypeName = "class container::value::CResultValue";
  explicit CResultValue(ZTAllocator* allocator) : allocator(allocator), value(allocator) {}
  CResultValue(const ZTResult& v, ZTAllocator* allocator) : allocator(allocator), value(v, allocator) {}
  CResultValue(const CResultValue& other, ZTAllocator* allocator)
      : allocator(allocator), value(other.value.payload(), allocator) {}
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(value); }
  // Only the codes count: two results with the same code and different messages are equal.
  int32_t comparePayload(const CResultValue& o) const {
    return compareNumbers(value.payload().getCode(), o.value.payload().getCode());
  }
  ZTAllocator* allocator;
  ZTArchiveResult value;
};

class CContainerValue : public CValueBase<CContainerValue> {
 public:
  static constexpr const char* kTypeName = "class container::value::CContainerValue";
  explicit CContainerValue(ZTAllocator* allocator) : allocator(allocator), value(allocator) {}
  CContainerValue(const ZTContainer& v, ZTAllocator* allocator) : allocator(allocator), value(v, allocator) {}
  CContainerValue(const CContainerValue& other, ZTAllocator* allocator)
      : allocator(allocator), value(other.value.payload(), allocator) {}
  // Seen as an ISerializable, the nested container has its own serialize() called by the archive,
  // so nesting is handled by recursion.
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(static_cast<ISerializable&>(value)); }
  int32_t comparePayload(const CContainerValue& o) const { return value.payload().compare(o.value.payload()); }
  ZTAllocator* allocator;
  ZTArchiveContainer value;
};

// ---- element sequences -------------------------------------------------------------------------
// Numbers lie contiguously and booleans are packed 32 to a word. Strings, blocks, results and
// containers point into themselves (inline storage), so they cannot be moved byte-wise: their
// sequence is a contiguous array of pointers to elements, each in the same allocator.

template <class T>
struct ElementTraits;
// kName goes into the type names of CArray and CSet, and those order values of different classes,
// so changing a text changes that order. These are not the names used in XML: an int32_t is "long"
// here and "int" there.
template <>
struct ElementTraits<int32_t> {
  static constexpr const char* kName = "long";
  static int32_t compare(int32_t a, int32_t b) { return compareNumbers(a, b); }
};
template <>
struct ElementTraits<int64_t> {
  static constexpr const char* kName = "__int64";
  static int32_t compare(int64_t a, int64_t b) { return compareNumbers(a, b); }
};
template <>
struct ElementTraits<double> {
  static constexpr const char* kName = "double";
  // Equality by ==, order by <: a NaN is neither, so it makes the collections unequal.
  static int32_t compare(double a, double b) { return a == b ? 0 : (a < b ? -1 : (b < a ? 1 : 2)); }
};
template <>
struct ElementTraits<bool> {
  static constexpr const char* kName = "bool";
  static int32_t compare(bool a, bool b) { return compareNumbers<int>(a, b); }
};
template <>
struct ElementTraits<ZTArchiveString> {
  using Payload = ZTString;
  static constexpr const char* kName = "class ZTArchiveString";
  static int32_t compare(const ZTArchiveString& a, const ZTArchiveString& b) {
    return compareTexts(a.payload(), b.payload());
  }
};
template <>
struct ElementTraits<ZTArchiveMemBlock> {
  using Payload = ZTMemBlock;
  static constexpr const char* kName = "class ZTArchiveMemBlock";
  static int32_t compare(const ZTArchiveMemBlock& a, const ZTArchiveMemBlock& b) {
    return compareBlocks(a.payload(), b.payload());
  }
};
template <>
struct ElementTraits<ZTArchiveResult> {
  using Payload = ZTResult;
  static constexpr const char* kName = "class ZTArchiveResult";
  // Codes decide and messages are ignored, as in CResultValue::comparePayload().
  static int32_t compare(const ZTArchiveResult& a, const ZTArchiveResult& b) {
    return compareNumbers(a.payload().getCode(), b.payload().getCode());
  }
};
template <>
struct ElementTraits<ZTArchiveContainer> {
  using Payload = ZTContainer;
  static constexpr const char* kName = "class ZTArchiveContainer";
  static int32_t compare(const ZTArchiveContainer& a, const ZTArchiveContainer& b) {
    return a.payload().compare(b.payload());
  }
};

// Contiguous storage of `count` slots of `Slot` in an allocator; grows by doubling.
template <class Slot>
class SlotArray {
 public:
  explicit SlotArray(ZTAllocator* allocator) : allocator_(allocator) {}
  // Frees only the slots. Whatever a pointer slot refers to must be gone before, which
  // ObjectSequence sees to in its destructor.
  ~SlotArray() { zt::freeObject(allocator_, slots_); }
  SlotArray(const SlotArray&) = delete;
  SlotArray& operator=(const SlotArray&) = delete;

  // On failure the old storage stays in place with its contents.
  bool reserve(uint32_t n) {
    if (n <= capacity_) return true;
    // Bounds the byte count: 2^28 slots of 8 bytes are 2^31 bytes. It also ends the doubling in
    // push() before the capacity can wrap.
    if (n > (1u << 28)) return false;
    void* fresh = zt::allocObject(allocator_, static_cast<size_t>(n) * sizeof(Slot));
    if (!fresh) return false;
    // Slots move by memcpy, so Slot has to be a number or a pointer. The test skips the copy while
    // slots_ is still null.
    if (count_) std::memcpy(fresh, slots_, count_ * sizeof(Slot));
    zt::freeObject(allocator_, slots_);
    slots_ = static_cast<Slot*>(fresh);
    capacity_ = n;
    return true;
  }
  bool push(Slot s) {
    // Capacity runs 4, 8, 16 and so on; after reserve(5) the sixth push asks for 10.
    if (count_ == capacity_ && !reserve(capacity_ < 4 ? 4 : capacity_ * 2)) return false;
    slots_[count_++] = s;
    return true;
  }
  // Keeps the storage, so refilling to the same size needs no allocation.
  void clear() { count_ = 0; }
  uint32_t size() const { return count_; }
  Slot& operator[](uint32_t i) { return slots_[i]; }
  const Slot& operator[](uint32_t i) const { return slots_[i]; }
  ZTAllocator* allocator() const { return allocator_; }

 private:
  ZTAllocator* allocator_;
  Slot* slots_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

template <class T>
class Sequence {
 public:
  explicit Sequence(ZTAllocator* allocator) : values_(allocator) {}
  uint32_t size() const { return values_.size(); }
  T get(uint32_t i) const { return values_[i]; }
  bool reserve(uint32_t n) { return values_.reserve(n); }
  bool push(T v) { return values_.push(v); }
  void clear() { values_.clear(); }
  // Appends to what is there, so the target has to be empty, like the new copy in clone(). The
  // result of push() can then be ignored, as reserve() has already made room for each element.
  bool copyFrom(const Sequence& other) {
    if (!reserve(other.size())) return false;
    for (uint32_t i = 0; i < other.size(); ++i) push(other.get(i));
    return true;
  }
  static int32_t compareAt(const Sequence& a, const Sequence& b, uint32_t i) {
    return ElementTraits<T>::compare(a.get(i), b.get(i));
  }

 private:
  SlotArray<T> values_;
};

template <>
class Sequence<bool> {
 public:
  explicit Sequence(ZTAllocator* allocator) : words_(allocator) {}
  uint32_t size() const { return count_; }
  // Element 40 is in word 40 / 32 = 1, at bit 40 % 32 = 8.
  bool get(uint32_t i) const { return (words_[i / 32] >> (i % 32)) & 1u; }
  // Rounds up to whole words: 33 elements need (33 + 31) / 32 = 2.
  bool reserve(uint32_t n) { return words_.reserve((n + 31) / 32); }
  bool push(bool v) {
    // A new word is opened after every 32 elements. It starts as zero, so a false value needs no
    // store of its own.
    if (count_ % 32 == 0 && !words_.push(0)) return false;
    if (v) words_[count_ / 32] |= 1u << (count_ % 32);
    ++count_;
    return true;
  }
  void clear() {
    words_.clear();
    // Has to be reset together with the words. With a count of 5 left over, the next push() would
    // add no word and set its bit in one that is no longer in the array.
    count_ = 0;
  }
  bool copyFrom(const Sequence& other) {
    if (!reserve(other.size())) return false;
    for (uint32_t i = 0; i < other.size(); ++i) push(other.get(i));
    return true;
  }
  static int32_t compareAt(const Sequence& a, const Sequence& b, uint32_t i) {
    return compareNumbers<int>(a.get(i), b.get(i));
  }

 private:
  SlotArray<uint32_t> words_;
  // The exact number of elements; the number of words tells it only in steps of 32.
  uint32_t count_ = 0;
};

// Elements that own memory: each is made in the sequence's allocator.
template <class T>
class ObjectSequence {
 public:
  using Payload = typename ElementTraits<T>::Payload;
  explicit ObjectSequence(ZTAllocator* allocator) : items_(allocator) {}
  // Runs before items_ is destroyed, so the elements can still be reached through the pointer
  // array.
  ~ObjectSequence() { clear(); }
  uint32_t size() const { return items_.size(); }
  const T& get(uint32_t i) const { return *items_[i]; }
  T& get(uint32_t i) { return *items_[i]; }
  bool reserve(uint32_t n) { return items_.reserve(n); }
  // The one real copy of the effective payload of `item`, made through this sequence's allocator.
  bool push(const T& item) { return adopt(zt::makeObject<T>(allocator(), item.payload(), allocator())); }
  // A new empty element at the end, for the reader; null when memory runs out.
  T* pushEmpty() {
    // The element is already part of the sequence when the caller fills it, so it is released with
    // the sequence even if the reading fails.
    T* item = zt::makeObject<T>(allocator(), allocator());
    return adopt(item) ? item : nullptr;
  }
  // Destroys and frees the elements but keeps the pointer array for reuse.
  void clear() {
    for (uint32_t i = 0; i < items_.size(); ++i) {
      items_[i]->~T();
      zt::freeObject(allocator(), items_[i]);
    }
    items_.clear();
  }
  // Can stop halfway when memory runs out, leaving the elements copied so far; clone() then drops
  // the whole copy.
  bool copyFrom(const ObjectSequence& other) {
    if (!reserve(other.size())) return false;
    for (uint32_t i = 0; i < other.size(); ++i)
      if (!push(other.get(i))) return false;
    return true;
  }
  static int32_t compareAt(const ObjectSequence& a, const ObjectSequence& b, uint32_t i) {
    return ElementTraits<T>::compare(a.get(i), b.get(i));
  }
  ZTAllocator* allocator() const { return items_.allocator(); }

 private:
  // Takes ownership in both outcomes: an item that finds no slot is destroyed here, so the callers
  // have nothing to clean up. A null item means that it could not be made, and gives false as
  // well.
  bool adopt(T* item) {
    if (!item) return false;
    if (items_.push(item)) return true;
    item->~T();
    zt::freeObject(allocator(), item);
    return false;
  }
  SlotArray<T*> items_;
};

// bool counts as arithmetic, so it gets the packed Sequence specialization.
template <class T>
using SequenceOf = std::conditional_t<std::is_arithmetic_v<T>, Sequence<T>, ObjectSequence<T>>;

// ---- collections -------------------------------------------------------------------------------

template <class T, bool IsSet>
class CCollection : public ISerializable {
 public:
  using Element = T;
  explicit CCollection(ZTAllocator* allocator) : allocator(allocator), elements(allocator) {}

  ZTTypeInfo typeInfo() const override { return &kTag; }
  static ZTTypeInfo staticTypeInfo() { return &kTag; }
  // Elements are compared by position, in sets too: 1, 2 against 2, 1 gives -1. The first ordered
  // pair decides. If there is none, the shorter collection sorts first, so 1, 2 against 1, 2, 3 is
  // -1 as well.
  int32_t compare(const ISerializable& other) const override {
    if (other.typeInfo() != typeInfo()) return zt::compareTypeNames(typeName(), other.typeName());
    const auto& o = static_cast<const CCollection&>(other);
    const uint32_t n = elements.size() < o.elements.size() ? elements.size() : o.elements.size();
    bool unequal = elements.size() != o.elements.size();
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t c = SequenceOf<T>::compareAt(elements, o.elements, i);
      // Tested for exactly -1 and 1: the 2 that a NaN pair gives must not end the loop, because a
      // later pair may still decide the order.
      if (c == -1 || c == 1) return c;
      if (c != 0) unequal = true;  // a pair neither equal nor ordered (NaN)
    }
    if (!unequal) return 0;
    // With equal sizes this is reached only through an unordered pair, so one NaN against one NaN
    // gives 1.
    return elements.size() < o.elements.size() ? -1 : 1;
  }

  ZTAllocator* allocator;
  SequenceOf<T> elements;

 private:
  // IsSet is not used in the body, but it gives CArray and CSet of one element type different base
  // classes, each with its own tag. Without it an array and a set would pass as the same class in
  // compare().
  static inline const char kTag = 0;
};

template <class T>
class CArray : public CCollection<T, false> {
 public:
  explicit CArray(ZTAllocator* allocator) : CCollection<T, false>(allocator) {}
  static CArray* create(ZTAllocator* allocator) { return zt::makeObject<CArray>(allocator, allocator); }
  const char* typeName() const override { return name(); }
  static const char* name() {
    // Built once for each element type and then kept, so the returned pointer stays valid. For
    // int32_t the text ends in "CArray<long>".
    static const std::string text = std::string("class container::value::CArray<") + ElementTraits<T>::kName + ">";
    return text.c_str();
  }
  // Returns either a full copy or null; a copy that ran out of memory halfway is destroyed again
  // with the allocator that made it.
  ISerializable* clone(ZTAllocator* allocator) const override {
    CArray* copy = create(allocator);
    if (copy && !copy->elements.copyFrom(this->elements)) {
      zt::destroyObject(allocator, copy);
      return nullptr;
    }
    return copy;
  }
  // Stands here and not in the base because *this must have the concrete type, which selects the
  // archive's overload for this array. The overload for ISerializable would call this method again
  // without end.
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(*this); }
};

template <class T>
class CSet : public CCollection<T, true> {
 public:
  explicit CSet(ZTAllocator* allocator) : CCollection<T, true>(allocator) {}
  static CSet* create(ZTAllocator* allocator) { return zt::makeObject<CSet>(allocator, allocator); }
  const char* typeName() const override { return name(); }
  static const char* name() {
    static const std::string text = std::string("class container::value::CSet<") + ElementTraits<T>::kName + ">";
    return text.c_str();
  }
  // Keeps the stored order, on which compare() depends.
  ISerializable* clone(ZTAllocator* allocator) const override {
    CSet* copy = create(allocator);
    if (copy && !copy->elements.copyFrom(this->elements)) {
      zt::destroyObject(allocator, copy);
      return nullptr;
    }
    return copy;
  }
  // Selects the CSet overload, which uses set tags instead of array tags.
  void serialize(ZTArchive& archive, int32_t) override { archive.serialize(*this); }
};

}  // namespace container::value
