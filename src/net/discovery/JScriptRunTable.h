// The proxy scripts a sniffing run was told of: one run per script address, however many
// sniffers name it. A run starts one processor per factory; when they have all finished, every
// proxy they found goes to the collector with the run's sources, and again each time a later
// sniffer adds a source bit. On the scheduler's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/discovery/JProxyRecords.h"

namespace comm::dodiv {

class JScheduler;
class JScriptRun;
class JScriptRunTable;
class JSniffWork;

// Evaluates one script for the table's target; adds what it finds to its run and then calls
// processorFinished, once.
class JScriptProcessor {
 public:
  virtual ~JScriptProcessor() = default;
  virtual void start(JScheduler& scheduler) = 0;
  // No call to the run after it.
  virtual void cancel() = 0;
};

class JScriptProcessorFactory {
 public:
  virtual ~JScriptProcessorFactory() = default;
  virtual std::shared_ptr<JScriptProcessor> make(const ZTString& scriptAddress, const ZTString& targetAddress,
                                                 JScriptRun& run) = 0;
};

class JScriptRun {
 public:
  enum class State { eNew, eRunning, eFinished };

  JScriptRun(JScriptRunTable& table, ZTString address, uint32_t sources)
      : table_(table), address_(std::move(address)), sources_(sources) {}

  // A proxy is kept once however often it is added.
  void addProxy(const JProxyEntry& entry) { found_.insert(entry); }
  void processorFinished(JScriptProcessor* processor);

  const ZTString& address() const { return address_; }
  uint32_t sources() const { return sources_; }
  State state() const { return state_; }
  const std::set<JProxyEntry>& found() const { return found_; }

 private:
  friend class JScriptRunTable;
  void start(const std::vector<std::shared_ptr<JScriptProcessorFactory>>& factories, const ZTString& target,
             JScheduler& scheduler);
  void cancel();
  void reportFound();

  JScriptRunTable& table_;
  ZTString address_;
  uint32_t sources_;
  State state_ = State::eNew;
  std::set<JProxyEntry> found_;
  std::vector<std::shared_ptr<JScriptProcessor>> running_;
};

class JScriptRunTable : public JScriptSink {
 public:
  JScriptRunTable(JScheduler& scheduler, JProxySink& collector, ZTString targetAddress, JSniffWork* work = nullptr)
      : scheduler_(scheduler), collector_(collector), target_(std::move(targetAddress)), work_(work) {}
  ~JScriptRunTable() override;
  JScriptRunTable(const JScriptRunTable&) = delete;
  JScriptRunTable& operator=(const JScriptRunTable&) = delete;

  void addProcessorFactory(std::shared_ptr<JScriptProcessorFactory> factory) {
    factories_.push_back(std::move(factory));
  }
  void processScript(const ZTString& address, uint32_t sourceBit) override;
  // Cancels every running processor; their runs never report.
  void cancel();

  const JScriptRun* run(const ZTString& address) const;
  size_t runs() const { return runs_.size(); }

 private:
  friend class JScriptRun;
  void runFinished(JScriptRun& run);

  JScheduler& scheduler_;
  JProxySink& collector_;
  ZTString target_;
  JSniffWork* work_;
  std::vector<std::shared_ptr<JScriptProcessorFactory>> factories_;
  std::map<std::u16string, std::unique_ptr<JScriptRun>> runs_;
};

}  // namespace comm::dodiv
