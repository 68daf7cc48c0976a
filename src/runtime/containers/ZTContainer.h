// ZTContainer: the runtime's typed property bag. Named members, each one typed value of
// container::value, kept in ordinal (code-unit) order of their names. A top-level container
// allocates everything it holds - member table, names, values and their buffers, nested
// containers - from a ZTContainerPool of its own; nested containers share their holder's pool.
// Its XML form (ZTXMLArchive) is the system's general serialisation. Not thread-safe.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "runtime/containers/ISerializable.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTAllocator;

// Hands a std container's nodes to a ZTAllocator (the heap when null). Throws only to unwind out
// of the std container; ZTMemberMap catches it and answers the failure.
template <class T>
struct ZTStdAllocator {
  using value_type = T;
  ZTAllocator* allocator;
  explicit ZTStdAllocator(ZTAllocator* a) noexcept : allocator(a) {}
  template <class U>
  ZTStdAllocator(const ZTStdAllocator<U>& other) noexcept : allocator(other.allocator) {}  // NOLINT
  T* allocate(size_t n) {
    void* p = n <= 0xFFFFFFF0u / sizeof(T) ? zt::allocObject(allocator, n * sizeof(T)) : nullptr;
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { zt::freeObject(allocator, p); }
  template <class U>
  bool operator==(const ZTStdAllocator<U>& other) const noexcept {
    return allocator == other.allocator;
  }
};

// The member table: names in ordinal (code-unit) order, in the owner's allocator. Lookups compare
// the caller's text in place; the map owns its values and names.
class ZTMemberMap {
 public:
  struct Entry {
    ZTString name;
    mutable ISerializable* value;
  };
  struct NameLess {
    using is_transparent = void;
    static std::u16string_view view(const Entry& e) {
      return std::u16string_view(e.name.c_str(), static_cast<size_t>(e.name.length()));
    }
    bool operator()(const Entry& a, const Entry& b) const { return view(a) < view(b); }
    bool operator()(const Entry& a, std::u16string_view b) const { return view(a) < b; }
    bool operator()(std::u16string_view a, const Entry& b) const { return a < view(b); }
  };
  using Set = std::set<Entry, NameLess, ZTStdAllocator<Entry>>;

  explicit ZTMemberMap(ZTAllocator* allocator) : allocator_(allocator), entries_(ZTStdAllocator<Entry>(allocator)) {}
  ~ZTMemberMap() { clear(); }
  ZTMemberMap(const ZTMemberMap&) = delete;
  ZTMemberMap& operator=(const ZTMemberMap&) = delete;

  ZTAllocator* allocator() const { return allocator_; }
  uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  Set::const_iterator begin() const { return entries_.begin(); }
  Set::const_iterator end() const { return entries_.end(); }

  // The entry of that name, or null.
  const Entry* find(std::u16string_view name) const;
  // Takes ownership of `value` under a copy of `name`; false (nothing owned) when the name is
  // present already or memory runs out.
  bool insert(std::u16string_view name, ISerializable* value, bool* exists = nullptr);
  // Destroys the value of that entry and removes it.
  void erase(const Entry* entry);
  // Destroys every value and name.
  void clear();

 private:
  ZTAllocator* allocator_;
  Set entries_;
};

class ZTContainer : public ISerializable {
 public:
  ZTContainer();
  // Uses the allocator without owning it (null: the heap).
  explicit ZTContainer(ZTAllocator* allocator);
  ZTContainer(const ZTContainer& other);
  // A deep copy in the given allocator: how nested containers are made.
  ZTContainer(const ZTContainer& other, ZTAllocator* allocator);
  ~ZTContainer() override;
  ZTContainer& operator=(const ZTContainer& other);

  void serialize(ZTArchive& archive, int32_t version) override;
  const char* typeName() const override;
  ZTTypeInfo typeInfo() const override;
  ISerializable* clone(ZTAllocator* allocator) const override;
  int32_t compare(const ISerializable& other) const override;
  static ZTTypeInfo staticTypeInfo();

  // Answers 2000.
  int32_t clear();
  // ZTStatus::eYes or eNo.
  ZTResultCode isMember(const char16_t* name) const;
  ZTResult removeMember(const char16_t* name);
  // Appends every name, in member order; answers 2000.
  int32_t getMemberNames(std::vector<ZTString>& names) const;
  uint32_t memberCount() const { return members_.size(); }

  ZTResult setInt32(const char16_t* name, int32_t value);
  ZTResult getInt32(const char16_t* name, int32_t& value) const;
  ZTResult setInt64(const char16_t* name, int64_t value);
  ZTResult getInt64(const char16_t* name, int64_t& value) const;
  ZTResult setBool(const char16_t* name, bool value);
  ZTResult getBool(const char16_t* name, bool& value) const;
  ZTResult setString(const char16_t* name, const ZTString& value);
  ZTResult setString(const char16_t* name, const char16_t* value);
  ZTResult getString(const char16_t* name, ZTString& value) const;
  ZTResult setResult(const char16_t* name, const ZTResult& value);
  ZTResult getResult(const char16_t* name, ZTResult& value) const;
  ZTResult setMemBlock(const char16_t* name, const ZTMemBlock& value);
  ZTResult getMemBlock(const char16_t* name, ZTMemBlock& value) const;
  ZTResult setContainer(const char16_t* name, const ZTContainer& value);
  ZTResult getContainer(const char16_t* name, ZTContainer& value) const;

  ZTResult setInt32Array(const char16_t* name, const std::vector<int32_t>& values);
  ZTResult getInt32Array(const char16_t* name, std::vector<int32_t>& values) const;
  ZTResult setBoolArray(const char16_t* name, const std::vector<bool>& values);
  ZTResult getBoolArray(const char16_t* name, std::vector<bool>& values) const;
  ZTResult setStringArray(const char16_t* name, const std::vector<ZTString>& values);
  ZTResult getStringArray(const char16_t* name, std::vector<ZTString>& values) const;
  ZTResult setInt32Set(const char16_t* name, const std::set<int32_t>& values);
  ZTResult getInt32Set(const char16_t* name, std::set<int32_t>& values) const;
  ZTResult setContainerArray(const char16_t* name, const std::vector<ZTContainer>& values);
  ZTResult setContainerArray(const char16_t* name, const std::list<ZTContainer>& values);
  ZTResult getContainerArray(const char16_t* name, std::vector<ZTContainer>& values) const;
  ZTResult getContainerArray(const char16_t* name, std::list<ZTContainer>& values) const;

  // Bare XML text (no document wrapper); the archive's code.
  int32_t toXML(ZTString& text) const;
  // Replaces all members by those parsed from the text; the archive's result.
  ZTResult fromXML(const ZTString& text);
  // `length` units (negative: up to the terminating zero).
  ZTResult fromXML(const char16_t* text, int32_t length);
  // The archive stream form at the start of the block; an empty pointer gets a new block.
  int32_t writeToMemBlock(std::shared_ptr<ZTMemBlock>& block) const;
  ZTResult readFromMemBlock(const std::shared_ptr<ZTMemBlock>& block);

  ZTAllocator* allocator() const { return allocator_; }
  ZTMemberMap& members() { return members_; }
  const ZTMemberMap& members() const { return members_; }

 private:
  void releaseMembers();
  void assign(const ZTContainer& other);
  // Stores `value` (already made, may be null for a failed allocation) under `name`.
  ZTResult store(const char16_t* name, ISerializable* value);
  // The value of that name if it is of class `type`, else the failure to answer.
  ZTResult lookup(const char16_t* name, ZTTypeInfo type, const ISerializable*& value) const;

  ZTAllocator* allocator_;
  bool ownsAllocator_;
  ZTMemberMap members_;
};
