// The proxies of the bootstrap interfaces; their registration is the marshaller set-up.
#include "processes/adapters/PluginIpcInterfaces.h"

namespace {

class CPluginHostIpcProxy final : public pal::InterfaceProxy<IPluginHostIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  pal::HRESULT getProcessId(int32_t* processId) override { return call<0>(processId); }
  pal::HRESULT getPlugin(pal::BSTR name, pal::IUnknown** plugin, int32_t* code, pal::BSTR* message) override {
    return call<1>(name, plugin, code, message);
  }
  pal::HRESULT reserved(int32_t first, int32_t second) override { return call<2>(first, second); }
  pal::HRESULT setLogFilter(int32_t debug, int32_t stat, int32_t statDb) override {
    return call<3>(debug, stat, statDb);
  }
  pal::HRESULT childTerminated(pal::BSTR name, int32_t index) override { return call<4>(name, index); }
};

class CPluginManagerIpcProxy final : public pal::InterfaceProxy<IPluginManagerIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  pal::HRESULT getCommandLineString(pal::BSTR* commandLine) override { return call<0>(commandLine); }
  pal::HRESULT getPlugin(pal::BSTR name, pal::IUnknown** plugin, int32_t* code, pal::BSTR* message) override {
    return call<1>(name, plugin, code, message);
  }
  pal::HRESULT getIndexedPlugin(pal::BSTR name, int32_t index, pal::IUnknown** plugin, int32_t* code,
                                pal::BSTR* message) override {
    return call<2>(name, index, plugin, code, message);
  }
  pal::HRESULT beforeModuleQuit(int32_t processId, int32_t value) override { return call<3>(processId, value); }
  pal::HRESULT setLogFilter(int32_t debug, int32_t stat, int32_t statDb) override {
    return call<4>(debug, stat, statDb);
  }
  pal::HRESULT getPluginProcessId(pal::BSTR name, int32_t index, int32_t* processId, int32_t* code,
                                  pal::BSTR* message) override {
    return call<5>(name, index, processId, code, message);
  }
};

class CStartHereIpcProxy final : public pal::InterfaceProxy<IStartHereIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  pal::HRESULT getPluginManager(pal::IUnknown** manager) override { return call<0>(manager); }
  pal::HRESULT setPluginHost(pal::IUnknown* host) override { return call<1>(host); }
};

const bool gPluginHostIpcMarshaler = pal::registerInterface<IPluginHostIpcAdapter, CPluginHostIpcProxy>();
const bool gPluginManagerIpcMarshaler = pal::registerInterface<IPluginManagerIpcAdapter, CPluginManagerIpcProxy>();
const bool gStartHereIpcMarshaler = pal::registerInterface<IStartHereIpcAdapter, CStartHereIpcProxy>();

}  // namespace

bool pluginHostIpcMarshalerReady() { return gPluginHostIpcMarshaler; }
bool pluginManagerIpcMarshalerReady() { return gPluginManagerIpcMarshaler; }
bool startHereIpcMarshalerReady() { return gStartHereIpcMarshaler; }
