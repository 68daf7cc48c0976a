// The session listener across processes: the listener lives in a plug-in process, the session in
// the comm process holds a CMSessionListenerIpcProxy and calls its events from the listener's
// delivery. The adapter keeps its listener (the session's table keeps the proxy) and embeds the
// bare listener adapter; the proxy's teardown disposes that one only (MListenerIpc.h). Vectors
// cross as their elements' bytes (an empty one as a null BSTR), the fatal error as its code and
// message.
#pragma once

#include "ipc/session/mcast/MListenerIpc.h"

struct MSessionListenerIpc {
  using Interface = comm::mcapi::IMSessionListener;
  using Embedded = MListenerIpc;
  static constexpr const char16_t* kName = u"IMSessionListener";
  static constexpr const char* kComName = "IMSessionListenerIpcAdapter";
  // {3C7E0D20-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0D20, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::participantStatusEvent>(u"participantStatusEvent"),
      ipcOp<&Interface::channelStatusEvent>(u"channelStatusEvent"),
      ipcOp<&Interface::sessionStatusEvent>(u"sessionStatusEvent"), ipcOp<&Interface::sessionEvent>(u"sessionEvent"),
      ipcOp<&Interface::lowMemoryEvent>(u"lowMemoryEvent"), ipcOp<&Interface::fatalErrorEvent>(u"fatalErrorEvent"),
      ipcOp<&Interface::connectionStatusEvent>(u"connectionStatusEvent"),
      ipcOp<&Interface::endpointSecEvent>(u"endpointSecEvent"),
      ipcOp<&Interface::genericMessageEvent>(u"genericMessageEvent"));
};
TVQ_IPC_BINDING_EXTERN(MSessionListenerIpc);

using IMSessionListenerIpcAdapter = IpcComInterface<MSessionListenerIpc>;
using CMSessionListenerIpcAdapter = CIpcAdapter<MSessionListenerIpc>;

class CMSessionListenerIpcProxy final : public CMListenerKindIpcProxy<MSessionListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMSessionListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMSessionListenerIpcProxy>(out, pointer);
  }

  ZTResult participantStatusEvent(const std::vector<int32_t>& participantIds, const std::vector<int32_t>& phases,
                                  const std::vector<int32_t>& actives, const std::vector<int64_t>& times) override;
  ZTResult channelStatusEvent(const std::vector<int32_t>& authors, const std::vector<int32_t>& channelNumbers,
                              const std::vector<int32_t>& modes) override;
  ZTResult sessionStatusEvent(int32_t status, int64_t time) override;
  ZTResult sessionEvent(int32_t code, int32_t value, int64_t time) override;
  ZTResult lowMemoryEvent(int32_t value1, int32_t value2) override;
  ZTResult fatalErrorEvent(const ZTResult& error) override;
  ZTResult connectionStatusEvent(int32_t status) override;
  ZTResult endpointSecEvent(int32_t code, int32_t participantId) override;
  ZTResult genericMessageEvent(const ZTString& name, const ZTContainer& parameters) override;
};

template <>
struct IpcBindingOf<comm::mcapi::IMSessionListener> {
  using Desc = MSessionListenerIpc;
  using Proxy = CMSessionListenerIpcProxy;
};

inline const bool gMSessionListenerIpcMarshaler = ipcMarshalerFlag<MSessionListenerIpc>();
