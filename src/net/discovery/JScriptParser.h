// A script processor that downloads an auto-configuration file over plain HTTP and reads proxies
// out of it without running it: the proxy keys of an INS file (following its auto-configuration
// address), else the "PROXY"/"SOCKS" tokens of a PAC script. On the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/discovery/JScriptRunTable.h"
#include "net/http/JHttpExchange.h"
#include "net/sched/JTimerTask.h"
#include "runtime/sync/ZTTimeout.h"

namespace comm::dodiv {

class DOdivConfig;

class JScriptParser : public JScriptProcessor,
                      public JHttpDownloadListener,
                      public JHttpRedirectObserver,
                      public JHttpRequestHook {
 public:
  static constexpr int32_t kDefaultTimeMs = 30000;
  // Auto-configuration addresses an INS file may send the parser on to.
  static constexpr uint32_t kMaxInsRedirects = 4;

  JScriptParser(ZTString scriptAddress, JScriptRun& run, bool pacParsing = true,
                std::shared_ptr<JHttpSocketSource> source = nullptr, int32_t timeLimitMs = kDefaultTimeMs);
  ~JScriptParser() override;
  JScriptParser(const JScriptParser&) = delete;
  JScriptParser& operator=(const JScriptParser&) = delete;

  void start(JScheduler& scheduler) override;
  void cancel() override;

  void onDownloaded(JHttpResponse& response, ZTMemBlock& body) override;
  void onDownloadFailed(const ZTResult& result, JHttpResponse& response) override;
  void onDownloadTimedOut() override;
  void onRedirect(const std::string& location, uint32_t statusCode) override;
  void onTooManyRedirects() override;
  void onRequest(JHttpRequest& request) override;

  bool pacParsing() const { return pacParsing_; }
  uint32_t insRedirects() const { return insRedirects_; }

 private:
  // Work that cannot run inside the downloader's own callbacks (it would free the downloader
  // under them): the next download or the report to the run that the parser is done.
  class Deferred : public JTimerTask {
   public:
    explicit Deferred(JScriptParser& parser) : parser_(parser) {}
    void onTimeout() override { parser_.runDeferred(); }

   private:
    JScriptParser& parser_;
  };
  enum class Next { eNothing, eDownload, eFinish };

  // False (logged) for an address that cannot be fetched.
  bool prepareRequest(const ZTString& address);
  void startDownload();
  void later(Next next);
  void runDeferred();
  void finishNow();
  void parseText(const std::u16string& text);
  // True when it started a download of the file's auto-configuration address.
  bool parseIns(const std::u16string& text, const std::u16string& lower);
  bool followIns(const ZTString& address);
  void scanPac(const std::u16string& text, const std::u16string& lower, const char16_t* word, int32_t kind);

  ZTString scriptAddress_;
  JScriptRun& run_;
  std::shared_ptr<JHttpSocketSource> source_;
  std::unique_ptr<JHttpUrlDownload> download_;
  JSchedulerRef scheduler_;
  Deferred deferred_;
  Next next_ = Next::eNothing;
  ZTTimeout deadline_;
  int32_t timeLimitMs_;
  ZTString url_;         // "http://host:port/path" of the prepared request
  ZTString hostHeader_;  // "host:port"; empty leaves the downloader's own Host
  ZTString hostAndPort_;
  uint32_t insRedirects_ = 0;
  bool pacParsing_;
  bool done_ = false;
};

class JScriptParserFactory : public JScriptProcessorFactory {
 public:
  // PAC parsing is on unless the configuration's customParam_DisablePacParsing is set.
  explicit JScriptParserFactory(const DOdivConfig* config = nullptr, std::shared_ptr<JHttpSocketSource> source = nullptr,
                                int32_t timeLimitMs = JScriptParser::kDefaultTimeMs);
  std::shared_ptr<JScriptProcessor> make(const ZTString& scriptAddress, const ZTString& targetAddress,
                                         JScriptRun& run) override;
  bool pacParsing() const { return pacParsing_; }

 private:
  std::shared_ptr<JHttpSocketSource> source_;
  int32_t timeLimitMs_;
  bool pacParsing_;
};

}  // namespace comm::dodiv
