#include "diagnostics/report/XmlBuffer.h"

namespace {

constexpr uint32_t kOwnedRoom = 65536;

std::u16string escaped(const ZTString& text) {
  std::u16string out;
  XmlBuffer::escape(text.c_str(), static_cast<uint32_t>(text.length()), out);
  return out;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void XmlBuffer::escape(const char16_t* text, uint32_t count, std::u16string& out) {
  for (uint32_t i = 0; i < count; ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\t': out += u"&#9;"; continue;
      case u'\n': out += u"&#10;"; continue;
      case u'\r': out += u"&#13;"; continue;
      case u'"': out += u"&quot;"; continue;
      case u'&': out += u"&amp;"; continue;
      case u'\'': out += u"&apos;"; continue;
      case u'<': out += u"&lt;"; continue;
      case u'>': out += u"&gt;"; continue;
      default: break;
    }
    if (isHigh(c) && i + 1 < count && isLow(text[i + 1])) {
      out += c;
      out += text[++i];
    } else if ((c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD)) {
      out += c;
    } else {
      out += u'\xFFFD';
    }
  }
}

XmlBuffer::XmlBuffer(const ZTString& name, ZTWideBuffer* buffer)
    : name_(name), parent_(nullptr), depth_(0), state_(State::eFresh), buffer_(buffer) {
  if (!buffer_) {
    owned_ = std::make_unique<ZTWideBuffer>(kOwnedRoom);
    buffer_ = owned_.get();
  }
  writeStartTag();
}

XmlBuffer::XmlBuffer(XmlBuffer& parent, const ZTString& name)
    : name_(name), parent_(&parent), depth_(parent.depth_ + 1), state_(State::eOpen), buffer_(parent.buffer_) {
  parent.state_ = State::eFilled;
  parent.hasChildren_ = true;
  parent.hasContent_ = true;
  writeStartTag();
}

XmlBuffer::~XmlBuffer() { close(); }

ZTResult XmlBuffer::append(const std::u16string& text) {
  ZTResult result = buffer_->setPosition(buffer_->length());
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  result = buffer_->write(text.data(), static_cast<uint32_t>(text.size()));
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  return ZTError::eNoError;
}

void XmlBuffer::writeStartTag() {
  std::u16string tag = u"\r\n";
  tag.append(static_cast<size_t>(depth_), u' ');
  tag += u"<";
  tag += escaped(name_);
  tag += u">";
  append(tag);
}

ZTResult XmlBuffer::writeDeclaration(const ZTString& version, const ZTString& encoding, const ZTString& standalone) {
  if (parent_ || state_ != State::eFresh) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::u16string text = u"<?xml version=\"";
  text += escaped(version);
  text += u"\"";
  if (!encoding.empty()) {
    text += u" encoding=\"";
    text += escaped(encoding);
    text += u"\"";
  }
  if (!standalone.empty()) {
    text += u" standalone=\"";
    text += escaped(standalone);
    text += u"\"";
  }
  text += u" ?>";
  const ZTResult result = buffer_->prepend(text.data(), static_cast<uint32_t>(text.size()));
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  state_ = State::eOpen;
  return ZTError::eNoError;
}

ZTResult XmlBuffer::addAttribute(const ZTString& name, const ZTString& value) {
  if (state_ == State::eClosed) return ztErrorAt(ZTError::eEnd, ZT_HERE);
  if (hasContent_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::u16string key = escaped(name);
  if (attributeNames_.count(key)) return ztErrorAt(ZTError::eExists, ZT_HERE);
  std::u16string text = u" " + key + u"=\"" + escaped(value) + u"\">";
  ZTResult result = buffer_->setPosition(buffer_->lastIndexOf(u'>'));
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  result = buffer_->write(text.data(), static_cast<uint32_t>(text.size()));
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  attributeNames_.insert(std::move(key));
  if (state_ == State::eFresh) state_ = State::eOpen;
  return ZTError::eNoError;
}

ZTResult XmlBuffer::addAttribute(const ZTString& name, int32_t value) {
  return addAttribute(name, ZTString(value, 10));
}

ZTResult XmlBuffer::setText(const ZTString& text) { return setText(text.c_str(), text.length()); }

ZTResult XmlBuffer::setText(const char16_t* text, int32_t count) {
  if (state_ == State::eClosed) return ztErrorAt(ZTError::eEnd, ZT_HERE);
  if (count < 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  std::u16string out;
  if (text) escape(text, static_cast<uint32_t>(count), out);
  state_ = State::eFilled;
  hasChildren_ = false;
  hasContent_ = true;
  return append(out);
}

void XmlBuffer::close() {
  if (state_ == State::eClosed) return;
  std::u16string tag;
  if (hasChildren_) {
    tag = u"\r\n";
    tag.append(static_cast<size_t>(depth_), u' ');
  }
  tag += u"</";
  tag += escaped(name_);
  tag += u">";
  append(tag);
  state_ = State::eClosed;
  if (parent_) parent_->state_ = State::eOpen;
}
