#include "ipc/session/mcast/McastIpcValues.h"

ZTResult IpcChannelIdForm::write(const comm::types::ChannelUUId& id, pal::BSTR* out) {
  uint8_t bytes[8];
  std::memcpy(bytes, &id.author, 4);
  std::memcpy(bytes + 4, &id.channel, 4);
  const ZTResult r = RpcComTranslators::toBstrBuffer(bytes, sizeof bytes, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult IpcChannelIdForm::read(pal::BSTR in, comm::types::ChannelUUId& id) {
  if (pal::sysStringByteLen(in) != 8) return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  const auto* bytes = reinterpret_cast<const uint8_t*>(in);
  std::memcpy(&id.author, bytes, 4);
  std::memcpy(&id.channel, bytes + 4, 4);
  return ZTError::eNoError;
}
