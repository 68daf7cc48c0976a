#include "automation/entrypoints/EntryPointAnswers.h"

#include "runtime/core/ZTNarrowString.h"

namespace tvq::automation {

std::string utf8Cut(const ZTString& text, size_t bound) {
  const ZTUTF8String whole(text);
  std::string out(whole.data() ? whole.data() : "", static_cast<size_t>(whole.byteLength()));
  if (out.size() <= bound) return out;
  size_t end = bound;
  while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
  out.resize(end);
  return out;
}

ZTString textFromUtf8(const std::string& bytes) {
  ZTString text;
  text.fromUTF8(bytes.data(), static_cast<int32_t>(bytes.size()));
  return text;
}

void QBNAnswer::send() const {
  if (!callback) return;
  const ZTResult sent = callback->sendResponse(ZTError::eNoError, bytes);
  if (sent.isError()) ztLogResultAt(ZTLogLevel::eError, sent, ZT_HERE);
}

void answerReplaced(const std::shared_ptr<IQBNAsyncCallback>& replaced) {
  if (!replaced) return;
  const ZTResult sent =
      replaced->sendResponse(ztErrorAt(ZTThreadError::eCanceled, u"Replaced by a later request", ZT_HERE), {});
  if (sent.isError()) ztLogResultAt(ZTLogLevel::eError, sent, ZT_HERE);
}

}  // namespace tvq::automation
