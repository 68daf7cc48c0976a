// How the feature adapters of the session UI find the feature plug-in of their session: by name
// alone for a session index of 0 or less, by name and index otherwise. Tests put a lookup of
// their own in place of the process's plug-in provider.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "processes/plugins/IPlugin.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace customerui {

using PluginLookup = std::function<ZTResult(const ZTString& name, int32_t index, std::shared_ptr<IPlugin>& out)>;

// The process's plug-in provider.
PluginLookup processPluginLookup();

// The plug-in `name` of session `index`, then its interface `interfaceId` as a T.
template <class T>
ZTResult findFeatureInterface(const PluginLookup& lookup, const ZTString& name, int32_t index,
                              const pal::GUID& interfaceId, std::shared_ptr<T>& out) {
  std::shared_ptr<IPlugin> plugin;
  const ZTResult r = lookup(name, index <= 0 ? -1 : index, plugin);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const ZTResult q = pluginQueryInterface(plugin, interfaceId, out);
  if (q.isError()) return ztResultAt(q, ZT_HERE);
  if (!out) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  return ZTError::eNoError;
}

}  // namespace customerui
