// The plug-in "Host" of the host process: a plug-in object whose control starts and stops it and
// which owns the screen-sharing host (CHostPlugin) over the X display of the session, playing
// input through XTest with the US layout's keys.
#pragma once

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
  CHostPluginObject();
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

std::shared_ptr<IPluginFactory> makeHostPluginFactory();
