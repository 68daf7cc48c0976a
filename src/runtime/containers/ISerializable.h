// ISerializable: what every container value and the container itself implement, so that a
// container can copy, compare, name and serialise its members without knowing their classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

class ZTAllocator;
class ZTArchive;

// Run-time identity of a class: the address of one static tag per class.
using ZTTypeInfo = const void*;

class ISerializable {
 public:
  virtual ~ISerializable();
  // Hands the payload to the archive, which writes or fills it by its mode. Callers pass 0.
  virtual void serialize(ZTArchive& archive, int32_t version);
  virtual const char* typeName() const;
  virtual ZTTypeInfo typeInfo() const;
  // A deep copy allocated through the allocator (the heap when null), or null.
  virtual ISerializable* clone(ZTAllocator* allocator) const;
  // -1, 0 or 1.
  virtual int32_t compare(const ISerializable& other) const;

  static ZTTypeInfo staticTypeInfo();
};

namespace zt {
// Raw memory for one object from the allocator, or from the heap when it is null.
void* allocObject(ZTAllocator* allocator, size_t bytes);
void freeObject(ZTAllocator* allocator, void* p);
// Destroys an object made in memory from allocObject() and gives the memory back.
void destroyObject(ZTAllocator* allocator, ISerializable* object);

// Constructs T in memory from the allocator; null when there is none.
template <class T, class... Args>
T* makeObject(ZTAllocator* allocator, Args&&... args) {
  void* p = allocObject(allocator, sizeof(T));
  return p ? new (p) T(static_cast<Args&&>(args)...) : nullptr;
}

// strcmp of two type names as -1, 0 or 1.
int32_t compareTypeNames(const char* a, const char* b);
}  // namespace zt
