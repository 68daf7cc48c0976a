// An activity subject across processes: the host plug-in and the file-transfer plug-in answer it
// in their processes, session control's inactivity monitor polls it through a
// CActivitySubjectExIpcProxy. The seconds cross as a long.
#pragma once

#include <memory>

#include "ipc/core/IpcBinding.h"
#include "sessioncontrol/plugin/IActivitySubjectEx.h"

struct ActivitySubjectExIpc {
  using Interface = IActivitySubjectEx;
  static constexpr const char16_t* kName = u"IActivitySubjectEx";
  static constexpr const char* kComName = "IActivitySubjectExIpcAdapter";
  // {5F0C2A39-7B44-4C19-8E2D-3A6B9C1D0E52}
  static constexpr pal::GUID kComIid = {0x5F0C2A39, 0x7B44, 0x4C19, {0x8E, 0x2D, 0x3A, 0x6B, 0x9C, 0x1D, 0x0E, 0x52}};
  static constexpr pal::GUID kInterfaceId = kActivitySubjectExInterfaceId;
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&Interface::getTimeSinceActivity>(u"getTimeSinceActivity"));
};
TVQ_IPC_BINDING_EXTERN(ActivitySubjectExIpc);

using IActivitySubjectExIpcAdapter = IpcComInterface<ActivitySubjectExIpc>;
using CActivitySubjectExIpcAdapter = CIpcAdapter<ActivitySubjectExIpc>;

class CActivitySubjectExIpcProxy final : public CIpcProxy<ActivitySubjectExIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IActivitySubjectEx>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CActivitySubjectExIpcProxy>(out, pointer);
  }
  ZTResult getTimeSinceActivity(int32_t& seconds) override;
};

template <>
struct IpcBindingOf<IActivitySubjectEx> {
  using Desc = ActivitySubjectExIpc;
  using Proxy = CActivitySubjectExIpcProxy;
};
TVQ_IPC_FACTORIES_EXTERN(ActivitySubjectExIpc, CActivitySubjectExIpcProxy);

inline const bool gActivitySubjectExIpcMarshaler = ipcMarshalerFlag<ActivitySubjectExIpc>();
inline const RpcFactoryRegistration gActivitySubjectExIpcFactories =
    ipcRegisterFactories<ActivitySubjectExIpc, CActivitySubjectExIpcProxy>(u"ActivitySubjectEx");
