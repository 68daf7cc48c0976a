// ZTXMLArchive: writes any ISerializable (above all a ZTContainer) as ZTXML text and reads such
// text back. The text crosses processes and the network, so its form is fixed:
//   <struct><member><name>N</name><value><int>5</int></value></member>...</struct>
// with no whitespace, no attributes and lower-case tags; string values and result messages are
// escaped, member names are written as they are (an empty name, or one holding "<" or ">", which
// would change the elements a reader sees, is refused).
// The stream form is a counted UTF-8 string: a 4-byte big-endian count N, then N bytes (the text
// and, without the document flag, one zero byte that N counts).
//
// The reader is a single pass over the wide text without a tree; it is lenient in the ways the
// system's other writers rely on (skipped closing tags, shortened type names) and strict about
// everything else (no blanks between tags). One archive serves one call on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/containers/ZTArchive.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTAllocator;
class ZTMemBlock;
class ZTMemReader;
class ZTMemWriter;

class ZTXMLArchive : public ZTArchive {
 public:
  // Nested structs deeper than this are refused, so hostile input cannot exhaust the stack.
  static constexpr int32_t kMaxDepth = 256;

  explicit ZTXMLArchive(ZTAllocator* allocator = nullptr);
  ~ZTXMLArchive() override;
  ZTXMLArchive(const ZTXMLArchive&) = delete;
  ZTXMLArchive& operator=(const ZTXMLArchive&) = delete;

  // Wraps the text in the XML declaration and <ztxml>, and drops the stream form's zero byte.
  void setDocumentFlag(bool document) { document_ = document; }

  // Each answers 2000 or the failing code.
  int32_t writeToString(ISerializable& object, ZTString& out);
  int32_t writeToBlock(ISerializable& object, ZTMemBlock& block);
  int32_t writeToMemBlock(ISerializable& object, std::shared_ptr<ZTMemBlock>& block);
  // At the writer's position; the block ends after what was written and the writer moves past it.
  ZTResult writeToStream(ISerializable& object, ZTMemWriter& writer);

  // The code of the archive's result only.
  ZTResult readFromString(const ZTString& text, ISerializable& object);
  // `count` units; negative: up to the terminating zero.
  ZTResult readFromChars(const char16_t* text, int32_t count, ISerializable& object);
  // The full result (code and message); the reader stays after the counted string.
  ZTResult readFromStream(ISerializable& object, ZTMemReader& reader);
  ZTResult readFromMemBlock(const std::shared_ptr<ZTMemBlock>& block, ISerializable& object);

#define ZT_XML_WRITE(T) ZTArchive& write(T& value) override;
  ZT_ARCHIVE_KINDS(ZT_XML_WRITE)
#undef ZT_XML_WRITE
#define ZT_XML_READ(T) ZTArchive& read(T& value) override;
  ZT_ARCHIVE_KINDS(ZT_XML_READ)
#undef ZT_XML_READ

  bool isLoading() const override { return mode_ == 1; }
  void setResult(const ZTResult& result) override { result_ = result; }
  ZTResult& getResult() override { return result_; }

  // Token kinds of the tokenizer.
  enum TokenKind : int32_t {
    kArray = 0,
    kSet = 8,
    kInt = 16,
    kBoolean = 17,
    kLong = 18,
    kString = 19,
    kDouble = 20,
    kZtResult = 21,
    kBase64 = 22,
    kStruct = 23,
    kApiVersion = 28,
    kArrayEnd = 30,
    kSetEnd = 31,
    kType = 32,
    kData = 34,
    kStructEnd = 36,
    kMember = 37,
    kMemberEnd = 38,
    kValue = 41,
    kKey = 43,
    kText = 52,
    kEnd = 54,
  };

  // One chunk of the output: the first is the output string's own buffer (or none), the others
  // come from the archive's allocator. Each keeps one unit for a terminating zero.
  struct Chunk {
    uint32_t count = 0;
    char16_t* text = nullptr;
    Chunk* prev = nullptr;
    Chunk* next = nullptr;
    uint32_t capacity = 0;
  };

 private:
  struct Token {
    int32_t kind = kEnd;
    const char16_t* text = nullptr;
    int32_t length = 0;
  };

  // Writer.
  void resetOutput();
  void closeChunk();
  void freeChunks();
  bool newChunk();
  bool put(const char16_t* text, uint32_t count);
  bool put(const char16_t* text);
  bool putEscaped(const ZTString& text);
  bool putNumber(const char16_t* format, ...);
  bool putName(const ZTString& name);
  int32_t writeDocument(ISerializable& object);
  ZTResult writeStreamAt(ZTMemBlock& block, uint32_t offset, uint32_t& written);
  template <class C>
  ZTArchive& writeCollection(C& c, bool set);

  // Reader.
  void startReading(const char16_t* text, uint32_t count);
  bool next();
  bool expect(int32_t kind, int32_t line);
  bool fail(int32_t line);
  bool readText(int32_t line);
  // The value object for the value element at the current token (arrays and sets look ahead at
  // their <type>); null with the result set when there is none.
  ISerializable* newMemberValue(ZTAllocator* a);
  template <class C>
  ZTArchive& readCollection(C& c, bool set);
  bool unescape(const Token& token, ZTString& out);

  ZTAllocator* allocator_;
  Token token_;
  ZTResult result_;
  const char16_t* input_ = nullptr;
  uint32_t left_ = 0;
  bool redeliver_ = false;
  int32_t mode_ = 0;
  Chunk first_;
  Chunk* current_ = &first_;
  char16_t* write_ = nullptr;
  uint32_t room_ = 0;
  bool document_ = false;
  int32_t depth_ = 0;
};
