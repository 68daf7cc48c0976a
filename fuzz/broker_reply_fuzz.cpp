// Arbitrary bytes through the launcher's readers of what the broker and the command line hand it:
// the first byte picks the reader. 0: the getFile reply's Base64 "Data" wrapper (a failure leaves
// the caller's block alone); 1: an action's command line, whose written-back form must read back
// to the same arguments; 2: a joinMeeting reply as container XML, read for its log options and
// session members, and redacted for the log with no secret's text left.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/action/CAction.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerLog.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

ZTString textOf(const uint8_t* data, size_t size) {
  ZTString text;
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit != 0) units.push_back(unit);
  }
  text.assign(units.c_str(), static_cast<int32_t>(units.size()));
  return text;
}

void fileWrapper(const uint8_t* data, size_t size) {
  ZTMemBlock raw(data, static_cast<uint32_t>(size));
  ZTMemBlock out(reinterpret_cast<const uint8_t*>("kept"), 4);
  if (BrokerInterface::extractFileData(raw, out).isError()) {
    check(out.size() == 4 && out.data()[0] == 'k');
  }
}

void commandLine(const uint8_t* data, size_t size) {
  CAction action(textOf(data, size));
  const ZTString written = action.toCommandLine();
  CAction back(written);
  check(back.toCommandLine() == written);
  check(back.getAction() == action.getAction() && back.getTrigger() == action.getTrigger());
}

void joinReply(const uint8_t* data, size_t size) {
  ZTContainer reply;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ZTString xml(bytes.c_str());
  if (reply.fromXML(xml).isError()) return;
  ZTString level;
  bool debug = false, stat = false, statDb = false;
  BrokerInterface::extractLogOptions(reply, level, debug, stat, statDb);
  int64_t sessionId = 0, meetingId = 0;
  int32_t build = 0;
  reply.getInt64(u"SessionId", sessionId);
  reply.getInt64(u"MeetingID", meetingId);
  reply.getInt32(u"Build", build);
  ZTString token;
  reply.getString(u"SessionToken", token);
  const ZTString logged = BrokerLog::redactedXml(reply);
  ZTString hat;
  if (!reply.getString(u"HAT", hat).isError() && hat.length() >= 12) check(logged.find(hat) < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: fileWrapper(data + 1, size - 1); break;
    case 1: commandLine(data + 1, size - 1); break;
    default: joinReply(data + 1, size - 1); break;
  }
  return 0;
}
