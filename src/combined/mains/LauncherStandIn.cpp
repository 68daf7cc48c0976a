#include "combined/mains/LauncherStandIn.h"

#include <mutex>

#include "processes/plugins/CPluginControlBase.h"
#include "processes/plugins/IPlugin.h"
#include "processes/plugins/IPluginFactory.h"
#include "processes/rpc/IRemotable.h"

namespace {

// Holds its plug-in for as long as the comm process holds the control: the plug-in's release is
// what gives back the process's application reference, so the process ends only after the comm
// process has disposed of its control. (Released at the stop, the process could end before the
// comm process's proxy disposed of the control, which then failed against a process gone.)
class StandInControl : public CPluginControlBase {
 public:
  ZTResult start(const ZTContainer&) override { return setStatus(PluginStatus::ePS_Started); }
  ZTResult stop(const ZTContainer&) override { return setStatus(PluginStatus::ePS_Stopped); }
  ZTResult canStop(bool& can) override {
    can = true;
    return ZTError::eNoError;
  }
  void hold(std::shared_ptr<IPlugin> plugin) { plugin_ = std::move(plugin); }

 private:
  std::shared_ptr<IPlugin> plugin_;
};

// Keeps its control until it is first handed out; after that the holders of the control keep
// both alive.
class LauncherStandIn : public CRemotableObject<IPlugin> {
 public:
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id != kPluginControlInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<StandInControl> control = kept_ ? kept_ : handedOut_.lock();
    if (!control) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    handedOut_ = control;
    kept_.reset();
    out = control;
    return ZTError::eNoError;
  }
  const std::shared_ptr<StandInControl>& control() const { return kept_; }

 private:
  std::mutex mutex_;
  std::shared_ptr<StandInControl> kept_ = std::make_shared<StandInControl>();
  std::weak_ptr<StandInControl> handedOut_;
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
