#include "runtime/containers/ZTContainer.h"

#include <algorithm>
#include <new>

#include "runtime/core/ZTAllocator.h"
#include "runtime/containers/ZTArchive.h"
#include "runtime/containers/ZTContainerPool.h"
#include "runtime/containers/ZTContainerValues.h"
#include "runtime/core/ZTLog.h"
#include "runtime/containers/ZTXMLArchive.h"

using namespace container::value;

namespace {

std::u16string_view viewOf(const ZTString& s) {
  return std::u16string_view(s.c_str(), static_cast<size_t>(s.length()));
}
std::u16string_view viewOf(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Names are zero-terminated texts: a counted name from a parser ends at its first zero unit, as
// its stored copy does, so two such names can never become one key twice.
std::u16string_view asName(std::u16string_view name) {
  const size_t zero = name.find(u'\0');
  return zero == std::u16string_view::npos ? name : name.substr(0, zero);
}

}  // namespace

// ---- member map --------------------------------------------------------------------------------

const ZTMemberMap::Entry* ZTMemberMap::find(std::u16string_view name) const {
  const auto it = entries_.find(asName(name));
  return it == entries_.end() ? nullptr : &*it;
}

bool ZTMemberMap::insert(std::u16string_view name, ISerializable* value, bool* exists) {
  name = asName(name);
  const auto hint = entries_.lower_bound(name);
  const bool present = hint != entries_.end() && NameLess::view(*hint) == name;
  if (exists) *exists = present;
  if (present) return false;
  ZTString copy(allocator_);
  if (copy.assign(name.data(), static_cast<int32_t>(name.size())).isError() && !name.empty()) return false;
  try {
    entries_.emplace_hint(hint, Entry{std::move(copy), value});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ZTMemberMap::erase(const Entry* entry) {
  const auto it = entries_.find(NameLess::view(*entry));
  zt::destroyObject(allocator_, it->value);
  entries_.erase(it);
}

void ZTMemberMap::clear() {
  for (const auto& e : entries_) zt::destroyObject(allocator_, e.value);
  entries_.clear();
}

// ---- construction ------------------------------------------------------------------------------

namespace {
ZTAllocator* newPool() { return new (std::nothrow) ZTContainerPool(); }
}  // namespace

ZTContainer::ZTContainer() : allocator_(newPool()), ownsAllocator_(allocator_ != nullptr), members_(allocator_) {}

ZTContainer::ZTContainer(ZTAllocator* allocator) : allocator_(allocator), ownsAllocator_(false), members_(allocator) {}

ZTContainer::ZTContainer(const ZTContainer& other) : ZTContainer() { assign(other); }

ZTContainer::ZTContainer(const ZTContainer& other, ZTAllocator* allocator) : ZTContainer(allocator) { assign(other); }

ZTContainer::~ZTContainer() {
  releaseMembers();
  if (ownsAllocator_) delete allocator_;
}

ZTContainer& ZTContainer::operator=(const ZTContainer& other) {
  if (this != &other) assign(other);
  return *this;
}

void ZTContainer::releaseMembers() {
  if (allocator_ && ownsAllocator_) allocator_->beginRelease();
  // Values are destroyed one by one (secure strings must be wiped) and their memory returned.
  members_.clear();
}

int32_t ZTContainer::clear() {
  releaseMembers();
  if (ownsAllocator_) allocator_->reset();
  return ZTError::eNoError;
}

void ZTContainer::assign(const ZTContainer& other) {
  // A source in the same allocator may be nested inside this container; clear() would destroy
  // it mid-copy, so it is staged on the heap first.
  if (allocator_ && other.allocator_ == allocator_) {
    const ZTContainer staged(other, nullptr);
    assign(staged);
    return;
  }
  clear();
  for (const auto& e : other.members_) {
    ISerializable* copy = e.value->clone(allocator_);
    if (!copy || !members_.insert(viewOf(e.name), copy)) {
      zt::destroyObject(allocator_, copy);
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Container copy: member \"%s\" dropped for lack of memory",
            e.name.c_str());
    }
  }
}

// ---- ISerializable -----------------------------------------------------------------------------

void ZTContainer::serialize(ZTArchive& archive, int32_t) { archive.serialize(members_); }

const char* ZTContainer::typeName() const { return "class ZTContainer"; }

ZTTypeInfo ZTContainer::staticTypeInfo() {
  static const char tag = 0;
  return &tag;
}

ZTTypeInfo ZTContainer::typeInfo() const { return staticTypeInfo(); }

ISerializable* ZTContainer::clone(ZTAllocator* allocator) const {
  if (allocator) return zt::makeObject<ZTContainer>(allocator, *this, allocator);
  return new (std::nothrow) ZTContainer(*this);
}

int32_t ZTContainer::compare(const ISerializable& other) const {
  if (other.typeInfo() != staticTypeInfo()) return zt::compareTypeNames(typeName(), other.typeName());
  if (&other == this) return 0;
  const auto& o = static_cast<const ZTContainer&>(other);
  if (members_.size() != o.members_.size()) return members_.size() < o.members_.size() ? -1 : 1;
  for (auto i = members_.begin(), j = o.members_.begin(); i != members_.end(); ++i, ++j) {
    const auto& a = *i;
    const auto& b = *j;
    const int c = viewOf(a.name).compare(viewOf(b.name));
    if (c != 0) return c < 0 ? -1 : 1;
    const int32_t v = a.value->compare(*b.value);
    if (v != 0) return v;
  }
  return 0;
}

// ---- members -----------------------------------------------------------------------------------

ZTResultCode ZTContainer::isMember(const char16_t* name) const {
  return members_.find(viewOf(name)) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult ZTContainer::removeMember(const char16_t* name) {
  const ZTMemberMap::Entry* e = members_.find(viewOf(name));
  if (!e) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  members_.erase(e);
  return ZTError::eNoError;
}

int32_t ZTContainer::getMemberNames(std::vector<ZTString>& names) const {
  for (const auto& e : members_) names.push_back(e.name);
  return ZTError::eNoError;
}

ZTResult ZTContainer::store(const char16_t* name, ISerializable* value) {
  if (!value) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const std::u16string_view key = viewOf(name);
  if (const ZTMemberMap::Entry* e = members_.find(key)) {
    zt::destroyObject(allocator_, e->value);
    e->value = value;
    return ZTError::eNoError;
  }
  if (!members_.insert(key, value)) {
    zt::destroyObject(allocator_, value);
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult ZTContainer::lookup(const char16_t* name, ZTTypeInfo type, const ISerializable*& value) const {
  const ZTMemberMap::Entry* e = members_.find(viewOf(name));
  if (!e) return ztResultAt(ZTResult(ZTError::eNotFound, u"Member \"%s\" not found", name), ZT_HERE);
  if (e->value->typeInfo() != type)
    return ztResultAt(ZTResult(ZTError::eInvalidType, u"Member \"%s\" expected type <%S>", name, e->value->typeName()),
                      ZT_HERE);
  value = e->value;
  return ZTError::eNoError;
}

#define ZT_LOOKUP(V, name, var)                                  \
  const ISerializable* found_ = nullptr;                          \
  ZTResult r_ = lookup(name, V::staticTypeInfo(), found_);        \
  if (r_.isError()) return r_;                                    \
  const V& var = static_cast<const V&>(*found_)

ZTResult ZTContainer::setInt32(const char16_t* name, int32_t value) {
  return store(name, zt::makeObject<CInt32Value>(allocator_, value));
}
ZTResult ZTContainer::getInt32(const char16_t* name, int32_t& value) const {
  ZT_LOOKUP(CInt32Value, name, v);
  value = v.value;
  return ZTError::eNoError;
}
ZTResult ZTContainer::setInt64(const char16_t* name, int64_t value) {
  return store(name, zt::makeObject<CInt64Value>(allocator_, value));
}
ZTResult ZTContainer::getInt64(const char16_t* name, int64_t& value) const {
  ZT_LOOKUP(CInt64Value, name, v);
  value = v.value;
  return ZTError::eNoError;
}
ZTResult ZTContainer::setBool(const char16_t* name, bool value) {
  return store(name, zt::makeObject<CBooleanValue>(allocator_, value));
}
ZTResult ZTContainer::getBool(const char16_t* name, bool& value) const {
  ZT_LOOKUP(CBooleanValue, name, v);
  value = v.value;
  return ZTError::eNoError;
}
ZTResult ZTContainer::setString(const char16_t* name, const ZTString& value) {
  return store(name, zt::makeObject<CStringValue>(allocator_, value, allocator_));
}
ZTResult ZTContainer::setString(const char16_t* name, const char16_t* value) {
  // A null text is stored as the empty string, but the failed copy is worth a line in the log.
  ZTString text;
  if (!value) ztLogIfError(ZTLogLevel::eError, text.assign(value), ZT_HERE);
  else text = ZTString(value);
  return setString(name, text);
}
ZTResult ZTContainer::getString(const char16_t* name, ZTString& value) const {
  ZT_LOOKUP(CStringValue, name, v);
  value = v.value.payload();
  return ZTError::eNoError;
}
ZTResult ZTContainer::setResult(const char16_t* name, const ZTResult& value) {
  return store(name, zt::makeObject<CResultValue>(allocator_, value, allocator_));
}
ZTResult ZTContainer::getResult(const char16_t* name, ZTResult& value) const {
  ZT_LOOKUP(CResultValue, name, v);
  value = v.value.payload();
  return ZTError::eNoError;
}
ZTResult ZTContainer::setMemBlock(const char16_t* name, const ZTMemBlock& value) {
  return store(name, zt::makeObject<CBinaryValue>(allocator_, value, allocator_));
}
ZTResult ZTContainer::getMemBlock(const char16_t* name, ZTMemBlock& value) const {
  ZT_LOOKUP(CBinaryValue, name, v);
  value = v.value.payload();
  return ZTError::eNoError;
}
ZTResult ZTContainer::setContainer(const char16_t* name, const ZTContainer& value) {
  return store(name, zt::makeObject<CContainerValue>(allocator_, value, allocator_));
}
ZTResult ZTContainer::getContainer(const char16_t* name, ZTContainer& value) const {
  ZT_LOOKUP(CContainerValue, name, v);
  if (&value == &v.value.payload()) return ZTError::eNoError;
  value = v.value.payload();
  return ZTError::eNoError;
}

// ---- arrays and sets ---------------------------------------------------------------------------

namespace {

// A collection of class C filled from the caller's items; null when memory runs out.
template <class C, class Range, class Add>
C* makeCollection(ZTAllocator* allocator, const Range& items, Add add) {
  C* c = C::create(allocator);
  if (!c) return nullptr;
  bool ok = c->elements.reserve(static_cast<uint32_t>(items.size()));
  for (auto it = items.begin(); ok && it != items.end(); ++it) ok = add(c->elements, *it);
  if (!ok) {
    zt::destroyObject(allocator, c);
    return nullptr;
  }
  return c;
}

template <class Seq, class T>
bool pushNumber(Seq& s, const T& v) {
  return s.push(v);
}

}  // namespace

ZTResult ZTContainer::setInt32Array(const char16_t* name, const std::vector<int32_t>& values) {
  return store(name, makeCollection<CArray<int32_t>>(allocator_, values, pushNumber<Sequence<int32_t>, int32_t>));
}
ZTResult ZTContainer::getInt32Array(const char16_t* name, std::vector<int32_t>& values) const {
  ZT_LOOKUP(CArray<int32_t>, name, v);
  values.clear();
  for (uint32_t i = 0; i < v.elements.size(); ++i) values.push_back(v.elements.get(i));
  return ZTError::eNoError;
}
ZTResult ZTContainer::setBoolArray(const char16_t* name, const std::vector<bool>& values) {
  return store(name, makeCollection<CArray<bool>>(allocator_, values, [](Sequence<bool>& s, bool b) { return s.push(b); }));
}
ZTResult ZTContainer::getBoolArray(const char16_t* name, std::vector<bool>& values) const {
  ZT_LOOKUP(CArray<bool>, name, v);
  values.clear();
  for (uint32_t i = 0; i < v.elements.size(); ++i) values.push_back(v.elements.get(i));
  return ZTError::eNoError;
}
ZTResult ZTContainer::setStringArray(const char16_t* name, const std::vector<ZTString>& values) {
  ZTAllocator* a = allocator_;
  return store(name, makeCollection<CArray<ZTArchiveString>>(a, values, [a](ObjectSequence<ZTArchiveString>& s,
                                                                             const ZTString& text) {
                 return s.push(ZTArchiveString(&text, a));
               }));
}
ZTResult ZTContainer::getStringArray(const char16_t* name, std::vector<ZTString>& values) const {
  ZT_LOOKUP(CArray<ZTArchiveString>, name, v);
  values.clear();
  for (uint32_t i = 0; i < v.elements.size(); ++i) values.push_back(v.elements.get(i).payload());
  return ZTError::eNoError;
}
ZTResult ZTContainer::setInt32Set(const char16_t* name, const std::set<int32_t>& values) {
  return store(name, makeCollection<CSet<int32_t>>(allocator_, values, pushNumber<Sequence<int32_t>, int32_t>));
}
ZTResult ZTContainer::getInt32Set(const char16_t* name, std::set<int32_t>& values) const {
  ZT_LOOKUP(CSet<int32_t>, name, v);
  values.clear();
  for (uint32_t i = 0; i < v.elements.size(); ++i) values.insert(v.elements.get(i));
  return ZTError::eNoError;
}

namespace {
template <class Range>
CArray<ZTArchiveContainer>* containerArray(ZTAllocator* a, const Range& values) {
  return makeCollection<CArray<ZTArchiveContainer>>(
      a, values, [a](ObjectSequence<ZTArchiveContainer>& s, const ZTContainer& c) {
        return s.push(ZTArchiveContainer(&c, a));
      });
}
}  // namespace

ZTResult ZTContainer::setContainerArray(const char16_t* name, const std::vector<ZTContainer>& values) {
  return store(name, containerArray(allocator_, values));
}
ZTResult ZTContainer::setContainerArray(const char16_t* name, const std::list<ZTContainer>& values) {
  return store(name, containerArray(allocator_, values));
}
ZTResult ZTContainer::getContainerArray(const char16_t* name, std::vector<ZTContainer>& values) const {
  ZT_LOOKUP(CArray<ZTArchiveContainer>, name, v);
  values.clear();
  values.reserve(v.elements.size());
  for (uint32_t i = 0; i < v.elements.size(); ++i) values.emplace_back(v.elements.get(i).payload());
  return ZTError::eNoError;
}
ZTResult ZTContainer::getContainerArray(const char16_t* name, std::list<ZTContainer>& values) const {
  ZT_LOOKUP(CArray<ZTArchiveContainer>, name, v);
  values.clear();
  for (uint32_t i = 0; i < v.elements.size(); ++i) values.emplace_back(v.elements.get(i).payload());
  return ZTError::eNoError;
}

#undef ZT_LOOKUP

// ---- XML and stream form -----------------------------------------------------------------------

int32_t ZTContainer::toXML(ZTString& text) const {
  ZTXMLArchive archive(nullptr);
  return archive.writeToString(const_cast<ZTContainer&>(*this), text);
}

ZTResult ZTContainer::fromXML(const ZTString& text) {
  ZTXMLArchive archive(nullptr);
  return archive.readFromString(text, *this);
}

ZTResult ZTContainer::fromXML(const char16_t* text, int32_t length) {
  ZTXMLArchive archive(nullptr);
  return archive.readFromChars(text, length, *this);
}

int32_t ZTContainer::writeToMemBlock(std::shared_ptr<ZTMemBlock>& block) const {
  ZTXMLArchive archive(nullptr);
  return archive.writeToMemBlock(const_cast<ZTContainer&>(*this), block);
}

ZTResult ZTContainer::readFromMemBlock(const std::shared_ptr<ZTMemBlock>& block) {
  ZTXMLArchive archive(nullptr);
  return archive.readFromMemBlock(block, *this);
}
