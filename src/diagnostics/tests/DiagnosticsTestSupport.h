// Helpers of the diagnostics tests: report text as UTF-8 and the check of a document by xmllint.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTWideBuffer.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace diagtest {

inline std::u16string u16(const ZTString& s) { return std::u16string(s.c_str(), static_cast<size_t>(s.length())); }

inline std::u16string units(const ZTWideBuffer& buffer) { return std::u16string(buffer.data(), buffer.length()); }

inline std::u16string units(const ZTMemBlock& block) {
  return std::u16string(reinterpret_cast<const char16_t*>(block.data()), block.size() / 2);
}

// UTF-8 with each surrogate pair as one four-byte sequence (a lone half as three bytes, which a
// checker then refuses).
inline std::string utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline std::string utf8(const ZTString& text) { return utf8(std::u16string(text.c_str(), text.length())); }

// Empty when xmllint accepts the document, else what it said (or why it could not run).
inline std::string xmllintComplaint(const std::u16string& document) {
  if (!tvqtest::shellRun("command -v xmllint >/dev/null")) return "xmllint is not installed";
  tvqtest::TempFolder folder("tvq-diag-xml");
  const std::string text = utf8(document);
  folder.write("report.xml", std::vector<uint8_t>(text.begin(), text.end()));
  std::string out;
  if (tvqtest::shellOutput("xmllint --noout " + folder.file("report.xml") + " 2>&1", out)) return std::string();
  return out.empty() ? "xmllint refused the document" : out;
}

}  // namespace diagtest
