// CPluginFile: one declared plug-in executable, or one further instance of it, with its process
// host. The file first declared keeps the list of its instances (itself first); a multi-instance
// file makes a new instance for a new index on request, a single-instance file has index 0 only.
// PluginLaunch: the manager's handle on one named plug-in of a file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "processes/launch/CIpcPluginHost.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTMutex.h"

class IPluginManager;

class CPluginFile {
 public:
  CPluginFile(IPluginManager* manager, const ZTString& moduleFileName, bool singleInstance, int32_t launchMode,
              bool asUser, const ZTString& extraParameters, int32_t index);
  virtual ~CPluginFile() = default;
  CPluginFile(const CPluginFile&) = delete;
  CPluginFile& operator=(const CPluginFile&) = delete;

  // The instance of `index`: an existing one, else (multi-instance, index 1 or more) a new one
  // with `created` set; null when the file cannot serve the index.
  std::shared_ptr<CPluginFile> getInstance(int32_t index, bool& created);
  // Binds the first file to the shared pointer that owns it (instance 0 answers itself).
  void setSelf(const std::shared_ptr<CPluginFile>& self) { self_ = self; }

  CIpcPluginHost& host() { return *host_; }
  const ZTString& moduleFileName() const { return moduleFileName_; }
  bool isSingleInstance() const { return singleInstance_; }
  int32_t index() const { return index_; }

  ZTResult getPlugin(const ZTString& name, pal::IUnknown** out) { return host_->getPlugin(name, out); }
  ZTResult setLogFilter(bool debug, bool stat, bool statDb) { return host_->setLogFilter(debug, stat, statDb); }
  void detach() { host_->detachProcess(); }

 private:
  std::unique_ptr<CIpcPluginHost> host_;
  ZTString moduleFileName_;
  ZTString extraParameters_;
  int32_t launchMode_;
  bool asUser_;
  bool singleInstance_;
  int32_t index_;
  IPluginManager* manager_;
  ZTMutex mutex_;
  std::weak_ptr<CPluginFile> self_;
  std::vector<std::shared_ptr<CPluginFile>> instances_;
};

class PluginLaunch {
 public:
  // Retries while the plug-in answers 2031 (not ready): 20 more times, this far apart.
  static constexpr int32_t kNotReadyRetries = 20;
  static constexpr int32_t kNotReadyRetryMs = 500;

  PluginLaunch(const ZTString& name, CPluginFile* file) : name_(name), file_(file) {}
  virtual ~PluginLaunch() = default;

  // 1001 when the file may have several instances, else 1000.
  ZTResult isMultiInstance() const;
  // 2026 "Invalid index value" for an index the file cannot serve.
  ZTResult getPlugin(int32_t index, pal::IUnknown** out);
  const ZTString& name() const { return name_; }
  CPluginFile* file() const { return file_; }

 private:
  ZTString name_;
  CPluginFile* file_;
};
