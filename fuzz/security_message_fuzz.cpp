// The security-message reader: arbitrary bytes as the payload of an authentication packet. A
// message that reads must answer every getter without fault, give its trace line, and survive
// its own payload form unchanged.
#include <cstdint>
#include <memory>
#include <vector>

#include "e2esec/messages/SecurityMessage.h"
#include "runtime/core/ZTMemBlock.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto payload = std::make_shared<ZTMemBlock>(data, static_cast<uint32_t>(size));
  e2esec::SecurityMessage m;
  if (e2esec::SecurityMessage::fromPayload(payload, m).isError()) return 0;

  int32_t value = 0;
  m.getSecMsgType(value);
  ZTString name;
  e2esec::SecurityMessage::getTypeName(value, name);
  m.getAuthPktId(value);
  m.getInResponseToPktId(value);
  m.getRecipientPartId(value);
  m.getConnectionId(value);
  std::vector<int32_t> rejected;
  m.getRejectList(rejected);
  (void)m.getConnectFlag();
  (void)m.getAuthVol();
  (void)m.getAddToAtdG();
  check(m.toTraceString(0).length() <= 1024);
  check(m.toTraceString(9).length() <= 1024);

  ZTString once;
  if (m.toXML(once) != ZTError::eNoError) return 0;
  std::shared_ptr<ZTMemBlock> again;
  check(!m.toPayload(again).isError());
  e2esec::SecurityMessage back;
  check(!e2esec::SecurityMessage::fromPayload(again, back).isError());
  ZTString twice;
  check(back.toXML(twice) == ZTError::eNoError);
  check(twice == once);
  return 0;
}
