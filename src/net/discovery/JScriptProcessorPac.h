// The script processor that downloads a proxy script over plain HTTP and evaluates it for the
// run's target with the PAC evaluator on a worker thread; every host:port token of the answer
// becomes a proxy of the run: a SOCKS proxy after "SOCKS", else an HTTP proxy. Logs under the
// name of its Windows counterpart.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/discovery/JPacEvaluator.h"
#include "net/discovery/JScriptRunTable.h"
#include "net/http/JHttpExchange.h"
#include "net/sched/JScheduler.h"

namespace comm::dodiv {

class IDOdivParameters;

class JScriptProcessorPac : public JScriptProcessor, public JHttpDownloadListener {
 public:
  static constexpr int32_t kDownloadMs = 30000;

  JScriptProcessorPac(ZTString scriptAddress, ZTString targetAddress, JScriptRun& run, bool enabled,
                      JPacLimits limits = JPacLimits());
  ~JScriptProcessorPac() override;

  void start(JScheduler& scheduler) override;
  void cancel() override;
  bool started() const { return started_; }

  // The tokens of a proxy text: split at blanks, tabs, ";", CR and LF.
  static std::vector<std::string> tokens(const std::string& text);
  // A "host:port" token with a port of 1 to 65,534; false otherwise.
  static bool hostAndPort(const std::string& token, std::string& host, uint16_t& port);
  // The proxies of an answer, each of the kind its keyword names.
  static std::vector<JProxyEntry> proxies(const std::string& text);

 private:
  class Evaluation;
  // The download's reports.
  void onDownloaded(JHttpResponse& response, ZTMemBlock& body) override;
  void onDownloadFailed(const ZTResult& result, JHttpResponse& response) override;
  void onDownloadTimedOut() override;
  void evaluated(const ZTResult& result, const std::string& proxyText);
  void failed(const ZTResult& result);
  void finish();

  ZTString script_;
  ZTString target_;
  JScriptRun& run_;
  bool enabled_;
  JPacLimits limits_;
  bool started_ = false;
  bool finished_ = false;
  JScheduler* scheduler_ = nullptr;
  std::unique_ptr<JHttpUrlDownload> download_;
  std::shared_ptr<Evaluation> evaluation_;
};

class JScriptProcessorPacFactory : public JScriptProcessorFactory {
 public:
  explicit JScriptProcessorPacFactory(bool enabled, JPacLimits limits = JPacLimits())
      : enabled_(enabled), limits_(limits) {}
  // Enabled unless the configuration's DisablePacWinHttp parameter is set.
  explicit JScriptProcessorPacFactory(const IDOdivParameters& parameters);
  std::shared_ptr<JScriptProcessor> make(const ZTString& scriptAddress, const ZTString& targetAddress,
                                         JScriptRun& run) override;

 private:
  bool enabled_;
  JPacLimits limits_;
};

}  // namespace comm::dodiv
