// A feature plug-in that answers one interface, and a lookup that finds it and notes each ask.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "customerui/session/FeaturePluginLookup.h"

namespace customerui::test {

class OneInterfacePlugin : public CRemotableObject<IPlugin> {
 public:
  OneInterfacePlugin(pal::GUID id, std::shared_ptr<IRemotable> object) : id_(id), object_(std::move(object)) {}
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override {
    // The result is judged by out itself, which stays untouched for another id, so eNotFound needs
    // out to come in empty.
    if (interfaceId == id_) out = object_;
    return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
  }

 private:
  pal::GUID id_;
  std::shared_ptr<IRemotable> object_;
};

struct LookupRecord {
  std::vector<std::pair<std::u16string, int32_t>> asked;
  std::shared_ptr<IPlugin> plugin;

  // The callable points into this record, which must stay in place as long as the callable is
  // used. It reads plugin at each call, and notes the ask first, so a failed lookup is counted
  // too.
  PluginLookup lookup() {
    return [this](const ZTString& name, int32_t index, std::shared_ptr<IPlugin>& out) {
      asked.emplace_back(name.c_str(), index);
      out = plugin;
      return plugin ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
    };
  }
};

}  // namespace customerui::test
