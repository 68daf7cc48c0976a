// Small plug-ins, a provider and a component object for the plug-in platform tests.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/IPlugin.h"
#include "runtime/tests/TestSupport.h"

namespace plugintest {

using zttest::narrow;
inline std::string narrow(const ZTResult& r) { return narrow(r.getMessage()); }

// Counts the instances of plug-in class Tag that live; with a parent interface it records the
// children it hears of.
template <int Tag>
class CountedPlugin : public CRemotableObject<IPlugin>, public IPluginParent {
 public:
  CountedPlugin() { ++alive; ++made; }
  ~CountedPlugin() override { --alive; }
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override;
  ZTResult childTerminated(const ZTString& name, int32_t index) override {
    std::lock_guard<std::mutex> lock(childMutex);
    children.push_back(narrow(name.c_str()) + "/" + std::to_string(index));
    return ZTError::eNoError;
  }

  static inline std::atomic<int> alive{0};
  static inline std::atomic<int> made{0};
  static inline std::mutex childMutex;
  static inline std::vector<std::string> children;
};

// Plug-ins of tag 1 offer IPluginParent; others offer nothing.
template <int Tag>
ZTResult CountedPlugin<Tag>::queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) {
  out.reset();
  if (Tag == 1 && id == kPluginParentInterfaceId) {
    // A parent view that lives as long as the caller holds it, sharing nothing with the plug-in.
    struct View : IPluginParent {
      CountedPlugin* plugin;
      explicit View(CountedPlugin* p) : plugin(p) {}
      bool isProxy() override { return false; }
      ZTResult isAlive() override { return ZTStatus::eYes; }
      ZTResult childTerminated(const ZTString& name, int32_t index) override { return plugin->childTerminated(name, index); }
    };
    out = std::make_shared<View>(this);
    return ZTError::eNoError;
  }
  return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
}

// Answers what the test sets and counts the calls.
class FakeProvider : public IIpcProvider {
 public:
  ZTResult start(CPluginHost* h) override {
    host = h;
    ++starts;
    return startAnswer;
  }
  ZTResult postStart() override {
    ++postStarts;
    return ZTError::eNoError;
  }
  ZTResult stop(int32_t index) override {
    stoppedIndex = index;
    ++stops;
    return ZTError::eNoError;
  }
  ZTResult getPlugin(const ZTString& name, pal::IUnknown** out) override {
    asked.push_back(narrow(name.c_str()) + "/-1");
    *out = handOut;
    if (handOut) handOut->AddRef();
    return pluginAnswer;
  }
  ZTResult getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) override {
    asked.push_back(narrow(name.c_str()) + "/" + std::to_string(index));
    *out = handOut;
    if (handOut) handOut->AddRef();
    return pluginAnswer;
  }
  ZTResult getPluginProcessId(const ZTString&, int32_t, int32_t& processId) override {
    processId = 0;
    return ZTError::eNoError;
  }
  ZTResult setLogFilter(bool debug, bool stat, bool statDb) override {
    filter = std::to_string(debug) + std::to_string(stat) + std::to_string(statDb);
    return ZTResult(ZTError::eNoError, u"provider");
  }
  ZTResult getCommandLineString(ZTString& out) override {
    ++commandLineCalls;
    out = commandLine;
    return commandLineAnswer;
  }

  CPluginHost* host = nullptr;
  std::atomic<int> starts{0}, postStarts{0}, stops{0}, commandLineCalls{0};  // read by other threads
  int32_t stoppedIndex = -100;
  ZTResult startAnswer = ZTError::eNoError;
  ZTResult pluginAnswer = ZTError::eNoError;
  ZTResult commandLineAnswer = ZTError::eNoError;
  ZTString commandLine;
  std::string filter;
  std::vector<std::string> asked;
  pal::IUnknown* handOut = nullptr;
};

// A component object that only counts its references.
class CountingUnknown : public pal::IUnknown {
 public:
  pal::HRESULT QueryInterface(const pal::GUID&, void** object) override {
    *object = nullptr;
    return pal::hr::E_NOINTERFACE_;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
  uint32_t Release() override { return static_cast<uint32_t>(--refs); }
  std::atomic<int> refs{1};
};

}  // namespace plugintest
