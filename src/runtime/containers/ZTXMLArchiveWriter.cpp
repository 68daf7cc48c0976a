/*
 * Writes values as XML text into a chain of chunks and then delivers it as a string or as
 * length-prefixed UTF-8. An entry point resets the chain, writeDocument() has the object serialize
 * itself through the write() overloads, and these append with put() and its variants. Errors
 * travel in result_: a failed step ends its write, and containers check result_ after each nested
 * one. The chunks must be closed before their counts are used, and they are freed on success and
 * on failure alike.
 */
#include "runtime/containers/ZTXMLArchive.h"

// The writing half of the archive: the chunked output buffer, the text and stream forms, and one
// write operation per kind of value.

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

#include "runtime/core/ZTAllocator.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/containers/ZTContainerValues.h"
#include "runtime/containers/ZTXMLArchiveInternal.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTUtf8.h"

using namespace container::value;
using namespace ztxml;

namespace {

// Counted in char16_t units, while kChunkBytes is in bytes and includes the Chunk header, so later
// chunks hold less than half as much text.
constexpr uint32_t kFirstChunkUnits = 4000;
constexpr uint32_t kChunkBytes = 4000;

// Names are written raw; only these would change the element structure a reader sees.
bool badNameUnit(char16_t c) { return c == u'<' || c == u'>'; }

}  // namespace

// The allocator may be null; newChunk() then takes its memory from operator new.
ZTXMLArchive::ZTXMLArchive(ZTAllocator* allocator) : allocator_(allocator), result_(ZTError::eNoError) {}

ZTXMLArchive::~ZTXMLArchive() { freeChunks(); }

// ---- output buffer -----------------------------------------------------------------------------

void ZTXMLArchive::freeChunks() {
  // Starts behind first_, which is a member and not allocated; in writeToString() its text belongs
  // to the caller's string. With room_ at 0, the next put() begins a new chunk.
  Chunk* c = first_.next;
  while (c) {
    Chunk* next = c->next;
    zt::freeObject(allocator_, c);
    c = next;
  }
  first_ = Chunk();
  current_ = &first_;
  write_ = nullptr;
  room_ = 0;
}

void ZTXMLArchive::resetOutput() { freeChunks(); }

void ZTXMLArchive::closeChunk() {
  // Without text there is nothing to close: outside writeToString() first_ stays empty, and
  // writing starts in the chunk after it.
  if (!current_->text) return;
  current_->count = current_->capacity - room_;
  // The capacity leaves one unit free for this terminator, which the UTF-8 step relies on to find
  // the end of the chunk.
  current_->text[current_->count] = 0;
}

bool ZTXMLArchive::newChunk() {
  // Memory is obtained before the current chunk is closed, so a failed allocation leaves the chain
  // as it was.
  void* memory = allocator_ ? allocator_->allocate(kChunkBytes) : ::operator new(kChunkBytes, std::nothrow);
  if (!memory) {
    result_ = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    return false;
  }
  closeChunk();
  auto* c = new (memory) Chunk();
  // Header and text share one allocation. With a header of 40 bytes, for example, the capacity
  // would be (4000 - 40) / 2 - 1 = 1979 units, the last unit being kept for the terminator.
  c->text = reinterpret_cast<char16_t*>(static_cast<unsigned char*>(memory) + sizeof(Chunk));
  c->capacity = static_cast<uint32_t>((kChunkBytes - sizeof(Chunk)) / sizeof(char16_t)) - 1;
  c->prev = current_;
  current_->next = c;
  current_ = c;
  write_ = c->text;
  room_ = c->capacity;
  return true;
}

// Splits text over chunks as needed: 10 units with room for 4 put 4 in this chunk and 6 in the
// next. A count of 0 succeeds without allocating. On failure newChunk() has set result_.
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
  // The longest outputs fit: the smallest 64-bit number takes 20 characters, and a double with 17
  // digits up to 24.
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
  // Without a zero unit find() returns npos, the largest value, and the minimum is the full
  // length.
  const uint32_t n = static_cast<uint32_t>(std::min(all.size(), all.find(u'\0')));
  // Start of the units not yet written. Plain units are collected and written in one go: for "a<b"
  // that is "a", then "&lt;", then "b" after the loop.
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
      // Continues the for loop, so a plain unit just extends the run.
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
  // An empty name is refused as well, since the reader needs a text token for it. An ampersand is
  // allowed: the reader does not unescape names, so "a&b" comes back unchanged.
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
  // Mode 0 is writing. With document_ set, the output gets the declaration and a <ztxml> element
  // around it. After a failure the chunks stay in place and the caller frees them.
  mode_ = 0;
  result_ = ZTError::eNoError;
  depth_ = 0;
  if (document_ && (!put(kDeclaration) || !put(u"<ztxml>"))) return result_.getCode();
  object.serialize(*this, 0);
  if (result_.getCode() != ZTError::eNoError) return result_.getCode();
  if (document_ && !put(u"</ztxml>")) return result_.getCode();
  // newChunk() closes each chunk it leaves behind; this closes the last one, without which its
  // count would be missing from the totals.
  closeChunk();
  return ZTError::eNoError;
}

// The string's own buffer serves as the first chunk, so text of up to 4000 units is written in
// place with no second copy. On failure the string is left empty.
int32_t ZTXMLArchive::writeToString(ISerializable& object, ZTString& out) {
  // Must come before first_ is set up, because it resets first_ and would discard the borrowed
  // buffer.
  resetOutput();
  out.clear();
  char16_t* buffer = out.getWritableBuffer(kFirstChunkUnits + 1);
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
  // Summed in 64 bits and limited before the casts, so total + 1 still fits an int32_t.
  if (total >= 0x7FFFFFF0u) {
    freeChunks();
    out.clear();
    result_ = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    return ZTError::eNoMemory;
  }
  // Gives the string its length before it grows, so that the first chunk's units count as content
  // to keep.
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
    // For 5000 units the first 4000 are already in place and the other 1000 go behind them. The
    // loop skips first_, whose text pointer may be stale once the buffer has grown.
    uint32_t at = first_.count;
    for (Chunk* c = first_.next; c; c = c->next) {
      std::memcpy(grown + at, c->text, c->count * sizeof(char16_t));
      at += c->count;
    }
    grown[all] = 0;
    out.releaseBuffer(all);
  }
  // Also makes first_ let go of the caller's buffer.
  freeChunks();
  return ZTError::eNoError;
}

// Writes a 4-byte length with its bytes swapped, then the UTF-8 text, at the offset. Without
// document_ a zero byte follows and is part of the length: "<int>7</int>" has 12 bytes, so the
// length is 13 and written is 17. The chunks are freed on each way out.
ZTResult ZTXMLArchive::writeStreamAt(ZTMemBlock& block, uint32_t offset, uint32_t& written) {
  written = 0;
  uint64_t n = document_ ? 0 : 1;
  // The block and stream forms leave first_ without text, so it is passed over here and in the
  // loop below.
  for (Chunk* c = &first_; c; c = c->next)
    if (c->text) n += ztUtf8Length(c->text, false);
  if (n > 0xFFFFFFFFull - 4 - offset) {
    freeChunks();
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  const uint32_t count = static_cast<uint32_t>(n);
  // Kept so that a failed conversion can give the block its old size back.
  const uint32_t formerSize = block.size();
  // Sets the exact end, so the block finishes with this text even if it was longer before.
  const ZTResultCode grown = block.resize(offset + 4 + count);
  if (grown != ZTError::eNoError) {
    freeChunks();
    return ztErrorAt(grown, ZT_HERE);
  }
  // Fetched after the resize, which may have moved the data.
  uint8_t* out = block.data() + offset;
  ZTMemWriter::byteSwap32(out, &count);
  uint32_t at = 4;
  for (Chunk* c = &first_; c; c = c->next) {
    if (!c->text) continue;
    const uint32_t need = ztUtf8Length(c->text, false);
    const uint32_t done = ztWideToUtf8(reinterpret_cast<char*>(out + at), c->text, need + 1, false);
    // The length was measured beforehand and is already stored, so a conversion that yields
    // another number of bytes has to count as an error.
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

// Writes at offset 0, replacing what the block held. If serializing fails, the block has not been
// touched yet.
int32_t ZTXMLArchive::writeToBlock(ISerializable& object, ZTMemBlock& block) {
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

// Creates a block if the caller passes none. It stays with the caller even when the write then
// fails.
int32_t ZTXMLArchive::writeToMemBlock(ISerializable& object, std::shared_ptr<ZTMemBlock>& block) {
  if (!block) {
    block.reset(new (std::nothrow) ZTMemBlock());
    if (!block) {
      result_ = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
      return ZTError::eNoMemory;
    }
  }
  return writeToBlock(object, *block);
}

ZTResult ZTXMLArchive::writeToStream(ISerializable& object, ZTMemWriter& writer) {
  // Checked before the object is serialized, since without a block there is no place for the
  // output.
  if (!writer.block()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  resetOutput();
  const int32_t code = writeDocument(object);
  if (code != ZTError::eNoError) {
    freeChunks();
    return result_;
  }
  const uint32_t position = writer.position();
  uint32_t written = 0;
  // The position is relative to the writer's base, while writeStreamAt() expects an offset into
  // the whole block. The writer then moves past the length and the text; on failure it stays where
  // it was.
  result_ = writeStreamAt(*writer.block(), writer.base() + position, written);
  if (result_.isError()) return result_;
  return writer.setPosition(position + written);
}

// ---- write operations --------------------------------------------------------------------------

ZTArchive& ZTXMLArchive::write(int32_t& value) {
  // The && chain stops at the first piece that fails. Its value can be dropped because the failed
  // step has put the error in result_; the other scalar writes work the same way.
  result_ = ZTError::eNoError;
  put(u"<int>") && putNumber(u"%d", value) && put(u"</int>");
  return *this;
}

ZTArchive& ZTXMLArchive::write(bool& value) {
  result_ = ZTError::eNoError;
  // Written as a digit because read(bool&) parses a number.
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
  // 17 significant digits are enough to get the same finite double back; 0.1 is written as
  // 0.10000000000000001. The text also stays below the 50 units that parseDouble() accepts.
  put(u"<double>") && putNumber(u"%.17g", value) && put(u"</double>");
  return *this;
}

ZTArchive& ZTXMLArchive::write(ZTArchiveString& value) {
  result_ = ZTError::eNoError;
  put(u"<string>") && putEscaped(value.payload()) && put(u"</string>");
  return *this;
}

// The pieces follow the order in which read(ZTArchiveResult&) asks for them: the code first, then
// the message, which may be empty.
ZTArchive& ZTXMLArchive::write(ZTArchiveResult& value) {
  result_ = ZTError::eNoError;
  const ZTResult& r = value.payload();
  const ZTString message(r.getMessage());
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
  // Three bytes become four characters, with "=" for each missing byte: the two bytes 4D 61 give
  // "TWE=". The tests on left also keep p from being read past the end. An empty block writes no
  // group, which the reader turns back into an empty block.
  for (uint32_t i = 0; i < n; i += 3) {
    const uint32_t left = n - i;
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
  value.serialize(*this, 0);
  return *this;
}

// Writes the members in the order the map yields them; an empty map gives <struct></struct>. A
// failure leaves the text unfinished, and the entry points then discard it.
ZTArchive& ZTXMLArchive::write(ZTMemberMap& map) {
  result_ = ZTError::eNoError;
  if (!put(u"<struct>")) return *this;
  for (auto& e : map) {
    if (!put(u"<member><name>") || !putName(e.name) || !put(u"</name><value>")) return *this;
    e.value->serialize(*this, 0);
    // serialize() reports through result_, so it is checked before the closing tags are added.
    if (result_.getCode() != ZTError::eNoError) return *this;
    if (!put(u"</value></member>")) return *this;
  }
  put(u"</struct>");
  return *this;
}

namespace {
// Left undefined here, so a collection of an unlisted type does not compile. The names must match
// kTypeNames in the reader, which uses them to choose the class.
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
  // The archive takes a reference, so the number is first copied into a local variable.
  auto v = s.get(i);
  a.serialize(v);
}
template <class T>
void serializeElement(ZTArchive& a, ObjectSequence<T>& s, uint32_t i) {
  a.serialize(s.get(i));
}
// This and the next specialization cast to the base class to select the overload for nested
// objects or memory blocks, as readElement() does on the reading side.
template <>
void serializeElement(ZTArchive& a, ObjectSequence<ZTArchiveContainer>& s, uint32_t i) {
  a.serialize(static_cast<ISerializable&>(s.get(i)));
}
template <>
void serializeElement(ZTArchive& a, ObjectSequence<ZTArchiveMemBlock>& s, uint32_t i) {
  a.serialize(static_cast<ZTMemBlock&>(s.get(i)));
}
}  // namespace

// The type is written even for an empty collection, as in
// <array><type>int</type><data></data></array>, because the reader needs it to create the right
// class.
template <class C>
ZTArchive& ZTXMLArchive::writeCollection(C& c, bool set) {
  result_ = ZTError::eNoError;
  if (!put(set ? u"<set><type>" : u"<array><type>") || !put(XmlTypeName<typename C::Element>::k) ||
      !put(u"</type><data>"))
    return *this;
  for (uint32_t i = 0; i < c.elements.size(); ++i) {
    if (!put(u"<value>")) return *this;
    serializeElement(*this, c.elements, i);
    // Stops at the first element that fails, before its closing tag is written.
    if (result_.getCode() != ZTError::eNoError) return *this;
    if (!put(u"</value>")) return *this;
  }
  put(set ? u"</data></set>" : u"</data></array>");
  return *this;
}


// The element types match those of the reader's macro list, so a collection written here has a
// read() overload.
#define ZT_XML_COLLECTION_WRITES(T)                                                     \
  ZTArchive& ZTXMLArchive::write(CArray<T>& value) { return writeCollection(value, false); } \
  ZTArchive& ZTXMLArchive::write(CSet<T>& value) { return writeCollection(value, true); }
ZT_XML_COLLECTION_WRITES(ZTArchiveContainer)
ZT_XML_COLLECTION_WRITES(ZTArchiveMemBlock)
ZT_XML_COLLECTION_WRITES(ZTArchiveResult)
ZT_XML_COLLECTION_WRITES(ZTArchiveString)
ZT_XML_COLLECTION_WRITES(double)
ZT_XML_COLLECTION_WRITES(int64_t)
ZT_XML_COLLECTION_WRITES(bool)
ZT_XML_COLLECTION_WRITES(int32_t)
#undef ZT_XML_COLLECTION_WRITES
