// Log tags: the prefix that names the writer of a comm log line ("Scheduler::", a queue
// dispatcher with its id, a stack layer with its session and index). A tag's text is never null;
// an empty tag has empty text and still gets the separating blank in front of the line.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTString.h"

namespace comm::logging {

class ILogPrefix {
 public:
  virtual const char16_t* prefix() const = 0;
  virtual ~ILogPrefix() = default;
};

class SimpleTag : public ILogPrefix {
 public:
  SimpleTag() = default;
  explicit SimpleTag(const char16_t* text) : text_(text ? text : u"") {}
  explicit SimpleTag(const ZTString& text) : text_(text) {}
  const char16_t* prefix() const override { return text_.c_str(); }
  const ZTString& text() const { return text_; }
  // Takes a copy of the other tag's prefix (a session prefix for an object's own tag, say);
  // later changes of the other tag do not reach this one.
  void assign(const SimpleTag& other) { text_ = other.text_; }

 protected:
  ZTString text_;
};

class LogTag : public SimpleTag {
 public:
  using SimpleTag::SimpleTag;
};

namespace deprecated {
class MCLogTag : public LogTag {
 public:
  using LogTag::LogTag;
};
}  // namespace deprecated

// "Session <id> " followed by the optional text.
class SessionTag : public SimpleTag {
 public:
  explicit SessionTag(int64_t sessionId, const char16_t* text = nullptr);
};

// The tag of a stack layer: "Session <id> <name>[<index>]::", or "<name>::" without a session,
// cut at 256 characters.
std::shared_ptr<deprecated::MCLogTag> makeLayerTag(int64_t sessionId, const char16_t* layerName, int32_t index);

}  // namespace comm::logging
