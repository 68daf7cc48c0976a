// What the entry points share in answering: texts out as UTF-8 cut on a character boundary, texts
// in from UTF-8, and answers that are made under an entry point's lock and sent after it, so that
// an agent calling back from inside sendResponse finds the entry point free.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "automation/ipc/EntryPointIpc.h"

namespace tvq::automation {

// UTF-8, at most `bound` bytes of whole characters.
std::string utf8Cut(const ZTString& text, size_t bound);
// Bytes the agent sent as UTF-8 (zero bytes kept).
ZTString textFromUtf8(const std::string& bytes);

// An answer taken from the pending slot; send() with no lock held.
struct QBNAnswer {
  std::shared_ptr<IQBNAsyncCallback> callback;
  std::string bytes;
  // Result 2000 and the bytes; a failure is logged. Nothing without a callback.
  void send() const;
};

// A pending request replaced by a later one: its caller hears an error instead of nothing.
void answerReplaced(const std::shared_ptr<IQBNAsyncCallback>& replaced);

}  // namespace tvq::automation
