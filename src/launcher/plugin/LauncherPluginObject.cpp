// The LAUNCHERCUSTOMER plug-in object: the door to the launcher's control.
#include <mutex>

#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "processes/plugins/IPluginFactory.h"

namespace {

// Holds its plug-in object for as long as the comm process holds the control: releasing the
// object gives back the process's application reference, so the process ends only after the
// comm process has let go of the control.
class LauncherControlHolder {
 public:
  void hold(std::shared_ptr<IPlugin> plugin) { plugin_ = std::move(plugin); }

 private:
  std::shared_ptr<IPlugin> plugin_;
};

// The holder is the first base, so it lets go of the plug-in object (and with it, maybe, of the
// process) only after the launcher itself has gone.
struct HeldLauncher final : LauncherControlHolder, CLauncherCustomerPlugin {
  explicit HeldLauncher(LauncherServices services) : CLauncherCustomerPlugin(std::move(services)) {}
};

// The parent side: the plug-in host tells the launcher that a child process ended.
class LauncherParent final : public IPluginParent {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult childTerminated(const ZTString& name, int32_t) override { return CLauncherPlatform::childTerminated(name); }
};

class LauncherPluginObject final : public CRemotableObject<IPlugin> {
 public:
  LauncherPluginObject() : LauncherPluginObject(LauncherServices::defaults()) {}
  explicit LauncherPluginObject(LauncherServices services) : kept_(std::make_shared<HeldLauncher>(std::move(services))) {}
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id == kPluginParentInterfaceId) {
      out = std::make_shared<LauncherParent>();
      return ZTError::eNoError;
    }
    if (id != kPluginControlInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<HeldLauncher> control = kept_ ? kept_ : handedOut_.lock();
    if (!control) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    handedOut_ = control;
    kept_.reset();
    out = std::static_pointer_cast<IPluginControl>(control);
    return ZTError::eNoError;
  }
  std::shared_ptr<HeldLauncher> kept() const { return kept_; }

 private:
  std::mutex mutex_;
  std::shared_ptr<HeldLauncher> kept_;
  std::weak_ptr<HeldLauncher> handedOut_;
};

// Tracked, and holding the process's application reference while the launcher lives.
class LauncherFactory final : public CPluginFactory<LauncherPluginObject> {
 public:
  LauncherFactory()
      : CPluginFactory(u"LAUNCHERCUSTOMER", PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference) {}
  ZTResult create(std::shared_ptr<IPlugin>& out) override {
    const ZTResult r = CPluginFactory::create(out);
    if (!r.isError() && out) {
      const auto object = std::static_pointer_cast<LauncherPluginObject>(out);
      if (object->kept()) object->kept()->hold(out);
    }
    return r;
  }
};

}  // namespace

std::shared_ptr<IPluginFactory> makeLauncherCustomerFactory() { return std::make_shared<LauncherFactory>(); }

std::shared_ptr<IPlugin> makeLauncherCustomerPlugin(LauncherServices services) {
  auto object = std::make_shared<LauncherPluginObject>(std::move(services));
  object->kept()->hold(object);
  return object;
}
