#include "screenshare/host/CHostPluginFactory.h"

#include <new>
#include <utility>

// Stopping the plug-in stops screen capture; starting only marks it started (session control
// drives the rest).
class CHostPluginObject::Control : public CPluginControlBase {
 public:
  explicit Control(CHostPlugin& host) : host_(host) {}
  ZTResult start(const ZTContainer&) override { return setStatus(PluginStatus::ePS_Started); }
  ZTResult stop(const ZTContainer&) override {
    ZTResult r = host_.stopScreenCapture();
    if (r.isError()) r.logWarning(u"CHostPlugin::term()");
    return setStatus(PluginStatus::ePS_Stopped);
  }
  ZTResult canStop(bool& can) override {
    can = true;
    return ZTError::eNoError;
  }

 private:
  CHostPlugin& host_;
};

CHostPluginObject::CHostPluginObject(std::shared_ptr<CHostPlugin> host)
    : host_(std::move(host)),
      interface_(std::make_shared<CHost>(host_)),
      activity_(std::make_shared<CHostActivity>(host_)),
      control_(std::make_shared<Control>(*host_)) {}

CHostPluginObject::~CHostPluginObject() = default;

ZTResult CHostPluginObject::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  out.reset();
  if (interfaceId == kHostInterfaceId) {
    out = std::shared_ptr<CHost>(shared_from_this(), interface_.get());
    return ZTError::eNoError;
  }
  if (interfaceId == kActivitySubjectExInterfaceId) {
    out = std::shared_ptr<CHostActivity>(shared_from_this(), activity_.get());
    return ZTError::eNoError;
  }
  if (interfaceId != kPluginControlInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  out = control_;
  return ZTError::eNoError;
}

std::shared_ptr<IPluginFactory> makeHostPluginFactory(HostPluginCreator creator) {
  auto make = [creator = std::move(creator)]() -> CHostPluginObject* {
    std::shared_ptr<CHostPlugin> host = creator ? creator() : nullptr;
    return host ? new (std::nothrow) CHostPluginObject(std::move(host)) : nullptr;
  };
  return std::make_shared<CPluginFactory<CHostPluginObject>>(
      kHostPluginName, PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference, std::move(make));
}
