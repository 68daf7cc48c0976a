// The hand-written inter-process interfaces of the plug-in bootstrap: the plug-in host of a plug-in
// process (IPluginHostIpcAdapter), the comm process's plug-in manager (IPluginManagerIpcAdapter)
// and the start-here object a parent registers for one launch (IStartHereIpcAdapter). Results in
// the platform's own terms travel as an out code and an out message (the call answers S_OK);
// booleans travel as 32-bit values. Each interface's marshaller registers itself when the library
// loads; the flags below tell whether that worked.
#pragma once

#include <cstdint>

#include "pal/objcall/PalObjectCallInterface.h"
#include "pal/objcall/PalOleAuto.h"

// The interface of a plug-in object handed across processes (made by the server factory of the
// "Plugin" service id, so only its id is needed here).
// {AD1BD8E4-8EE0-29AB-0007-2EAA86BED45A}
inline constexpr pal::GUID kPluginIpcAdapterIid = {0xAD1BD8E4, 0x8EE0, 0x29AB, {0x00, 0x07, 0x2E, 0xAA, 0x86, 0xBE, 0xD4, 0x5A}};

class IPluginHostIpcAdapter : public pal::IUnknown {
 public:
  // {6B1CFEB2-AB5C-4BA8-97C6-7878C1D584E9}
  static constexpr pal::GUID kIid = {0x6B1CFEB2, 0xAB5C, 0x4BA8, {0x97, 0xC6, 0x78, 0x78, 0xC1, 0xD5, 0x84, 0xE9}};
  virtual pal::HRESULT getProcessId(int32_t* processId) = 0;
  virtual pal::HRESULT getPlugin(pal::BSTR name, pal::IUnknown** plugin, int32_t* code, pal::BSTR* message) = 0;
  // Kept for the slot order; does nothing.
  virtual pal::HRESULT reserved(int32_t first, int32_t second) = 0;
  virtual pal::HRESULT setLogFilter(int32_t debug, int32_t stat, int32_t statDb) = 0;
  virtual pal::HRESULT childTerminated(pal::BSTR name, int32_t index) = 0;

 protected:
  ~IPluginHostIpcAdapter() = default;
};

class IPluginManagerIpcAdapter : public pal::IUnknown {
 public:
  // {392E90D3-7889-43D7-87FF-E519359851AA}
  static constexpr pal::GUID kIid = {0x392E90D3, 0x7889, 0x43D7, {0x87, 0xFF, 0xE5, 0x19, 0x35, 0x98, 0x51, 0xAA}};
  virtual pal::HRESULT getCommandLineString(pal::BSTR* commandLine) = 0;
  virtual pal::HRESULT getPlugin(pal::BSTR name, pal::IUnknown** plugin, int32_t* code, pal::BSTR* message) = 0;
  virtual pal::HRESULT getIndexedPlugin(pal::BSTR name, int32_t index, pal::IUnknown** plugin, int32_t* code,
                                        pal::BSTR* message) = 0;
  virtual pal::HRESULT beforeModuleQuit(int32_t processId, int32_t value) = 0;
  virtual pal::HRESULT setLogFilter(int32_t debug, int32_t stat, int32_t statDb) = 0;
  virtual pal::HRESULT getPluginProcessId(pal::BSTR name, int32_t index, int32_t* processId, int32_t* code,
                                          pal::BSTR* message) = 0;

 protected:
  ~IPluginManagerIpcAdapter() = default;
};

class IStartHereIpcAdapter : public pal::IUnknown {
 public:
  // {FF6D482A-DDC9-487C-A9DC-D3CDC2B32E45}
  static constexpr pal::GUID kIid = {0xFF6D482A, 0xDDC9, 0x487C, {0xA9, 0xDC, 0xD3, 0xCD, 0xC2, 0xB3, 0x2E, 0x45}};
  virtual pal::HRESULT getPluginManager(pal::IUnknown** manager) = 0;
  virtual pal::HRESULT setPluginHost(pal::IUnknown* host) = 0;

 protected:
  ~IStartHereIpcAdapter() = default;
};

// The service's start-here loader; this system only names its id (no forward object exists here).
// {76F808F8-F053-4DEA-B4DF-A7CAF10A3C40}
inline constexpr pal::GUID kStartHereForwardIpcAdapterIid = {
    0x76F808F8, 0xF053, 0x4DEA, {0xB4, 0xDF, 0xA7, 0xCA, 0xF1, 0x0A, 0x3C, 0x40}};

PAL_INTERFACE(IPluginHostIpcAdapter, &IPluginHostIpcAdapter::getProcessId, &IPluginHostIpcAdapter::getPlugin,
              &IPluginHostIpcAdapter::reserved, &IPluginHostIpcAdapter::setLogFilter,
              &IPluginHostIpcAdapter::childTerminated)
PAL_INTERFACE(IPluginManagerIpcAdapter, &IPluginManagerIpcAdapter::getCommandLineString,
              &IPluginManagerIpcAdapter::getPlugin, &IPluginManagerIpcAdapter::getIndexedPlugin,
              &IPluginManagerIpcAdapter::beforeModuleQuit, &IPluginManagerIpcAdapter::setLogFilter,
              &IPluginManagerIpcAdapter::getPluginProcessId)
PAL_INTERFACE(IStartHereIpcAdapter, &IStartHereIpcAdapter::getPluginManager, &IStartHereIpcAdapter::setPluginHost)

// Whether each marshaller registered when the library loaded.
bool pluginHostIpcMarshalerReady();
bool pluginManagerIpcMarshalerReady();
bool startHereIpcMarshalerReady();
