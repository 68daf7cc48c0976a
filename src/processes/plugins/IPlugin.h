// The interfaces every plug-in offers: IPlugin, the door to a plug-in's other interfaces, and
// IPluginParent, through which a parent plug-in hears that a child process ended. Both cross
// processes; their bindings live with the other inter-process bindings and register themselves
// in RpcFactory under the ids below.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTString.h"

// {FFF39C88-3170-9D85-41AC-F341DAD0915B}
inline constexpr pal::GUID kPluginInterfaceId = {0xFFF39C88, 0x3170, 0x9D85, {0x41, 0xAC, 0xF3, 0x41, 0xDA, 0xD0, 0x91, 0x5B}};
// {98009EDA-1735-9F87-C4A5-8B90621F9F94}
inline constexpr pal::GUID kPluginParentInterfaceId = {0x98009EDA, 0x1735, 0x9F87, {0xC4, 0xA5, 0x8B, 0x90, 0x62, 0x1F, 0x9F, 0x94}};

class IPlugin : public IIdentifiedRemotable {
 public:
  // Another interface of this plug-in by its 16-byte id; `out` is empty when the plug-in answers
  // none. Across processes the answer is wrapped by the factories registered for that id.
  virtual ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) = 0;
};

class IPluginParent : public IRemotable {
 public:
  // The child plug-in `name` ended; `index` is its process index. The value carries no further
  // meaning for the callers.
  virtual ZTResult childTerminated(const ZTString& name, int32_t index) = 0;
};

// The typed form of queryInterface: 2021 for a null plug-in, the plug-in's failure with the
// location added, 2026 when the object answered is not a T.
template <class T>
ZTResult pluginQueryInterface(const std::shared_ptr<IPlugin>& plugin, const pal::GUID& interfaceId,
                              std::shared_ptr<T>& out) {
  out.reset();
  if (!plugin) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<IRemotable> answered;
  const ZTResult r = plugin->queryInterface(interfaceId, answered);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!answered) return r;
  out = std::dynamic_pointer_cast<T>(answered);
  if (!out) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  return r;
}
