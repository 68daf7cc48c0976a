// Helpers for the crypto tests: byte blocks from hexadecimal, readers over them, keys, and the
// openssl command line as an independent implementation to check against.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/ZTSymmetricKey.h"
#include "pal/files/PalLocations.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/tests/TestSupport.h"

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
  ASSERT_TRUE(zttest::python(script, args, out)) << "python3 is needed for this test";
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
  std::string folder;
  if (!pal::createUniqueFolder("/tmp/tvq-crypto-", folder)) return false;
  const std::string in = std::string(folder) + "/in", out = std::string(folder) + "/out";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), input.size());
  const std::string command = "openssl enc -" + cipher + " -K " + keyHex + " -iv " + ivHex + " -nosalt -in " + in +
                              " -out " + out + " 2>/dev/null";
  const bool ran = std::system(command.c_str()) == 0;
  if (ran) {
    std::ifstream file(out, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return ran;
}

// The lines a Python script prints over a test data file (tests/data/<file>), split at spaces;
// an empty field is written as "-".
inline std::vector<std::vector<std::string>> dataCases(const std::string& script, const std::string& file) {
  std::string out;
  std::vector<std::vector<std::string>> cases;
  EXPECT_TRUE(zttest::python(script, {std::string(TVQ_TEST_DATA) + "/" + file}, out)) << "python3 is needed";
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field == "-" ? "" : field);
    cases.push_back(row);
  }
  return cases;
}

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    pal::createUniqueFolder("/tmp/tvq-crypto-", path_);
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// Runs a shell command quietly; true when it succeeded.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace cryptotest
