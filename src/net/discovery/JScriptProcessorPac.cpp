#include "net/discovery/JScriptProcessorPac.h"

#include <cctype>

#include "net/config/DOdivConfig.h"
#include "net/http/JHttpAddress.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"

namespace comm::dodiv {

namespace {
constexpr const char16_t* kName = u"JScriptProcessorWinHttp";

std::string narrow(const ZTString& text) {
  const ZTUTF8String utf8(text);
  return utf8.data() ? std::string(utf8.data()) : std::string();
}

// The host part of the target: its URL's host, else the text itself as host[:port].
std::string hostOf(const ZTString& target) {
  JHttpAddress address;
  if (address.parseUrl(target) || address.parseHostAndPort(target)) return narrow(address.host());
  return narrow(target);
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
}  // namespace

// The evaluation on a worker thread; withdrawn by clearing its owner, so a late result is dropped.
class JScriptProcessorPac::Evaluation : public JInterThreadTask {
 public:
  Evaluation(JScriptProcessorPac* owner, std::string script, std::string url, std::string host, JPacLimits limits)
      : owner_(owner), script_(std::move(script)), url_(std::move(url)), host_(std::move(host)), limits_(limits) {}
  ZTResult doWork() override {
    result_ = evaluatePac(script_, url_, host_, proxyText_, limits_);
    return result_;
  }
  void onComplete(JScheduler&) override {
    if (owner_) owner_->evaluated(result_, proxyText_);
  }
  void withdraw() { owner_ = nullptr; }

 private:
  JScriptProcessorPac* owner_;  // touched on the scheduler thread only
  std::string script_, url_, host_;
  JPacLimits limits_;
  ZTResult result_{ZTError::eSomeError};
  std::string proxyText_;
};

JScriptProcessorPac::JScriptProcessorPac(ZTString scriptAddress, ZTString targetAddress, JScriptRun& run,
                                         bool enabled, JPacLimits limits)
    : script_(std::move(scriptAddress)), target_(std::move(targetAddress)), run_(run), enabled_(enabled),
      limits_(limits) {}

JScriptProcessorPac::~JScriptProcessorPac() {
  finished_ = true;
  cancel();
}

void JScriptProcessorPac::start(JScheduler& scheduler) {
  started_ = true;
  scheduler_ = &scheduler;
  if (!enabled_) return finish();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: enter", kName);
  download_ = std::make_unique<JHttpUrlDownload>(std::make_shared<JPlainHttpSocketSource>(), this);
  download_->setUrl(narrow(script_));
  download_->start(scheduler, kDownloadMs);
}

void JScriptProcessorPac::cancel() {
  if (download_) download_->stop();
  if (evaluation_) {
    evaluation_->withdraw();
    if (scheduler_) scheduler_->cancelInterThreadTask(evaluation_);
    evaluation_.reset();
  }
  finished_ = true;
}

void JScriptProcessorPac::onDownloaded(JHttpResponse&, ZTMemBlock& body) {
  std::string script(reinterpret_cast<const char*>(body.data()), body.size());
  evaluation_ = std::make_shared<Evaluation>(this, std::move(script), narrow(target_), hostOf(target_), limits_);
  scheduler_->runInterThreadTask(evaluation_);
}

void JScriptProcessorPac::onDownloadFailed(const ZTResult& result, JHttpResponse&) { failed(result); }

void JScriptProcessorPac::onDownloadTimedOut() { failed(ZTResult(ZTError::eTimeout, u"PAC download timed out")); }

void JScriptProcessorPac::evaluated(const ZTResult& result, const std::string& proxyText) {
  evaluation_.reset();
  if (result.isError()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: evaluation: %s (%d)", kName, result.getMessage(),
          result.getCode());
    return failed(ZTResult(ZTError::eSomeError, u"Failed to execute PAC file via WinHttp"));
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: success", kName);
  for (const JProxyEntry& entry : proxies(proxyText)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: PAC PROXY(%s): %s:%hu", kName,
          entry.kind == ProxyKind::eSocks ? u"socks" : u"http", entry.host.c_str(), entry.port);
    run_.addProxy(entry);
  }
  finish();
}

// A "SOCKS" (or "SOCKS4", "SOCKS5") entry names a SOCKS proxy, which a CONNECT cannot pass; every
// other host:port an HTTP proxy.
std::vector<JProxyEntry> JScriptProcessorPac::proxies(const std::string& text) {
  std::vector<JProxyEntry> out;
  int32_t kind = ProxyKind::eHttp;
  for (const std::string& token : tokens(text)) {
    std::string host;
    uint16_t port = 0;
    if (hostAndPort(token, host, port)) {
      out.push_back(JProxyEntry{kind, ZTString(host.c_str()), port});
      kind = ProxyKind::eHttp;
      continue;
    }
    std::string word = token;
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    kind = word == "SOCKS" || word == "SOCKS4" || word == "SOCKS5" ? ProxyKind::eSocks : ProxyKind::eHttp;
  }
  return out;
}

void JScriptProcessorPac::failed(const ZTResult& result) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: failed, %s (%d)", kName, result.getMessage(), result.getCode());
  finish();
}

void JScriptProcessorPac::finish() {
  if (finished_) return;
  finished_ = true;
  run_.processorFinished(this);
}

std::vector<std::string> JScriptProcessorPac::tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t;\r\n", at);
    if (start == std::string::npos) break;
    const size_t end = text.find_first_of(" \t;\r\n", start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    at = end == std::string::npos ? text.size() : end;
  }
  return out;
}

bool JScriptProcessorPac::hostAndPort(const std::string& token, std::string& host, uint16_t& port) {
  const size_t colon = token.find(':');
  if (colon == std::string::npos) return false;
  host = trimmed(token.substr(0, colon));
  const std::string digits = token.substr(colon + 1);
  if (host.empty() || digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 65534) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

JScriptProcessorPacFactory::JScriptProcessorPacFactory(const IDOdivParameters& parameters)
    : enabled_(parameters.getParameter(ConfigParam::eDisablePacWinHttp) == 0) {}

std::shared_ptr<JScriptProcessor> JScriptProcessorPacFactory::make(const ZTString& scriptAddress,
                                                                  const ZTString& targetAddress, JScriptRun& run) {
  return std::make_shared<JScriptProcessorPac>(scriptAddress, targetAddress, run, enabled_, limits_);
}

}  // namespace comm::dodiv
