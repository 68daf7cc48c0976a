#include "transfer/records/FileTransferCommand.h"

#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "transfer/pipe/DataPipeDefs.h"
#include "transfer/pipe/ZTDataPipeMessage.h"

namespace ftcmd {

namespace {

constexpr size_t kMaxComponentBytes = 255;

bool safeComponent(std::u16string_view part, std::string& utf8) {
  if (part.empty() || part == u"." || part == u"..") return false;
  for (char16_t c : part)
    if (c < 0x20 || c == 0x7F || c == u':' || c == u'\\' || c == u'/') return false;
  utf8 = datapipe::toUtf8(ZTString(std::u16string(part).c_str()));
  return !utf8.empty() && utf8.size() <= kMaxComponentBytes;
}

}  // namespace

ZTResult buildCommand(uint8_t code, const ZTString& payload, ZTMemBlockPtr& frame) {
  ZTMemWriter w;
  ZTResult r = startPipeFrame(code, frame, w);
  if (!r.isError()) r = w.writeString(payload);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  fixFrameLength(*frame);
  return ZTError::eNoError;
}

ZTResult readPayload(const ZTMemBlockPtr& block, ZTString& payload) {
  if (!block) return ztErrorAt(ZTError::eEnd, ZT_HERE);
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  ZTResult r = reader.readString(payload);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

bool splitPeerFolder(std::u16string_view path, std::vector<std::string>& components) {
  components.clear();
  if (path.empty()) return true;
  if (path.front() == u'\\' || path.front() == u'/') return false;  // root or UNC prefix
  if (path.back() == u'\\' || path.back() == u'/') path.remove_suffix(1);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = path.size();
    std::string part;
    if (!safeComponent(path.substr(start, end - start), part)) {
      components.clear();
      return false;
    }
    components.push_back(std::move(part));
    start = end + 1;
  }
  return true;
}

bool isSafePeerName(std::u16string_view name, std::string& utf8) { return safeComponent(name, utf8); }

}  // namespace ftcmd
