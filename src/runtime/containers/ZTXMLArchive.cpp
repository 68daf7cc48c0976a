/*
 * Writes objects as XML and reads them back: the archive calls an object's serialize(), and the
 * object calls the archive for each part. Output collects in a chain of chunks, which is joined
 * into a string or converted to UTF-8 behind a length. Reading takes one token at a time from the
 * caller's text, and inside a struct the opening tag of a value selects the class to create. All
 * steps share result_; write operations clear it when they start and expect() clears it on
 * success, so it has to be checked after each nested call.
 */
#include "runtime/containers/ZTXMLArchive.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

#include "pal/text/PalText.h"
#include "runtime/core/ZTAllocator.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/containers/ZTContainerValues.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTUtf8.h"

using namespace container::value;

namespace {

#define ZT_XML_FILE u"Shared\\Code\\Common\\ZTXMLArchive"

// Counted in UTF-16 units, while kChunkBytes is in bytes and includes the Chunk header. In
// writeToString() the first chunk lies in the caller's string, and only longer output needs the
// others.
constexpr uint32_t kFirstChunkUnits = 4000;
constexpr uint32_t kChunkBytes = 4000;
constexpr const char16_t kDeclaration[] = u"<?xml version=\"1.0\"?>";
// The whole declaration has 21 units; next() has already passed the "<" when it compares the other
// 20.
constexpr uint32_t kDeclarationTail = 20;  // the declaration after its "<"

struct Tag {
  const char16_t* text;  // after "<" or "</", with its ">"
  int32_t kind;          // -1: skipped
};

// Each text ends in ">", so no entry can be the start of another and their order does not matter.
// It also means that a tag with attributes or inner spaces matches nothing.
constexpr Tag kOpening[] = {
    {u"array>", ZTXMLArchive::kArray},       {u"apiVersion>", ZTXMLArchive::kApiVersion},
    {u"boolean>", ZTXMLArchive::kBoolean},   {u"base64>", ZTXMLArchive::kBase64},
    {u"data>", ZTXMLArchive::kData},         {u"double>", ZTXMLArchive::kDouble},
    {u"int>", ZTXMLArchive::kInt},           {u"key>", ZTXMLArchive::kKey},
    {u"long>", ZTXMLArchive::kLong},         {u"member>", ZTXMLArchive::kMember},
    {u"name>", -1},                          {u"set>", ZTXMLArchive::kSet},
    {u"string>", ZTXMLArchive::kString},     {u"struct>", ZTXMLArchive::kStruct},
    {u"type>", ZTXMLArchive::kType},         {u"value>", ZTXMLArchive::kValue},
    {u"ztresult>", ZTXMLArchive::kZtResult}, {u"ztxml>", -1},
};

// Only the ends of arrays, sets, structs and members become tokens. A member named a that holds
// the int 5 therefore arrives as kMember, text "a", kValue, kInt, text "5", kMemberEnd.
constexpr Tag kClosing[] = {
    {u"array>", ZTXMLArchive::kArrayEnd}, {u"apiVersion>", -1}, {u"base64>", -1}, {u"boolean>", -1},
    {u"data>", -1},   {u"double>", -1},   {u"int>", -1},        {u"key>", -1},    {u"long>", -1},
    {u"member>", ZTXMLArchive::kMemberEnd}, {u"name>", -1},     {u"set>", ZTXMLArchive::kSetEnd},
    {u"string>", -1}, {u"struct>", ZTXMLArchive::kStructEnd},   {u"type>", -1},   {u"value>", -1},
    {u"ztresult>", -1}, {u"ztxml>", -1},
};

// Type names in <type> and their numbers.
constexpr const char16_t* kTypeNames[] = {u"struct", u"int", u"long", u"boolean", u"double", u"string", u"base64",
                                          u"ztresult"};

// Candidates per first letter, in the order they are tried.
int32_t classifyType(const char16_t* text, int32_t length) {
  // The numbers are positions in kTypeNames.
  static constexpr int32_t kB[] = {6, 3}, kD[] = {4}, kZ[] = {7}, kI[] = {1}, kL[] = {2}, kS[] = {5, 0};
  const int32_t* candidates = nullptr;
  int32_t n = 0;
  switch (length > 0 ? text[0] : 0) {
    case u'b': candidates = kB, n = 2; break;
    case u'd': candidates = kD, n = 1; break;
    case u'z': candidates = kZ, n = 1; break;
    case u'i': candidates = kI, n = 1; break;
    case u'l': candidates = kL, n = 1; break;
    case u's': candidates = kS, n = 2; break;
    default: return -1;
  }
  const std::u16string_view t(text, static_cast<size_t>(length));
  // The text may be just the beginning of a name, and the first candidate that fits wins: "s" and
  // "str" give string (5), "stru" gives struct (0).
  for (int32_t i = 0; i < n; ++i) {
    const std::u16string_view name(kTypeNames[candidates[i]]);
    if (t.size() <= name.size() && name.substr(0, t.size()) == t) return candidates[i];
  }
  return -1;
}

// The value-creation table: arrays by type number, sets by 8 + type number, scalars by tag kind.
using Factory = ISerializable* (*)(ZTAllocator*);
template <class V>
ISerializable* make(ZTAllocator* a) {
  return V::create(a);
}
// The order is fixed by the numbers used as index: 0 to 7 follow kTypeNames for arrays, 8 to 15
// repeat them for sets, and the last eight are the single values by tag kind. Moving an entry
// would make the reader create the wrong class.
constexpr Factory kFactories[24] = {
    make<CArray<ZTArchiveContainer>>, make<CArray<int32_t>>, make<CArray<int64_t>>,
    make<CArray<bool>>,               make<CArray<double>>,  make<CArray<ZTArchiveString>>,
    make<CArray<ZTArchiveMemBlock>>,  make<CArray<ZTArchiveResult>>,
    make<CSet<ZTArchiveContainer>>,   make<CSet<int32_t>>,   make<CSet<int64_t>>,
    make<CSet<bool>>,                 make<CSet<double>>,    make<CSet<ZTArchiveString>>,
    make<CSet<ZTArchiveMemBlock>>,    make<CSet<ZTArchiveResult>>,
    make<CInt32Value>,                make<CBooleanValue>,   make<CInt64Value>,
    make<CStringValue>,               make<CDoubleValue>,    make<CResultValue>,
    make<CBinaryValue>,               make<CContainerValue>,
};

// Optional "+", optional "-", at least one character, leading zeros, decimal digits; wraps.
template <class U>
bool parseInteger(const char16_t* text, int32_t length, U& value) {
  int32_t i = 0;
  if (i < length && text[i] == u'+') ++i;
  bool negative = false;
  if (i < length && text[i] == u'-') negative = true, ++i;
  // A sign alone is refused, while zeros alone are accepted: they are skipped and leave v at 0.
  if (i >= length) return false;
  while (i < length && text[i] == u'0') ++i;
  U v = 0;
  for (; i < length; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = static_cast<U>(v * 10u + static_cast<U>(text[i] - u'0'));
  }
  // Negating in the unsigned type keeps the lowest value: "-2147483648" gives v = 2147483648, 0 -
  // v is the same number, and the caller's cast makes it INT32_MIN. The result is stored only
  // here, so a refused text leaves it alone.
  value = negative ? static_cast<U>(0u - v) : v;
  return true;
}

bool parseDouble(const char16_t* text, int32_t length, double& value) {
  // Leaves room in the copy for the closing zero. A finite number from write(double&) has at most
  // 24 units, well below this limit.
  if (length > 50) return false;
  char copy[52];
  // A unit outside ASCII becomes a byte that is no part of a number. Cut to eight bits, U+0131
  // would pass as the digit 1.
  for (int32_t i = 0; i < length; ++i) copy[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '\x01';
  copy[length] = 0;
  return pal::parseCDouble(copy, value) != 0;
}

// Quotes are allowed, because a name stands between tags and not in an attribute.
bool badNameUnit(char16_t c) { return c < 0x20 || c == 0x7F || c == u'<' || c == u'>' || c == u'&'; }

}  // namespace

ZTXMLArchive::ZTXMLArchive(ZTAllocator* allocator) : allocator_(allocator), result_(ZTError::eNoError) {}

ZTXMLArchive::~ZTXMLArchive() { freeChunks(); }

// ---- output buffer -----------------------------------------------------------------------------

void ZTXMLArchive::freeChunks() {
  // Starts behind first_, which is a member and not an allocation; its text, if set, belongs to
  // the string in writeToString().
  Chunk* c = first_.next;
  while (c) {
    Chunk* next = c->next;
    zt::freeObject(allocator_, c);
    c = next;
  }
  // With no room left, the next put() has to add a chunk, which is how the block and stream forms
  // begin.
  first_ = Chunk();
  current_ = &first_;
  write_ = nullptr;
  room_ = 0;
}

void ZTXMLArchive::resetOutput() { freeChunks(); }

void ZTXMLArchive::closeChunk() {
  if (!current_->text) return;
  // The count follows from the room left over, so it is right only after this call. The zero goes
  // into the unit that capacity leaves out, and writeStreamAt() relies on it to find the end.
  current_->count = current_->capacity - room_;
  current_->text[current_->count] = 0;
}

bool ZTXMLArchive::newChunk() {
  // Allocated before the current chunk is touched, so a failure changes nothing but result_.
  void* memory = allocator_ ? allocator_->allocate(kChunkBytes) : ::operator new(kChunkBytes, std::nothrow);
  if (!memory) {
    result_ = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    return false;
  }
  closeChunk();
  auto* c = new (memory) Chunk();
  c->text = reinterpret_cast<char16_t*>(static_cast<unsigned char*>(memory) + sizeof(Chunk));
  // Header and text share one allocation; one unit is held back for the zero that closeChunk()
  // writes.
  c->capacity = static_cast<uint32_t>((kChunkBytes - sizeof(Chunk)) / sizeof(char16_t)) - 1;
  c->prev = current_;
  current_->next = c;
  current_ = c;
  write_ = c->text;
  room_ = c->capacity;
  return true;
}

// Fills the current chunk to its last unit and carries on in a new one. A count of 0 succeeds
// without adding a chunk.
bool ZTXMLArchive::put(const char16_t* text, uint32_t count) {
  while (count) {
    if (room_ == 0 && !newChunk()) return false;
    const uint32_t n = count < room_ ? count : room_;
    std::memcpy(write_, text, n * sizeof(char16_t));
    write_ += n, room_ -= n, text += n, count -= n;
  }
  return true;
}

bool ZTXMLArchive::put(const char16_t* text) { return put(text, ztWideLength(text)); }

bool ZTXMLArchive::putNumber(const char16_t* format, ...) {
  // Long enough for the formats used here: a double such as -1.7976931348623157e+308 takes 24
  // units.
  char16_t buffer[40];
  va_list args;
  va_start(args, format);
  const ZTFormatOutcome o = ztVFormat(buffer, 40, format, args);
  va_end(args);
  if (o.status != ZTFormatStatus::eOk) {
    result_ = ztErrorAt(ZTError::eBadFormat, ZT_HERE);
    return false;
  }
  return put(buffer, o.length);
}

bool ZTXMLArchive::putEscaped(const ZTString& text) {
  const char16_t* p = text.c_str();
  // Up to the first zero unit: the stream form counts and converts zero-terminated chunks.
  const std::u16string_view all(p, static_cast<size_t>(text.length()));
  // find() gives npos when there is no zero, and min() then leaves the full length.
  const uint32_t n = static_cast<uint32_t>(std::min(all.size(), all.find(u'\0')));
  // Marks the start of the units not yet written, so ordinary text goes out in one piece. The text
  // a<b takes three steps: "a", the entity for "<", and "b".
  uint32_t run = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const char16_t* entity = nullptr;
    switch (p[i]) {
      case u'\t': entity = u"&#9;"; break;
      case u'\n': entity = u"&#10;"; break;
      case u'\r': entity = u"&#13;"; break;
      case u'"': entity = u"&quot;"; break;
      case u'&': entity = u"&amp;"; break;
      case u'\'': entity = u"&apos;"; break;
      case u'<': entity = u"&lt;"; break;
      case u'>': entity = u"&gt;"; break;
      // Continues the for loop, so the unit stays in the current run.
      default: continue;
    }
    if (!put(p + run, i - run) || !put(entity)) return false;
    run = i + 1;
  }
  return put(p + run, n - run);
}

// Names are written as they are; one that would break the document is refused instead.
bool ZTXMLArchive::putName(const ZTString& name) {
  const char16_t* p = name.c_str();
  // An empty name would leave nothing between its tags, and the reader demands a text token there.
  bool bad = name.length() == 0;
  for (int32_t i = 0; !bad && i < name.length(); ++i) bad = badNameUnit(p[i]);
  if (bad) {
    result_ = ztResultAt(ZTResult(ZTError::eBadParameter, u"Member name \"%s\" cannot be written", p), ZT_HERE);
    return false;
  }
  return put(p, static_cast<uint32_t>(name.length()));
}

// ---- writing -----------------------------------------------------------------------------------

int32_t ZTXMLArchive::writeDocument(ISerializable& object) {
  // 0 stands for writing; startReading() sets 1.
  mode_ = 0;
  result_ = ZTError::eNoError;
  depth_ = 0;
  // Without document_ only the object's own elements are written, with no declaration and no outer
  // ztxml element.
  if (document_ && (!put(kDeclaration) || !put(u"<ztxml>"))) return result_.getCode();
  object.serialize(*this, 0);
  // serialize() returns nothing, so a failure inside the object shows only in result_.
  if (result_.getCode() != ZTError::eNoError) return result_.getCode();
  if (document_ && !put(u"</ztxml>")) return result_.getCode();
  closeChunk();
  return ZTError::eNoError;
}

// The first 4000 units go straight into the caller's string, so a short document needs neither an
// extra chunk nor a second copy.
int32_t ZTXMLArchive::writeToString(ISerializable& object, ZTString& out) {
  resetOutput();
  out.clear();
  char16_t* buffer = out.getWritableBuffer(kFirstChunkUnits + 1);
  // The additional unit is for the closing zero, which kFirstChunkUnits does not count. Too small
  // a capacity is how a failed allocation is noticed.
  if (out.capacity() < static_cast<int32_t>(kFirstChunkUnits + 1)) {
    result_ = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    return ZTError::eNoMemory;
  }
  first_.text = buffer;
  first_.capacity = kFirstChunkUnits;
  write_ = buffer;
  room_ = kFirstChunkUnits;
  const int32_t code = writeDocument(object);
  if (code != ZTError::eNoError) {
    freeChunks();
    out.clear();
    return code;
  }
  uint64_t total = 0;
  for (Chunk* c = &first_; c; c = c->next) total += c->count;
  // Keeps the length and the closing unit added to it within int32_t.
  if (total >= 0x7FFFFFF0u) {
    freeChunks();
    out.clear();
    result_ = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    return ZTError::eNoMemory;
  }
  // Sets the length first, so that growing the string below carries these units over.
  out.releaseBuffer(static_cast<int32_t>(first_.count));
  if (first_.next) {
    // Grow keeping the first chunk's text, then copy the rest behind it.
    const int32_t all = static_cast<int32_t>(total);
    char16_t* grown = out.getWritableBuffer(all + 1);
    if (out.capacity() < all + 1) {
      freeChunks();
      out.clear();
      result_ = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
      return ZTError::eNoMemory;
    }
    // Growing may have moved the string, so first_.text is not used any more. With 5000 units in
    // total, the other chunks bring 1000, copied from position 4000 on.
    uint32_t at = first_.count;
    for (Chunk* c = first_.next; c; c = c->next) {
      std::memcpy(grown + at, c->text, c->count * sizeof(char16_t));
      at += c->count;
    }
    grown[all] = 0;
    out.releaseBuffer(all);
  }
  freeChunks();
  return ZTError::eNoError;
}

ZTResult ZTXMLArchive::writeStreamAt(ZTMemBlock& block, uint32_t offset, uint32_t& written) {
  written = 0;
  // A fragment is followed by a zero byte that counts as part of the text.
  uint64_t n = document_ ? 0 : 1;
  for (Chunk* c = &first_; c; c = c->next)
    if (c->text) n += ztUtf8Length(c->text, false);
  // The 4 bytes of the length field, the offset and the text together must fit a 32-bit size.
  if (n > 0xFFFFFFFFull - 4 - offset) {
    freeChunks();
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  const uint32_t count = static_cast<uint32_t>(n);
  // Remembered so that the growth can be undone if the conversion fails.
  const uint32_t formerSize = block.size();
  const ZTResultCode grown = block.resize(offset + 4 + count);
  if (grown != ZTError::eNoError) {
    freeChunks();
    return ztErrorAt(grown, ZT_HERE);
  }
  uint8_t* out = block.data() + offset;
  // The count covers the text and a fragment's zero, but not its own 4 bytes. A fragment of 100
  // bytes is stored with the count 101 and takes 105 bytes in all.
  ZTMemWriter::byteSwap32(out, &count);
  uint32_t at = 4;
  for (Chunk* c = &first_; c; c = c->next) {
    if (!c->text) continue;
    const uint32_t need = ztUtf8Length(c->text, false);
    const uint32_t done = ztWideToUtf8(reinterpret_cast<char*>(out + at), c->text, need + 1, false);
    // The length pass and the conversion have to agree, since the count is already written in
    // front.
    if (done != need) {
      freeChunks();
      block.resize(formerSize);
      return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
    }
    at += done;
  }
  if (!document_) out[at++] = 0;
  freeChunks();
  written = at;
  return ZTError::eNoError;
}

int32_t ZTXMLArchive::writeToBlock(ISerializable& object, ZTMemBlock& block) {
  // The text is complete in the chunks before the block is touched, so a failing object leaves the
  // former contents alone. On success the block holds only this text, because it is written from 0
  // and the size is set to fit.
  resetOutput();
  const int32_t code = writeDocument(object);
  if (code != ZTError::eNoError) {
    freeChunks();
    return code;
  }
  uint32_t written = 0;
  result_ = writeStreamAt(block, 0, written);
  return result_.getCode();
}

int32_t ZTXMLArchive::writeToMemBlock(ISerializable& object, std::shared_ptr<ZTMemBlock>& block) {
  if (!block) {
    // A block passed in is reused and overwritten; only a missing one is created.
    block.reset(new (std::nothrow) ZTMemBlock());
    if (!block) {
      result_ = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
      return ZTError::eNoMemory;
    }
  }
  return writeToBlock(object, *block);
}

ZTResult ZTXMLArchive::writeToStream(ISerializable& object, ZTMemWriter& writer) {
  if (!writer.block()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  resetOutput();
  const int32_t code = writeDocument(object);
  if (code != ZTError::eNoError) {
    freeChunks();
    return result_;
  }
  // The position counts from writer.base(), while writeStreamAt() wants an offset into the whole
  // block.
  const uint32_t position = writer.position();
  uint32_t written = 0;
  result_ = writeStreamAt(*writer.block(), writer.base() + position, written);
  if (result_.isError()) return result_;
  // Moves past the length field and the text: 105 bytes written at position 10 lead to 115.
  return writer.setPosition(position + written);
}

// ---- write operations --------------------------------------------------------------------------

ZTArchive& ZTXMLArchive::write(int32_t& value) {
  // Clears any earlier result, which is why the loops over members and elements test it after
  // every part.
  result_ = ZTError::eNoError;
  // The chain stops at the first step that fails. Its value can be ignored, because that step has
  // already stored the error in result_.
  put(u"<int>") && putNumber(u"%d", value) && put(u"</int>");
  return *this;
}

ZTArchive& ZTXMLArchive::write(bool& value) {
  result_ = ZTError::eNoError;
  // Written as a number, since read(bool&) parses an integer and takes any nonzero value as true.
  put(u"<boolean>") && put(value ? u"1" : u"0") && put(u"</boolean>");
  return *this;
}

ZTArchive& ZTXMLArchive::write(int64_t& value) {
  result_ = ZTError::eNoError;
  put(u"<long>") && putNumber(u"%I64d", value) && put(u"</long>");
  return *this;
}

ZTArchive& ZTXMLArchive::write(double& value) {
  result_ = ZTError::eNoError;
  // 17 significant digits are enough to get the same double back: 0.1 is written as
  // 0.10000000000000001.
  put(u"<double>") && putNumber(u"%.17g", value) && put(u"</double>");
  return *this;
}

ZTArchive& ZTXMLArchive::write(ZTArchiveString& value) {
  result_ = ZTError::eNoError;
  put(u"<string>") && putEscaped(value.payload()) && put(u"</string>");
  return *this;
}

ZTArchive& ZTXMLArchive::write(ZTArchiveResult& value) {
  result_ = ZTError::eNoError;
  const ZTResult& r = value.payload();
  const ZTString message(r.getMessage());
  // The code is written like an int value and the message like a string value, so the reader can
  // use the same token kinds for them.
  put(u"<ztresult><int>") && putNumber(u"%d", r.getCode()) && put(u"</int><string>") && putEscaped(message) &&
      put(u"</string></ztresult>");
  return *this;
}

ZTArchive& ZTXMLArchive::write(ZTMemBlock& value) {
  static constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  result_ = ZTError::eNoError;
  if (!put(u"<base64>")) return *this;
  const uint8_t* p = value.data();
  const uint32_t n = value.size();
  for (uint32_t i = 0; i < n; i += 3) {
    const uint32_t left = n - i;
    // Bytes missing at the end count as zero, and the digits that would hold nothing else are
    // replaced by "=". The single byte 4D gives the digits 19 and 16, so the group is "TQ==".
    const uint32_t v = (uint32_t{p[i]} << 16) | (left > 1 ? uint32_t{p[i + 1]} << 8 : 0) | (left > 2 ? p[i + 2] : 0);
    const char16_t group[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], left > 1 ? kAlphabet[(v >> 6) & 63] : u'=',
                               left > 2 ? kAlphabet[v & 63] : u'='};
    if (!put(group, 4)) return *this;
  }
  put(u"</base64>");
  return *this;
}

ZTArchive& ZTXMLArchive::write(ISerializable& value) {
  result_ = ZTError::eNoError;
  // The object calls back with its own type, which leads to the matching overload.
  value.serialize(*this, 0);
  return *this;
}

ZTArchive& ZTXMLArchive::write(ZTMemberMap& map) {
  result_ = ZTError::eNoError;
  if (!put(u"<struct>")) return *this;
  for (auto& e : map) {
    if (!put(u"<member><name>") || !putName(e.name) || !put(u"</name><value>")) return *this;
    e.value->serialize(*this, 0);
    // Has to be tested before the next value, whose write would clear the error.
    if (result_.getCode() != ZTError::eNoError) return *this;
    if (!put(u"</value></member>")) return *this;
  }
  put(u"</struct>");
  return *this;
}

namespace {
// The text has to match the kTypeNames entry whose number selects the same class in kFactories:
// int32_t writes "int", which is number 1, and slot 1 makes an array of int32_t.
template <class T>
struct XmlTypeName;
template <> struct XmlTypeName<ZTArchiveContainer> { static constexpr const char16_t* k = u"struct"; };
template <> struct XmlTypeName<int32_t> { static constexpr const char16_t* k = u"int"; };
template <> struct XmlTypeName<int64_t> { static constexpr const char16_t* k = u"long"; };
template <> struct XmlTypeName<bool> { static constexpr const char16_t* k = u"boolean"; };
template <> struct XmlTypeName<double> { static constexpr const char16_t* k = u"double"; };
template <> struct XmlTypeName<ZTArchiveString> { static constexpr const char16_t* k = u"string"; };
template <> struct XmlTypeName<ZTArchiveMemBlock> { static constexpr const char16_t* k = u"base64"; };
template <> struct XmlTypeName<ZTArchiveResult> { static constexpr const char16_t* k = u"ztresult"; };

// One element through the archive: numbers by value, containers as nested objects.
template <class Seq>
void serializeElement(ZTArchive& a, Seq& s, uint32_t i) {
  // A named copy, because serialize() takes a reference and a packed bool has no address.
  auto v = s.get(i);
  a.serialize(v);
}
template <class T>
void serializeElement(ZTArchive& a, ObjectSequence<T>& s, uint32_t i) {
  a.serialize(s.get(i));
}
// The cast selects the ISerializable overload, so the container's own serialize() runs.
template <>
void serializeElement(ZTArchive& a, ObjectSequence<ZTArchiveContainer>& s, uint32_t i) {
  a.serialize(static_cast<ISerializable&>(s.get(i)));
}
template <>
void serializeElement(ZTArchive& a, ObjectSequence<ZTArchiveMemBlock>& s, uint32_t i) {
  a.serialize(static_cast<ZTMemBlock&>(s.get(i)));
}
}  // namespace

template <class C>
ZTArchive& ZTXMLArchive::writeCollection(C& c, bool set) {
  // The type is written ahead of the data, so the reader can choose the class before it meets an
  // element, even when the collection is empty.
  result_ = ZTError::eNoError;
  if (!put(set ? u"<set><type>" : u"<array><type>") || !put(XmlTypeName<typename C::Element>::k) ||
      !put(u"</type><data>"))
    return *this;
  for (uint32_t i = 0; i < c.elements.size(); ++i) {
    if (!put(u"<value>")) return *this;
    serializeElement(*this, c.elements, i);
    if (result_.getCode() != ZTError::eNoError) return *this;
    if (!put(u"</value>")) return *this;
  }
  put(set ? u"</data></set>" : u"</data></array>");
  return *this;
}

// Arrays and sets share one writer and one reader template; the flag only chooses between their
// tags.
#define ZT_XML_COLLECTION_OPS(T)                                                                    \
  ZTArchive& ZTXMLArchive::write(CArray<T>& value) { return writeCollection(value, false); }       \
  ZTArchive& ZTXMLArchive::write(CSet<T>& value) { return writeCollection(value, true); }          \
  ZTArchive& ZTXMLArchive::read(CArray<T>& value) { return readCollection(value, false); }         \
  ZTArchive& ZTXMLArchive::read(CSet<T>& value) { return readCollection(value, true); }
// Defined after the reader below.

// ---- tokenizer ---------------------------------------------------------------------------------

void ZTXMLArchive::startReading(const char16_t* text, uint32_t count) {
  // Tokens point into this text without copying it, so it must stay alive and unchanged until
  // reading is done.
  input_ = text;
  left_ = text ? count : 0;
  redeliver_ = false;
  mode_ = 1;
  depth_ = 0;
  token_ = Token();
  result_ = ZTError::eNoError;
}

bool ZTXMLArchive::next() {
  // Hands out token_ once more, for a caller that has looked one token too far.
  if (redeliver_) {
    redeliver_ = false;
    return true;
  }
  for (;;) {
    if (left_ == 0) {
      // The end is a token and not an error. Further calls give it again, and expect() refuses it
      // where something else is due.
      token_ = Token{kEnd, nullptr, 0};
      return true;
    }
    // Blanks and line breaks between tags count as text too, so an indented struct fails where a
    // member tag is expected.
    if (*input_ != u'<') {
      uint32_t n = 0;
      while (n < left_ && input_[n] != u'<') ++n;
      token_ = Token{kText, input_, static_cast<int32_t>(n)};
      input_ += n, left_ -= n;
      return true;
    }
    ++input_, --left_;
    bool closing = false;
    if (left_ && *input_ == u'/') closing = true, ++input_, --left_;
    if (left_ == 0 || *input_ < u'a' || *input_ > u'z') {
      // The declaration is passed over wherever it stands; any other tag that does not start with
      // a small letter is an error.
      if (!closing && left_ >= kDeclarationTail &&
          std::u16string_view(input_, kDeclarationTail) == std::u16string_view(kDeclaration + 1)) {
        input_ += kDeclarationTail, left_ -= kDeclarationTail;
        continue;
      }
      result_ = ZTError::eBadFormat;
      return false;
    }
    const Tag* match = nullptr;
    const Tag* tags = closing ? kClosing : kOpening;
    const size_t count = closing ? std::size(kClosing) : std::size(kOpening);
    for (size_t i = 0; i < count && !match; ++i) {
      if (tags[i].text[0] != *input_) continue;
      const std::u16string_view t(tags[i].text);
      if (left_ >= t.size() && std::u16string_view(input_, t.size()) == t) match = &tags[i];
    }
    if (!match) {
      result_ = ZTError::eBadFormat;
      return false;
    }
    const uint32_t n = static_cast<uint32_t>(ztWideLength(match->text));
    const char16_t* at = input_;
    input_ += n, left_ -= n;
    // Skipped tags yield nothing, so the loop goes on to the next token.
    if (match->kind < 0) continue;
    token_ = Token{match->kind, at, static_cast<int32_t>(n)};
    return true;
  }
}

bool ZTXMLArchive::fail(int32_t line) {
  // The line comes from the caller, so the error shows which check failed; __LINE__ would be the
  // same for all of them here.
  result_ = ztErrorAt(ZTError::eBadFormat, ZT_XML_FILE, line, __func__);
  return false;
}

// Uses up the token even when it is of the wrong kind, so a failed call cannot be followed by a
// second try with another kind.
bool ZTXMLArchive::expect(int32_t kind, int32_t line) {
  if (!next()) return false;
  if (token_.kind != kind) return fail(line);
  result_ = ZTError::eNoError;
  return true;
}

// An element without content has no text token and fails here; the readers of types that may be
// empty call next() themselves.
bool ZTXMLArchive::readText(int32_t line) { return expect(kText, line); }

bool ZTXMLArchive::unescape(const Token& token, ZTString& out) {
  if (!token.text) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"NULL pointer passed to %s",
          ztMakeLocation(__func__, ZT_XML_FILE, __LINE__).c_str());
    result_ = ZTError::eBadParameter;
    return false;
  }
  out.clear();
  // Decoding never makes the text longer, so the token's length plus the closing zero is enough.
  char16_t* buffer = out.getWritableBuffer(token.length + 1);
  if (!buffer || out.capacity() < token.length + 1) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Allocation failure at %s",
          ztMakeLocation(__func__, ZT_XML_FILE, __LINE__).c_str());
    result_ = ZTError::eNoMemory;
    return false;
  }
  static constexpr struct {
    std::u16string_view entity;
    char16_t unit;
  } kEntities[] = {{u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&lt;", u'<'},
                   {u"&gt;", u'>'},   {u"&#9;", u'\t'}, {u"&#10;", u'\n'},  {u"&#13;", u'\r'}};
  const std::u16string_view in(token.text, static_cast<size_t>(token.length));
  int32_t n = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (c == 0) break;  // the text ends there, as every copy of the string would end it
    if (c == u'&') {
      // An ampersand that starts none of these entities is kept as it is.
      for (const auto& e : kEntities)
        if (in.substr(i, e.entity.size()) == e.entity) {
          c = e.unit;
          // Steps over the entity, less the one unit that the loop adds. The decoded unit is not
          // looked at again, so an escaped ampersand followed by "lt;" stays the text "&lt;" and
          // does not become "<".
          i += e.entity.size() - 1;
          break;
        }
    }
    buffer[n++] = c;
  }
  buffer[n] = 0;
  out.releaseBuffer(n);
  result_ = ZTError::eNoError;
  return true;
}

// ---- read operations ---------------------------------------------------------------------------

ZTArchive& ZTXMLArchive::read(int32_t& value) {
  // The unsigned type lets parseInteger() wrap without undefined overflow. On failure the caller's
  // value keeps its former contents.
  uint32_t v = 0;
  if (expect(kInt, __LINE__) && readText(__LINE__)) {
    if (parseInteger(token_.text, token_.length, v))
      value = static_cast<int32_t>(v);
    else
      fail(__LINE__);
  }
  return *this;
}

ZTArchive& ZTXMLArchive::read(bool& value) {
  uint32_t v = 0;
  if (expect(kBoolean, __LINE__) && readText(__LINE__)) {
    if (parseInteger(token_.text, token_.length, v))
      value = v != 0;
    else
      fail(__LINE__);
  }
  return *this;
}

ZTArchive& ZTXMLArchive::read(int64_t& value) {
  uint64_t v = 0;
  if (expect(kLong, __LINE__) && readText(__LINE__)) {
    if (parseInteger(token_.text, token_.length, v))
      value = static_cast<int64_t>(v);
    else
      fail(__LINE__);
  }
  return *this;
}

ZTArchive& ZTXMLArchive::read(double& value) {
  if (expect(kDouble, __LINE__) && readText(__LINE__) && !parseDouble(token_.text, token_.length, value))
    fail(__LINE__);
  return *this;
}

ZTArchive& ZTXMLArchive::read(ZTArchiveString& value) {
  if (!expect(kString, __LINE__) || !next()) return *this;
  if (token_.kind == kText) {
    unescape(token_, value.text);
  } else {
    value.text.clear();
    // No text means an empty string. The closing tag yields no token, so the one just read already
    // belongs to whoever reads next, for example kMemberEnd for the struct around it.
    redeliver_ = true;
  }
  return *this;
}

ZTArchive& ZTXMLArchive::read(ZTArchiveResult& value) {
  uint32_t code = 0;
  if (!expect(kZtResult, __LINE__) || !expect(kInt, __LINE__) || !readText(__LINE__)) return *this;
  if (!parseInteger(token_.text, token_.length, code)) {
    fail(__LINE__);
    return *this;
  }
  value.result.setCode(static_cast<ZTResultCode>(code));
  if (!expect(kString, __LINE__) || !next()) return *this;
  if (token_.kind == kText) {
    ZTString message(value.allocator);
    // Passed through "%s", so a percent sign in the message is not taken as a format.
    if (unescape(token_, message)) value.result.appendMessage(u"%s", message.c_str());
  } else {
    redeliver_ = true;
  }
  return *this;
}

ZTArchive& ZTXMLArchive::read(ZTMemBlock& value) {
  if (!expect(kBase64, __LINE__) || !next()) return *this;
  if (token_.kind == kText) {
    // decode() reports broken input through its return value, which becomes the result of this
    // read.
    result_ = ZTBase64::decode(value, token_.text, token_.length);
  } else {
    value.resize(0);
    redeliver_ = true;
    result_ = ZTError::eNoError;
  }
  return *this;
}

ZTArchive& ZTXMLArchive::read(ISerializable& value) {
  result_ = ZTError::eNoError;
  value.serialize(*this, 0);
  return *this;
}

ZTArchive& ZTXMLArchive::read(ZTMemberMap& map) {
  if (!expect(kStruct, __LINE__)) return *this;
  map.clear();
  // Nested structs are read by recursion, so this limit bounds the stack they use. It returns
  // before the increment, so there is no depth to give back.
  if (depth_ >= kMaxDepth) {
    fail(__LINE__);
    return *this;
  }
  ++depth_;
  ZTAllocator* a = map.allocator();
  for (;;) {
    if (!next()) break;
    if (token_.kind == kStructEnd) {
      result_ = ZTError::eNoError;
      --depth_;
      return *this;
    }
    if (token_.kind != kMember) {
      fail(__LINE__);
      break;
    }
    if (!readText(__LINE__)) break;
    // Points into the input and not into token_, so it is still valid after the nested reads have
    // replaced the token. The name is taken without unescaping, just as putName() writes it.
    const std::u16string_view name(token_.text, static_cast<size_t>(token_.length));
    if (!expect(kValue, __LINE__) || !next()) break;
    // Kinds up to kStruct can start a value; the test also keeps the index into kFactories in
    // range.
    if (token_.kind > kStruct) {
      fail(__LINE__);
      break;
    }
    ISerializable* value = nullptr;
    if (token_.kind != kArray && token_.kind != kSet) {
      value = kFactories[token_.kind](a);
    } else {
      // The element type stands inside the collection, yet it is needed to create the object. So
      // the reader looks ahead to the type and then returns to this point, and the new object
      // reads itself from its opening tag.
      const char16_t* savedInput = input_;
      const uint32_t savedLeft = left_;
      const Token savedToken = token_;
      if (!expect(kType, __LINE__) || !readText(__LINE__)) break;
      const int32_t type = classifyType(token_.text, token_.length);
      if (type < 0) {
        fail(__LINE__);
        break;
      }
      // A set of int gives 8 + 1 = 9, the slot for a set of int32_t; an array of string gives 0 +
      // 5 = 5.
      value = kFactories[(savedToken.kind == kSet ? 8 : 0) + type](a);
      input_ = savedInput, left_ = savedLeft, token_ = savedToken;
    }
    if (!value) {
      result_ = ztErrorAt(ZTError::eNullPointer, ZT_XML_FILE, __LINE__, __func__);
      break;
    }
    // The opening tag is already used up, but the value's own read starts by expecting it.
    redeliver_ = true;
    result_ = ZTError::eNoError;
    value->serialize(*this, 0);
    if (result_.getCode() != ZTError::eNoError) {
      // The value is not in the map yet, so map.clear() would not release it.
      zt::destroyObject(a, value);
      break;
    }
    // A repeated name is not an error: the new value is dropped and reading goes on. Only a failed
    // insert without a former entry counts as lack of memory.
    bool exists = false;
    if (!map.insert(name, value, &exists)) {
      zt::destroyObject(a, value);
      if (!exists) {
        result_ = ztErrorAt(ZTError::eNoMemory, ZT_XML_FILE, __LINE__, __func__);
        break;
      }
    }
    if (!expect(kMemberEnd, __LINE__)) break;
  }
  // Every break leads here. The members read so far are dropped, so a failed read does not leave
  // the map half filled, and the depth is given back.
  --depth_;
  map.clear();
  // Makes sure that a broken struct does not end with a success code.
  if (result_.getCode() == ZTError::eNoError) result_ = ZTError::eBadFormat;
  return *this;
}

namespace {
// A new element at the end of the sequence, read through the archive.
template <class T>
bool readElement(ZTArchive& a, Sequence<T>& s) {
  T v{};
  a.serialize(v);
  // Returns true although the read failed: the caller looks at the result as well, and false is
  // kept for lack of memory.
  if (a.getResult().getCode() != ZTError::eNoError) return true;
  if (!s.push(v)) {
    a.setResult(ZTError::eNoMemory);
    return false;
  }
  return true;
}
template <class T>
bool readElement(ZTArchive& a, ObjectSequence<T>& s) {
  // The element is read in place at the end of the sequence, which saves a copy. If reading it
  // fails, it stays there until the sequence is cleared or destroyed.
  T* e = s.pushEmpty();
  if (!e) {
    a.setResult(ZTError::eNoMemory);
    return false;
  }
  if constexpr (std::is_same_v<T, ZTArchiveContainer>)
    a.serialize(static_cast<ISerializable&>(*e));
  else if constexpr (std::is_same_v<T, ZTArchiveMemBlock>)
    a.serialize(static_cast<ZTMemBlock&>(*e));
  else
    a.serialize(*e);
  return true;
}
}  // namespace

template <class C>
ZTArchive& ZTXMLArchive::readCollection(C& c, bool set) {
  // The type text is passed over without a comparison, since the collection already has its class.
  // An element of another type fails when its own read expects a different tag.
  if (!expect(set ? kSet : kArray, __LINE__) || !expect(kType, __LINE__) || !readText(__LINE__) ||
      !expect(kData, __LINE__))
    return *this;
  c.elements.clear();
  for (;;) {
    if (!next()) return *this;
    if (token_.kind == (set ? kSetEnd : kArrayEnd)) {
      result_ = ZTError::eNoError;
      return *this;
    }
    // The ends of value and data yield no tokens, so only another value or the end of the
    // collection can follow.
    if (token_.kind != kValue) {
      fail(__LINE__);
      return *this;
    }
    result_ = ZTError::eNoError;
    if (!readElement(*this, c.elements) || result_.getCode() != ZTError::eNoError) {
      if (result_.getCode() == ZTError::eNoError) result_ = ZTError::eNoMemory;
      return *this;
    }
  }
}

// A further element type needs more than a line here: its ElementTraits and XmlTypeName, a name in
// kTypeNames, a candidate in classifyType(), and array and set slots in kFactories, which would
// shift the 8 that separates sets from arrays.
ZT_XML_COLLECTION_OPS(ZTArchiveContainer)
ZT_XML_COLLECTION_OPS(ZTArchiveMemBlock)
ZT_XML_COLLECTION_OPS(ZTArchiveResult)
ZT_XML_COLLECTION_OPS(ZTArchiveString)
ZT_XML_COLLECTION_OPS(double)
ZT_XML_COLLECTION_OPS(int64_t)
ZT_XML_COLLECTION_OPS(bool)
ZT_XML_COLLECTION_OPS(int32_t)
#undef ZT_XML_COLLECTION_OPS

// ---- reading entry points ----------------------------------------------------------------------

ZTResult ZTXMLArchive::readFromString(const ZTString& text, ISerializable& object) {
  startReading(text.c_str(), static_cast<uint32_t>(text.length()));
  // Returns as soon as the object is complete; text after it is not looked at.
  object.serialize(*this, 0);
  // Only the code is passed on; whatever else the error carries stays in result_.
  return result_.getCode();
}

ZTResult ZTXMLArchive::readFromChars(const char16_t* text, int32_t count, ISerializable& object) {
  // A negative count means that the text ends at its first zero unit.
  startReading(text, count < 0 ? ztWideLength(text) : static_cast<uint32_t>(count));
  object.serialize(*this, 0);
  return result_.getCode();
}

ZTResult ZTXMLArchive::readFromStream(ISerializable& object, ZTMemReader& reader) {
  // Has to live until serialize() returns, because the tokens point into it.
  ZTString text;
  const ZTResult r = reader.readString(text);
  if (r.isError()) return r.getCode();
  startReading(text.c_str(), static_cast<uint32_t>(text.length()));
  object.serialize(*this, 0);
  return result_;
}

ZTResult ZTXMLArchive::readFromMemBlock(const std::shared_ptr<ZTMemBlock>& block, ISerializable& object) {
  if (!block) return ztErrorAt(ZTError::ePreconditionFailed, ZT_XML_FILE, __LINE__, __func__);
  // Reads from the beginning of the block, which is where writeToBlock() puts its text.
  ZTMemReader reader(block.get());
  return readFromStream(object, reader);
}
