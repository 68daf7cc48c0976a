#include "combined/mains/LauncherStandIn.h"

#include "processes/plugins/CPluginControlBase.h"
#include "processes/plugins/IPlugin.h"
#include "processes/plugins/IPluginFactory.h"
#include "processes/rpc/IRemotable.h"

namespace {

// Holds its plug-in until stopped: the comm process keeps only the control, and the plug-in's
// release is what gives back the process's application reference.
class StandInControl : public CPluginControlBase {
 public:
  ZTResult start(const ZTContainer&) override { return setStatus(PluginStatus::ePS_Started); }
  ZTResult stop(const ZTContainer&) override {
    // The plug-in may take this control with it: nothing here is touched after the move.
    const std::shared_ptr<IPlugin> gone = std::move(plugin_);
    return setStatus(PluginStatus::ePS_Stopped);
  }
  ZTResult canStop(bool& can) override {
    can = true;
    return ZTError::eNoError;
  }
  void hold(std::shared_ptr<IPlugin> plugin) { plugin_ = std::move(plugin); }

 private:
  std::shared_ptr<IPlugin> plugin_;
};

class LauncherStandIn : public CRemotableObject<IPlugin> {
 public:
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id != kPluginControlInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    out = control_;
    return ZTError::eNoError;
  }
  const std::shared_ptr<StandInControl>& control() const { return control_; }

 private:
  std::shared_ptr<StandInControl> control_ = std::make_shared<StandInControl>();
};

class StandInFactory : public CPluginFactory<LauncherStandIn> {
 public:
  StandInFactory()
      : CPluginFactory(u"LAUNCHERCUSTOMER", PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference) {}
  ZTResult create(std::shared_ptr<IPlugin>& out) override {
    const ZTResult r = CPluginFactory::create(out);
    if (!r.isError() && out) std::static_pointer_cast<LauncherStandIn>(out)->control()->hold(out);
    return r;
  }
};

}  // namespace

std::shared_ptr<IPluginFactory> makeLauncherStandInFactory() { return std::make_shared<StandInFactory>(); }
