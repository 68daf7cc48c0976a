/*
 * Gives serializable objects their default behaviour and provides the helpers that place, free and
 * order them. An object has to be allocated and freed with the same allocator, where null stands
 * for the global heap. The comparison helpers return exactly -1, 0 or 1, and the collections rely
 * on that.
 */
#include "runtime/containers/ZTContainerValues.h"

#include <cstring>
#include <new>
#include <string_view>

#include "runtime/core/ZTAllocator.h"
#include "runtime/containers/ZTArchive.h"

// ---- ISerializable -----------------------------------------------------------------------------

ISerializable::~ISerializable() = default;
void ISerializable::serialize(ZTArchive&, int32_t) {}
const char* ISerializable::typeName() const { return nullptr; }
ZTTypeInfo ISerializable::typeInfo() const { return staticTypeInfo(); }
ISerializable* ISerializable::clone(ZTAllocator*) const { return nullptr; }
int32_t ISerializable::compare(const ISerializable&) const { return 0; }
ZTTypeInfo ISerializable::staticTypeInfo() {
  // Only the address of the tag is used: it is the identity that typeInfo() hands out.
  static const char tag = 0;
  return &tag;
}

ZTArchive::~ZTArchive() = default;

namespace zt {

void* allocObject(ZTAllocator* allocator, size_t bytes) {
  // Checked before the cast, which would otherwise cut a larger size down to a small one.
  if (bytes > 0xFFFFFFF0u) return nullptr;
  return allocator ? allocator->allocate(static_cast<uint32_t>(bytes)) : ::operator new(bytes, std::nothrow);
}

void freeObject(ZTAllocator* allocator, void* p) {
  if (!p) return;
  if (allocator)
    allocator->free(p);
  else
    ::operator delete(p);
}

void destroyObject(ZTAllocator* allocator, ISerializable* object) {
  if (!object) return;
  // The destructor is virtual, so the derived part goes too. The memory is then freed at the same
  // address, so ISerializable must sit at the start of the object.
  object->~ISerializable();
  freeObject(allocator, object);
}

int32_t compareTypeNames(const char* a, const char* b) {
  const int c = std::strcmp(a ? a : "", b ? b : "");
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace zt

// ---- archive element types ---------------------------------------------------------------------

ZTArchiveString& ZTArchiveString::operator=(const ZTArchiveString& other) {
  if (this != &other) text = other.text;
  return *this;
}

ZTArchiveMemBlock& ZTArchiveMemBlock::operator=(const ZTArchiveMemBlock& other) {
  ZTMemBlock::operator=(other);
  return *this;
}

ZTArchiveResult& ZTArchiveResult::operator=(const ZTArchiveResult& other) {
  result = other.result;
  return *this;
}

ZTArchiveContainer& ZTArchiveContainer::operator=(const ZTArchiveContainer& other) {
  ZTContainer::operator=(other);
  return *this;
}

namespace container::value {

// Compares by code unit over the full length, so "ab" sorts before "abc".
int32_t compareTexts(const ZTString& a, const ZTString& b) {
  const std::u16string_view x(a.c_str() ? a.c_str() : u"", static_cast<size_t>(a.length()));
  const std::u16string_view y(b.c_str() ? b.c_str() : u"", static_cast<size_t>(b.length()));
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t compareBlocks(const ZTMemBlock& a, const ZTMemBlock& b) {
  // Size decides first: one byte FF sorts before two bytes 00 00.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (a.size() == 0) return 0;
  const int c = std::memcmp(a.data(), b.data(), a.size());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace container::value
