#include "net/discovery/JScriptRunTable.h"

#include <algorithm>

#include "net/discovery/JSniffWork.h"

namespace comm::dodiv {

void JScriptRun::start(const std::vector<std::shared_ptr<JScriptProcessorFactory>>& factories,
                       const ZTString& target, JScheduler& scheduler) {
  state_ = State::eRunning;
  for (const auto& factory : factories) {
    if (auto processor = factory->make(address_, target, *this)) running_.push_back(std::move(processor));
  }
  if (running_.empty()) {
    state_ = State::eFinished;
    table_.runFinished(*this);
    return;
  }
  // A copy: a processor may finish inside its start.
  const auto starting = running_;
  for (const auto& processor : starting) {
    if (state_ != State::eRunning) break;
    processor->start(scheduler);
  }
}

void JScriptRun::processorFinished(JScriptProcessor* processor) {
  auto it = std::find_if(running_.begin(), running_.end(), [&](const auto& p) { return p.get() == processor; });
  if (it == running_.end()) return;
  // Kept alive until it has returned from this call.
  std::shared_ptr<JScriptProcessor> keep = *it;
  running_.erase(it);
  if (!running_.empty() || state_ != State::eRunning) return;
  state_ = State::eFinished;
  table_.runFinished(*this);
}

void JScriptRun::cancel() {
  const auto running = std::move(running_);
  running_.clear();
  for (const auto& processor : running) processor->cancel();
  if (state_ == State::eRunning) state_ = State::eFinished;
}

void JScriptRun::reportFound() {
  for (const JProxyEntry& entry : found_) table_.collector_.reportProxy(entry, JProxySources{sources_, 0});
}

JScriptRunTable::~JScriptRunTable() { cancel(); }

void JScriptRunTable::processScript(const ZTString& address, uint32_t sourceBit) {
  const std::u16string key(address.c_str());
  auto found = runs_.find(key);
  if (found != runs_.end()) {
    JScriptRun& run = *found->second;
    const uint32_t before = run.sources_;
    run.sources_ |= sourceBit;
    if (run.sources_ != before && run.state_ == JScriptRun::State::eFinished) run.reportFound();
    return;
  }
  JScriptRun& run = *runs_.emplace(key, std::make_unique<JScriptRun>(*this, address, sourceBit)).first->second;
  if (work_) work_->begin();
  run.start(factories_, target_, scheduler_);
}

void JScriptRunTable::cancel() {
  for (auto& [key, run] : runs_) run->cancel();
}

const JScriptRun* JScriptRunTable::run(const ZTString& address) const {
  auto found = runs_.find(std::u16string(address.c_str()));
  return found == runs_.end() ? nullptr : found->second.get();
}

void JScriptRunTable::runFinished(JScriptRun& run) {
  run.reportFound();
  if (work_) work_->end();
}

}  // namespace comm::dodiv
