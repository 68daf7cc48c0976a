/*
 * Turns wide XML text back into values. startReading() sets the position, next() cuts the text
 * into tokens, and the read() overloads ask for the tokens of one value in order, mostly through
 * expect(). The object being read drives the flow: its serialize() calls back into the archive,
 * and read(ZTMemberMap&) has newMemberValue() create the value that a member's tag calls for. The
 * methods share the position, the last token, a flag that hands this token out again, and result_,
 * which carries the outcome of nested reads. Tokens point into the input, so the text must stay
 * alive until the read ends.
 */
#include "runtime/containers/ZTXMLArchive.h"

// The reading half of the archive: a single-pass tokenizer over the wide text, one read operation
// per kind of value, and the entry points that read text, chars, streams and blocks.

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
#include "runtime/containers/ZTXMLArchiveInternal.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTUtf8.h"

using namespace container::value;
using namespace ztxml;

namespace {

struct Tag {
  const char16_t* text;  // after "<" or "</", with its ">"
  int32_t kind;          // -1: skipped
};

// Each text includes its ">", so a match is a whole tag, and a tag with attributes or inner blanks
// matches nothing. Since "name>" is skipped, the token that follows <member> is the text of the
// name.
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

// Closings of scalars are dropped, so a scalar read ends with its text and the next call to next()
// steps over the closing tag. Those of array, set, struct and member are delivered because the
// read loops need them to see where to stop.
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
  // The numbers are indexes into kTypeNames: 6 is base64, 3 boolean, 5 string, 0 struct. Empty
  // text takes the default branch and gives -1.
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
  for (int32_t i = 0; i < n; ++i) {
    const std::u16string_view name(kTypeNames[candidates[i]]);
    // The text may be a shortened type name, and then the order of the candidates decides: "b"
    // gives 6 (base64), "bo" gives 3 (boolean), "st" gives 5 (string), "stru" gives 0 (struct).
    // Longer text than the name never matches.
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
// Slots 0 to 7 are arrays and 8 to 15 sets, both in the order of kTypeNames; 16 to 23 are single
// values. newMemberValue() indexes the last group with the token kind itself, so this order and
// the numbers of the kinds must change together.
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
  // Both signs may appear, but just in this order: "+-5" is -5, while "-+5" is refused. A sign
  // with nothing behind it is refused too.
  int32_t i = 0;
  if (i < length && text[i] == u'+') ++i;
  bool negative = false;
  if (i < length && text[i] == u'-') negative = true, ++i;
  if (i >= length) return false;
  while (i < length && text[i] == u'0') ++i;
  // The unsigned type makes overflow well defined: with 32 bits "4294967297" wraps to 1, and "-1"
  // becomes 0xFFFFFFFF, which the signed caller turns into -1. A text of zeros has been used up by
  // now and leaves 0.
  U v = 0;
  for (; i < length; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = static_cast<U>(v * 10u + static_cast<U>(text[i] - u'0'));
  }
  value = negative ? static_cast<U>(0u - v) : v;
  return true;
}

bool parseDouble(const char16_t* text, int32_t length, double& value) {
  // Text above 50 units is refused, which keeps the copy and its terminator inside the 52 bytes.
  if (length > 50) return false;
  char copy[52];
  // A unit outside ASCII becomes a control character instead of being cut to its low byte; cutting
  // would turn U+0131 into the digit "1".
  for (int32_t i = 0; i < length; ++i) copy[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '\x01';
  copy[length] = 0;
  return pal::parseCDouble(copy, value) != 0;
}

}  // namespace

// ---- tokenizer ---------------------------------------------------------------------------------

void ZTXMLArchive::startReading(const char16_t* text, uint32_t count) {
  // The text is borrowed, not copied. A null text counts as empty, so the first next() reports
  // kEnd. Clearing redeliver_ and depth_ drops what an earlier read that failed may have left
  // behind.
  input_ = text;
  left_ = text ? count : 0;
  redeliver_ = false;
  // 1 stands for reading; writeDocument() sets 0.
  mode_ = 1;
  depth_ = 0;
  token_ = Token();
  result_ = ZTError::eNoError;
}

// Delivers the next token in token_. False means malformed input, with result_ set; the end of the
// text is a normal token, which callers refuse by its kind.
bool ZTXMLArchive::next() {
  // A reader that looked one token too far sets redeliver_, and token_ is then handed out once
  // more without moving input_.
  if (redeliver_) {
    redeliver_ = false;
    return true;
  }
  for (;;) {
    if (left_ == 0) {
      token_ = Token{kEnd, nullptr, 0};
      return true;
    }
    // Text runs to the next "<" or the end and stays escaped. Blanks and line breaks between tags
    // are text as well, so an indented document fails where a tag is expected.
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
    // Tag names begin with a lowercase letter. The one exception is the exact XML declaration,
    // which is stepped over wherever a tag may stand; other markup, such as comments, is a format
    // error.
    if (left_ == 0 || *input_ < u'a' || *input_ > u'z') {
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
      // The length test comes first, so a tag cut off by the end of the text, such as "<in", is
      // refused without reading past the end.
      if (left_ >= t.size() && std::u16string_view(input_, t.size()) == t) match = &tags[i];
    }
    if (!match) {
      result_ = ZTError::eBadFormat;
      return false;
    }
    // The token covers the tag without its "<" but with its ">". For "<int>" that is four units,
    // and input_ then stands on the first unit of the content.
    const uint32_t n = static_cast<uint32_t>(ztWideLength(match->text));
    const char16_t* at = input_;
    input_ += n, left_ -= n;
    if (match->kind < 0) continue;
    token_ = Token{match->kind, at, static_cast<int32_t>(n)};
    return true;
  }
}

// The line comes from the caller, so the error names the place that refused the input and not this
// helper. The false return lets callers fail and return in one statement.
bool ZTXMLArchive::fail(int32_t line) {
  result_ = ztErrorAt(ZTError::eBadFormat, ZT_XML_FILE, line, __func__);
  return false;
}

// Takes one token and requires its kind. A match also resets result_, so an error from a nested
// read has to be checked before the next expect().
bool ZTXMLArchive::expect(int32_t kind, int32_t line) {
  if (!next()) return false;
  if (token_.kind != kind) return fail(line);
  result_ = ZTError::eNoError;
  return true;
}

bool ZTXMLArchive::readText(int32_t line) { return expect(kText, line); }

bool ZTXMLArchive::unescape(const Token& token, ZTString& out) {
  if (!token.text) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"NULL pointer passed to %s",
          ztMakeLocation(__func__, ZT_XML_FILE, __LINE__).c_str());
    result_ = ZTError::eBadParameter;
    return false;
  }
  out.clear();
  // An entity shrinks to one unit and other units are copied one for one, so the result never
  // exceeds the token; the extra unit holds the terminator.
  char16_t* buffer = out.getWritableBuffer(token.length + 1);
  if (!buffer || out.capacity() < token.length + 1) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Allocation failure at %s",
          ztMakeLocation(__func__, ZT_XML_FILE, __LINE__).c_str());
    result_ = ZTError::eNoMemory;
    return false;
  }
  // These are the eight entities putEscaped() writes. Others, such as "&#65;", match nothing and
  // are copied as they stand.
  static constexpr struct {
    std::u16string_view entity;
    char16_t unit;
  } kEntities[] = {{u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&lt;", u'<'},
                   {u"&gt;", u'>'},   {u"&#9;", u'\t'}, {u"&#10;", u'\n'},  {u"&#13;", u'\r'}};
  const std::u16string_view in(token.text, static_cast<size_t>(token.length));
  int32_t n = 0;
  // A single pass, so decoded text is not decoded again: "&amp;lt;" gives "&lt;" and not "<".
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (c == 0) break;  // the text ends there, as every copy of the string would end it
    if (c == u'&') {
      for (const auto& e : kEntities)
        if (in.substr(i, e.entity.size()) == e.entity) {
          c = e.unit;
          // One less than the entity's length, because the loop adds the last step.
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
  // Takes the opening tag and then the text. An empty <int></int> fails, because its closing tag
  // is skipped and the next token is not text. The value is assigned after a successful parse, so
  // a failure leaves it as it was.
  uint32_t v = 0;
  if (expect(kInt, __LINE__) && readText(__LINE__)) {
    if (parseInteger(token_.text, token_.length, v))
      value = static_cast<int32_t>(v);
    else
      fail(__LINE__);
  }
  return *this;
}

// A boolean is a number here: "0" is false, another number such as "2" is true, and the word
// "true" is a format error.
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

// Parses into 64 unsigned bits, so the full range of a long survives before the cast back to
// signed.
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

// An empty string has no text token. In <string></string></member> the next token is already the
// end of the member, so the string is cleared and that token is handed back for the caller.
ZTArchive& ZTXMLArchive::read(ZTArchiveString& value) {
  if (!expect(kString, __LINE__) || !next()) return *this;
  if (token_.kind == kText) {
    unescape(token_, value.text);
  } else {
    value.text.clear();
    redeliver_ = true;
  }
  return *this;
}

// The order is fixed: the code in an <int>, then the message in a <string>. The code is stored
// before the message is read, so a failure in the message leaves the new code in place.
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
    // The message goes in as an argument of "%s", so percent signs in it stay plain text.
    if (unescape(token_, message)) value.result.appendMessage(u"%s", message.c_str());
  } else {
    redeliver_ = true;
  }
  return *this;
}

// The decoder gets the text token directly, without unescape(), and its result becomes that of the
// read. An empty element gives an empty block and hands the token that follows back.
ZTArchive& ZTXMLArchive::read(ZTMemBlock& value) {
  if (!expect(kBase64, __LINE__) || !next()) return *this;
  if (token_.kind == kText) {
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

// Expects the value's opening tag in token_ and creates an empty object for it; the caller owns
// the object and fills it. Null means failure, with result_ set.
ISerializable* ZTXMLArchive::newMemberValue(ZTAllocator* a) {
  if (token_.kind > kStruct) {
    fail(__LINE__);
    return nullptr;
  }
  ISerializable* value = nullptr;
  if (token_.kind != kArray && token_.kind != kSet) {
    value = kFactories[token_.kind](a);
  } else {
    // The element type decides the collection's class: look ahead at <type>, then step back.
    const char16_t* savedInput = input_;
    // input_, left_ and token_ must be restored together: readCollection() reads the opening tag
    // and <type> again and would fail from the position behind them.
    const uint32_t savedLeft = left_;
    const Token savedToken = token_;
    if (!expect(kType, __LINE__) || !readText(__LINE__)) return nullptr;
    const int32_t type = classifyType(token_.text, token_.length);
    if (type < 0) {
      fail(__LINE__);
      return nullptr;
    }
    // A set of int gives 8 + 1, slot 9, CSet<int32_t>; an array of double gives slot 4.
    value = kFactories[(savedToken.kind == kSet ? 8 : 0) + type](a);
    input_ = savedInput, left_ = savedLeft, token_ = savedToken;
  }
  if (!value) result_ = ztErrorAt(ZTError::eNullPointer, ZT_XML_FILE, __LINE__, __func__);
  return value;
}

// Reads <struct> with its members. The map is cleared once the opening tag has been seen, so input
// that is no struct leaves it untouched; a later failure leaves it empty, never half filled.
ZTArchive& ZTXMLArchive::read(ZTMemberMap& map) {
  if (!expect(kStruct, __LINE__)) return *this;
  map.clear();
  // Bounds how deep structs may nest, and with it the recursion. The test stands before the
  // increment, so this return needs no decrement; the two exits below each undo the increment
  // once.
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
    // Names are used as they stand, without unescape(), because the writer does not escape them.
    // An empty name has no text token and fails here.
    if (!readText(__LINE__)) break;
    const std::u16string_view name(token_.text, static_cast<size_t>(token_.length));
    if (!expect(kValue, __LINE__) || !next()) break;
    ISerializable* value = newMemberValue(a);
    if (!value) break;
    // The value's own read expects its opening tag, which was already taken to choose the class,
    // so the tag is handed out again.
    redeliver_ = true;
    result_ = ZTError::eNoError;
    value->serialize(*this, 0);
    if (result_.getCode() != ZTError::eNoError) {
      // The map does not hold the value yet, so it has to be destroyed here.
      zt::destroyObject(a, value);
      break;
    }
    bool exists = false;
    // A refused insert leaves the value with this method. For a name that is already present, the
    // new value is dropped and reading goes on; otherwise the refusal counts as lack of memory and
    // ends the read.
    if (!map.insert(name, value, &exists)) {
      zt::destroyObject(a, value);
      if (!exists) {
        result_ = ztErrorAt(ZTError::eNoMemory, ZT_XML_FILE, __LINE__, __func__);
        break;
      }
    }
    if (!expect(kMemberEnd, __LINE__)) break;
  }
  --depth_;
  map.clear();
  // Leaving the loop by break means failure, so a result that still says success is replaced.
  if (result_.getCode() == ZTError::eNoError) result_ = ZTError::eBadFormat;
  return *this;
}

namespace {
// A new element at the end of the sequence, read through the archive.
template <class T>
bool readElement(ZTArchive& a, Sequence<T>& s) {
  T v{};
  a.serialize(v);
  // True although the read failed: the error stays in the archive, where readCollection() checks
  // it. A number that could not be read is not added.
  if (a.getResult().getCode() != ZTError::eNoError) return true;
  if (!s.push(v)) {
    a.setResult(ZTError::eNoMemory);
    return false;
  }
  return true;
}
template <class T>
bool readElement(ZTArchive& a, ObjectSequence<T>& s) {
  // Objects are read in place, so the element is in the sequence before its content is known and
  // stays there if the read fails.
  T* e = s.pushEmpty();
  if (!e) {
    a.setResult(ZTError::eNoMemory);
    return false;
  }
  // The casts select the overloads for nested objects and memory blocks.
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
  // The type text has to be present but is not compared with C. A wrong element type shows up when
  // the element's own read meets another tag than it expects.
  if (!expect(set ? kSet : kArray, __LINE__) || !expect(kType, __LINE__) || !readText(__LINE__) ||
      !expect(kData, __LINE__))
    return *this;
  // Elements are appended in document order, for sets too, with no search for duplicates here.
  // After a failure those already read stay, unlike in read(ZTMemberMap&).
  c.elements.clear();
  for (;;) {
    if (!next()) return *this;
    // The tokenizer drops </value> and </data>, so what follows an element is either the next
    // <value> or the end of the collection.
    if (token_.kind == (set ? kSetEnd : kArrayEnd)) {
      result_ = ZTError::eNoError;
      return *this;
    }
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

// One pair of overloads per element type. A new type also needs entries in kTypeNames and
// kFactories here and an XmlTypeName in the writer.
#define ZT_XML_COLLECTION_READS(T)                                                     \
  ZTArchive& ZTXMLArchive::read(CArray<T>& value) { return readCollection(value, false); } \
  ZTArchive& ZTXMLArchive::read(CSet<T>& value) { return readCollection(value, true); }
ZT_XML_COLLECTION_READS(ZTArchiveContainer)
ZT_XML_COLLECTION_READS(ZTArchiveMemBlock)
ZT_XML_COLLECTION_READS(ZTArchiveResult)
ZT_XML_COLLECTION_READS(ZTArchiveString)
ZT_XML_COLLECTION_READS(double)
ZT_XML_COLLECTION_READS(int64_t)
ZT_XML_COLLECTION_READS(bool)
ZT_XML_COLLECTION_READS(int32_t)
#undef ZT_XML_COLLECTION_READS

// ---- reading entry points ----------------------------------------------------------------------

ZTResult ZTXMLArchive::readFromString(const ZTString& text, ISerializable& object) {
  // Returns the bare code; the result with its location stays in result_. Reading stops when the
  // object is done, so what follows it, such as </ztxml>, is not examined.
  startReading(text.c_str(), static_cast<uint32_t>(text.length()));
  object.serialize(*this, 0);
  return result_.getCode();
}

// A negative count means zero-terminated text, whose length is then measured.
ZTResult ZTXMLArchive::readFromChars(const char16_t* text, int32_t count, ISerializable& object) {
  startReading(text, count < 0 ? ztWideLength(text) : static_cast<uint32_t>(count));
  object.serialize(*this, 0);
  return result_.getCode();
}

ZTResult ZTXMLArchive::readFromStream(ISerializable& object, ZTMemReader& reader) {
  // This local string owns the text the tokens point into, so it has to live until serialize()
  // returns.
  ZTString text;
  const ZTResult r = reader.readString(text);
  if (r.isError()) return r.getCode();
  startReading(text.c_str(), static_cast<uint32_t>(text.length()));
  object.serialize(*this, 0);
  return result_;
}

// The reader works on the raw pointer, while the caller's shared_ptr keeps the block alive during
// the call.
ZTResult ZTXMLArchive::readFromMemBlock(const std::shared_ptr<ZTMemBlock>& block, ISerializable& object) {
  if (!block) return ztErrorAt(ZTError::ePreconditionFailed, ZT_XML_FILE, __LINE__, __func__);
  ZTMemReader reader(block.get());
  return readFromStream(object, reader);
}
