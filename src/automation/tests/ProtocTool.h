// The real protoc reading this program's schema files, for tests that check bytes against an
// encoder and decoder of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace automationtest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Decoded {
  std::string text;
  bool complete = false;  // protoc found every required field
};

// protoc's text form of the bytes as the named type; nothing when the bytes are malformed. protoc
// decodes partially and only warns about a missing required field.
std::optional<Decoded> protocDecode(const std::string& type, const std::string& file, const Bytes& bytes);
// The bytes protoc writes for the text form.
std::optional<Bytes> protocEncode(const std::string& type, const std::string& file, const std::string& text);

}  // namespace automationtest
