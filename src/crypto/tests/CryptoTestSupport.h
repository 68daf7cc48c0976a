// Helpers for the crypto tests: byte blocks from hexadecimal, readers over them, keys, and the
// openssl command line as an independent implementation to check against.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/primitives/ZTSymmetricKey.h"
#include "pal/files/PalLocations.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace cryptotest {

inline std::vector<uint8_t> fromHex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string toHex(const uint8_t* data, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}
inline std::string toHex(const std::vector<uint8_t>& v) { return toHex(v.data(), v.size()); }
inline std::string toHex(const ZTMemBlock& b) { return toHex(b.data(), b.size()); }

// Whether the result's message holds `text`.
inline bool mentions(const ZTResult& r, const std::string& text) {
  return zttest::narrow(r.getMessage()).find(text) != std::string::npos;
}

inline std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::shared_ptr<ZTMemBlock> blockOf(const std::vector<uint8_t>& bytes) {
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

inline ZTMemReader readerOf(const std::vector<uint8_t>& bytes) { return ZTMemReader(std::shared_ptr<const ZTMemBlock>(blockOf(bytes))); }

inline std::shared_ptr<ZTSymmetricKey> keyOf(const std::vector<uint8_t>& bytes) {
  std::shared_ptr<ZTSymmetricKey> key;
  ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(ZTSymmetricKey::create(block, key).getCode(), ZTError::eNoError);
  return key;
}

inline std::vector<uint8_t> pseudoRandom(size_t count, uint32_t seed) {
  std::vector<uint8_t> out(count);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// Runs the Python script over the arguments and expects its output lines to be `mine`, one per
// argument.
inline void expectPythonLines(const std::string& script, const std::vector<std::string>& args,
                              const std::vector<std::string>& mine) {
  std::string out;
  ASSERT_TRUE(tvqtest::python(script, args, out)) << "python3 is needed for this test";
  std::istringstream lines(out);
  std::string expected;
  for (size_t i = 0; i < mine.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, expected)) << "python3 gave fewer lines than inputs";
    EXPECT_EQ(mine[i], expected) << "input " << args[i];
  }
}

// Runs `openssl enc -<cipher>` over the input in a temporary folder. False when the tool is not
// there or fails.
inline bool opensslEnc(const std::string& cipher, const std::string& keyHex, const std::string& ivHex,
                       const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
  tvqtest::TempFolder folder("tvq-crypto");
  if (folder.path().empty()) return false;
  folder.write("in", input);
  const bool ran = tvqtest::shellRun("openssl enc -" + cipher + " -K " + keyHex + " -iv " + ivHex + " -nosalt -in " +
                                     folder.file("in") + " -out " + folder.file("out"));
  if (ran) output = folder.read("out");
  return ran;
}

// The lines a Python script prints over a test data file (tests/data/<file>), split at spaces;
// an empty field is written as "-".
inline std::vector<std::vector<std::string>> dataCases(const std::string& script, const std::string& file) {
  std::string out;
  std::vector<std::vector<std::string>> cases;
  EXPECT_TRUE(tvqtest::python(script, {std::string(TVQ_TEST_DATA) + "/" + file}, out)) << "python3 is needed";
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field == "-" ? "" : field);
    cases.push_back(row);
  }
  return cases;
}

}  // namespace cryptotest
