// The two adapters of the plug-in bootstrap. CPluginHostIpcAdapter serves a plug-in process's
// host to the comm process; its creator cuts it from the host at stop and lets go of its own
// reference, and the last reference deletes it (the comm process may hold one past the stop).
// CPluginManagerIpcAdapter serves the comm process's plug-in manager to a plug-in process; it is
// made by the start-here object for each child and deletes itself when its last reference goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>

#include "processes/adapters/C_IUnknownImpl.h"
#include "processes/adapters/PluginIpcInterfaces.h"
#include "processes/plugins/IPlugin.h"
#include "runtime/core/ZTResult.h"

class CPluginHost;
class IPluginManager;

// A BSTR's text (null gives empty).
ZTString ztStringFromBstr(pal::BSTR text);
// The result as an out code and a newly allocated message; either out may be null.
void ztResultToOut(const ZTResult& result, int32_t* code, pal::BSTR* message);
// A result from an out code and message (2001 when the callee left the code unset).
ZTResult ztResultFromOut(int32_t code, pal::BSTR message);
// Wraps a local plug-in for another process: its IPluginIpcAdapter with one reference for `out`.
ZTResult ztWrapPluginForIpc(const std::shared_ptr<IPlugin>& plugin, pal::IUnknown** out);

class CPluginHostIpcAdapter final : public IPluginHostIpcAdapter {
 public:
  // `deleteOnZero` false: the owner deletes it (an adapter on the stack).
  explicit CPluginHostIpcAdapter(CPluginHost* host, bool deleteOnZero = true);
  ~CPluginHostIpcAdapter();

  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override;
  uint32_t AddRef() override;
  // 1 while references remain, 0 at zero, when it deletes itself unless made without that.
  uint32_t Release() override;
  pal::HRESULT getProcessId(int32_t* processId) override;
  pal::HRESULT getPlugin(pal::BSTR name, pal::IUnknown** plugin, int32_t* code, pal::BSTR* message) override;
  pal::HRESULT reserved(int32_t, int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT setLogFilter(int32_t debug, int32_t stat, int32_t statDb) override;
  pal::HRESULT childTerminated(pal::BSTR name, int32_t index) override;

  int32_t referenceCount() const { return count_.load(); }
  // Host adapters alive in this process: a leaked one stays counted.
  static int32_t liveCount() { return live_.load(); }

  // Cuts the adapter from its host: later calls answer RPC_E_DISCONNECTED_ without reaching it,
  // and the calls already in it are waited for (up to kDisconnectWaitMs; a call still running
  // then is logged). References stay counted as before.
  void disconnect();
  static constexpr int32_t kDisconnectWaitMs = 10000;

 private:
  // A call that reaches the host holds an entry; none is given once disconnected.
  bool enter();
  void leave();
  template <class Body>
  pal::HRESULT serveHostCall(const char16_t* name, Body&& body);

  static inline std::atomic<int32_t> live_{0};
  std::atomic<int32_t> count_{0};
  CPluginHost* host_;
  const bool deleteOnZero_;
  std::mutex gateLock_;
  std::condition_variable callsLeft_;
  int32_t callsInside_ = 0;
  bool disconnected_ = false;
};

class CPluginManagerIpcAdapter final : public C_IUnknownImpl<CPluginManagerIpcAdapter, IPluginManagerIpcAdapter> {
 public:
  // `host`: the serving process's own plug-in host, asked first by getPlugin (null: the
  // application's).
  explicit CPluginManagerIpcAdapter(IPluginManager* manager, CPluginHost* host = nullptr, bool deleteOnZero = true);

  pal::HRESULT getCommandLineString(pal::BSTR* commandLine) override;
  pal::HRESULT getPlugin(pal::BSTR name, pal::IUnknown** plugin, int32_t* code, pal::BSTR* message) override;
  pal::HRESULT getIndexedPlugin(pal::BSTR name, int32_t index, pal::IUnknown** plugin, int32_t* code,
                                pal::BSTR* message) override;
  pal::HRESULT beforeModuleQuit(int32_t processId, int32_t value) override;
  pal::HRESULT setLogFilter(int32_t debug, int32_t stat, int32_t statDb) override;
  pal::HRESULT getPluginProcessId(pal::BSTR name, int32_t index, int32_t* processId, int32_t* code,
                                  pal::BSTR* message) override;
  ~CPluginManagerIpcAdapter() override = default;

 private:
  CPluginHost* localHost() const;

  IPluginManager* manager_;
  CPluginHost* host_;
};
