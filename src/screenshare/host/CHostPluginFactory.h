// The plug-in "Host" of the host process: a plug-in object whose control starts and stops it and
// which owns the screen-sharing host (CHostPlugin). The process hands the factory the creator that
// makes the host with the product's settings.
#pragma once

#include <functional>
#include <memory>

#include "processes/plugins/CPluginControlBase.h"
#include "processes/plugins/IPlugin.h"
#include "processes/plugins/IPluginFactory.h"
#include "processes/rpc/IRemotable.h"
#include "screenshare/host/CHost.h"
#include "screenshare/host/CHostPlugin.h"

inline constexpr const char16_t* kHostPluginName = u"Host";

class CHostPluginObject : public CRemotableObject<IPlugin>, public std::enable_shared_from_this<CHostPluginObject> {
 public:
  explicit CHostPluginObject(std::shared_ptr<CHostPlugin> host);
  ~CHostPluginObject() override;
  // The plug-in control, IHost and IActivitySubjectEx; any other id answers 2026. The IHost and
  // activity-subject references keep this object alive while they are held.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;
  CHostPlugin& host() { return *host_; }

 private:
  class Control;
  std::shared_ptr<CHostPlugin> host_;
  std::shared_ptr<CHost> interface_;
  std::shared_ptr<CHostActivity> activity_;
  std::shared_ptr<Control> control_;
};

// Answers a new host, or null when none can be made (the factory then answers 2004).
using HostPluginCreator = std::function<std::shared_ptr<CHostPlugin>()>;

std::shared_ptr<IPluginFactory> makeHostPluginFactory(HostPluginCreator creator);
