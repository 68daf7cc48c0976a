// One open element of an XML document being written into a shared wide buffer. Each element
// writes its start tag when it is made; attributes are inserted in place by rewriting the end of
// the start tag, so only the element whose start tag is last in the buffer can take attributes.
// Every start tag begins a new line indented by one blank per level; an element with children
// gets its end tag on a line of its own, one with text right after the text.
//
// The root either writes into the caller's buffer or owns one. A child must not outlive its
// root. One thread per tree.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTWideBuffer.h"

class XmlBuffer {
 public:
  // Root: a null buffer makes the element own one with room for 65,536 units.
  XmlBuffer(const ZTString& name, ZTWideBuffer* buffer);
  // Child: written at the parent's depth plus one; the parent now has children.
  XmlBuffer(XmlBuffer& parent, const ZTString& name);
  XmlBuffer(const XmlBuffer&) = delete;
  XmlBuffer& operator=(const XmlBuffer&) = delete;
  ~XmlBuffer();

  // Only on a fresh root: 2021 otherwise.
  ZTResult writeDeclaration(const ZTString& version, const ZTString& encoding, const ZTString& standalone);
  // 2014 once closed; 2021 after text or children; 2009 for a name this element already has.
  ZTResult addAttribute(const ZTString& name, const ZTString& value);
  ZTResult addAttribute(const ZTString& name, int32_t value);
  // 2014 once closed. The end tag then follows the text on the same line.
  ZTResult setText(const ZTString& text);
  ZTResult setText(const char16_t* text, int32_t count);
  // Writes the end tag once.
  void close();

  ZTWideBuffer& buffer() { return *buffer_; }
  int32_t depth() const { return depth_; }

  // The text as the document holds it. Tab, line feed and carriage return become character
  // references and the five markup characters entities. A well-formed surrogate pair and every
  // other character XML allows stay themselves; anything XML cannot carry (other control
  // characters, a surrogate half alone, U+FFFE, U+FFFF) becomes U+FFFD, since no character
  // reference can stand for it either.
  static void escape(const char16_t* text, uint32_t count, std::u16string& out);

 private:
  enum class State { eFresh, eOpen, eFilled, eClosed };

  void writeStartTag();
  ZTResult append(const std::u16string& text);

  ZTString name_;
  XmlBuffer* parent_;
  int32_t depth_;
  State state_;
  bool hasChildren_ = false;
  // Text or a child was written: the start tag is no longer the end of the buffer.
  bool hasContent_ = false;
  std::set<std::u16string> attributeNames_;
  std::unique_ptr<ZTWideBuffer> owned_;
  ZTWideBuffer* buffer_;
};
