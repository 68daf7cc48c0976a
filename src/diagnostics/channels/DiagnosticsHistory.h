// The history of the reports published in one session, so that an expert who joins later
// receives them. The file is a sequence of records, each the uncompressed report block followed
// by its length (32 bits, little-endian), read from the end.
//
// It holds the customer's machine inventory, so it lives in a folder only its owner may enter,
// is written owner-only without following links, and is removed when the session's channel goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class DiagnosticsHistory {
 public:
  static constexpr uint64_t kPreserveBudget = 2097152;

  // The newest blocks whose sizes add up to at most `budget`, oldest first. The walk stops at a
  // length that reaches before the start of the file or past the budget.
  static std::vector<ZTMemBlock> walk(const uint8_t* bytes, size_t size, uint64_t budget = kPreserveBudget);

  // The file's Windows path for a session, in the common application-data folder; empty when
  // that folder cannot be had.
  static std::u16string pathFor(uint64_t sessionId);

  explicit DiagnosticsHistory(std::u16string path) : path_(std::move(path)) {}
  // 2007 without a name; 2006 when the private folder cannot be made; 2010 when writing fails.
  ZTResult append(const ZTMemBlock& block);
  // 2007 without a name, 2008 when there is no file.
  ZTResult read(std::vector<ZTMemBlock>& blocks) const;
  void remove();
  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
};
