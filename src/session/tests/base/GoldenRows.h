// The check of one row of a golden-bytes table, both ways: the writer must have produced exactly
// the row's bytes, and the reader, given exactly them, must give back the row's fields and leave
// nothing unread. A row's reader answers the fields of what it read, or readFields' failure text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "session/tests/base/RecordBytes.h"

namespace sessiontest {

// `fields` when the read succeeded, else the failure with its code, which no row's fields match.
inline std::string readFields(const ZTResult& read, std::string fields) {
  return read.isError() ? "failed with " + std::to_string(read.getCode()) : std::move(fields);
}

// `written`: the writer's bytes (empty when it failed, as written() gives them).
inline void expectGoldenRow(const std::string& name, const Bytes& bytes, const Bytes& written,
                            const std::string& fields, const std::function<std::string(ZTMemReader&)>& read) {
  SCOPED_TRACE(name);
  EXPECT_EQ(written, bytes) << "the writer";
  ZTMemReader reader = readerOf(bytes);
  EXPECT_EQ(read(reader), fields) << "the reader";
  EXPECT_EQ(reader.remaining(), 0u) << "the reader";
}

}  // namespace sessiontest
