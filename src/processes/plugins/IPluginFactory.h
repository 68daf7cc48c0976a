// Plug-in factories: one per plug-in name, registered with the process's plug-in host, which asks
// it for the plug-in on the first request for that name.
//
// Two flags at construction: bit 0 "tracked" (the factory hands out an instance whose deletion
// it reports to the host; untracked factories keep their instance until shutdown) and bit 1
// "holds an application reference" (a living plug-in keeps the process running).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "processes/plugins/IPlugin.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IPluginFactory;

// The host as its factories see it.
class IPluginFactoryHost {
 public:
  virtual ~IPluginFactoryHost() = default;
  // A tracked plug-in of the factory is being deleted (called before the object goes).
  virtual void pluginDeleted(IPluginFactory* factory) = 0;
  // ... and has gone.
  virtual void pluginReleased(IPluginFactory* factory) = 0;
};

class IPluginFactory {
 public:
  virtual ~IPluginFactory() = default;
  virtual ZTResult create(std::shared_ptr<IPlugin>& out) = 0;
  virtual void setHost(IPluginFactoryHost* host) = 0;
  virtual ZTString getName() = 0;
  virtual bool holdsApplicationReference() = 0;
  virtual ZTResult shutdown() = 0;
};

namespace PluginFactoryFlags {
inline constexpr int32_t eTracked = 1;
inline constexpr int32_t eHoldsApplicationReference = 2;
}  // namespace PluginFactoryFlags

class CPluginFactoryBase : public IPluginFactory {
 public:
  CPluginFactoryBase(const ZTString& name, int32_t flags)
      : tracked_((flags & PluginFactoryFlags::eTracked) != 0),
        holdsApplicationReference_((flags & PluginFactoryFlags::eHoldsApplicationReference) != 0),
        name_(name) {}

  void setHost(IPluginFactoryHost* host) override { host_ = host; }
  ZTString getName() override { return name_; }
  bool holdsApplicationReference() override { return holdsApplicationReference_; }
  bool isTracked() const { return tracked_; }

 protected:
  IPluginFactoryHost* host() const { return host_; }

 private:
  bool tracked_;
  bool holdsApplicationReference_;
  ZTString name_;
  IPluginFactoryHost* host_ = nullptr;
};

// The factory of plug-in class T: constructed without arguments, or by the maker given (which
// answers null when it cannot make one). Lives in a shared pointer: a tracked instance's deleter
// keeps its factory alive.
template <class T>
class CPluginFactory : public CPluginFactoryBase, public std::enable_shared_from_this<CPluginFactory<T>> {
 public:
  using Maker = std::function<T*()>;
  using CPluginFactoryBase::CPluginFactoryBase;
  CPluginFactory(const ZTString& name, int32_t flags, Maker maker)
      : CPluginFactoryBase(name, flags), maker_(std::move(maker)) {}

  // 2004 when the plug-in cannot be made; 2021 for a tracked factory outside a shared pointer.
  ZTResult create(std::shared_ptr<IPlugin>& out) override {
    out.reset();
    const std::shared_ptr<CPluginFactory> self = this->weak_from_this().lock();
    if (isTracked() && !self) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    T* made = make_();
    if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    if (!isTracked()) {
      out = std::shared_ptr<IPlugin>(made);
      kept_ = out;
      return ZTError::eNoError;
    }
    // Reports in this order: deleted (the listeners hear of it), the object goes, released (the
    // application reference is given back, which may end the process).
    out = std::shared_ptr<IPlugin>(made, [self](IPlugin* plugin) {
      IPluginFactoryHost* h = self->host();
      if (h) h->pluginDeleted(self.get());
      delete plugin;
      if (h) h->pluginReleased(self.get());
    });
    return ZTError::eNoError;
  }

  ZTResult shutdown() override {
    kept_.reset();
    return ZTError::eNoError;
  }

 private:
  T* make_() {
    if (maker_) return maker_();
    if constexpr (std::is_default_constructible_v<T>) return new (std::nothrow) T();
    return nullptr;
  }

  Maker maker_;
  std::shared_ptr<IPlugin> kept_;
};
