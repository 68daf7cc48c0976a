#include "customerui/session/FeaturePluginLookup.h"

#include "processes/plugins/PluginProvider.h"

namespace customerui {

PluginLookup processPluginLookup() {
  return [](const ZTString& name, int32_t index, std::shared_ptr<IPlugin>& out) {
    return PluginProvider::getPlugin(name, index, out);
  };
}

}  // namespace customerui
