#include "net/discovery/JScriptParser.h"

#include <utility>

#include "net/config/DOdivConfig.h"
#include "net/http/JHttpAddress.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"

namespace comm::dodiv {

namespace {

constexpr const char16_t* kTokenEnd = u" \t\r\n";
constexpr const char16_t* kPacTokenEnd = u"; \t\r\n";
constexpr const char16_t* kKeyGap = u" \t=";

void logText(int32_t level, const char16_t* format, const ZTString& text) {
  ztLog(level, nullptr, nullptr, format, text.c_str());
}

bool isWhiteSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

ZTString toText(const std::u16string& text) { return ZTString(text.c_str()); }

std::string utf8Of(const ZTString& text) {
  const ZTUTF8String utf8(text);
  return std::string(utf8.data(), static_cast<size_t>(utf8.byteLength()));
}

// The value of an INS key: after the key and its blanks, tabs or "=", to the next blank, tab
// or line end; empty when the key is absent or is only the start of a longer word.
ZTString insValue(const std::u16string& text, const std::u16string& lower, const std::u16string& key) {
  for (size_t at = lower.find(key); at != std::u16string::npos; at = lower.find(key, at + 1)) {
    const size_t after = at + key.size();
    if (after >= lower.size() || std::u16string(kKeyGap).find(lower[after]) == std::u16string::npos) continue;
    const size_t start = lower.find_first_not_of(kKeyGap, after);
    if (start == std::u16string::npos) return ZTString();
    const size_t end = lower.find_first_of(kTokenEnd, start);
    return toText(text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
  }
  return ZTString();
}

}  // namespace

JScriptParser::JScriptParser(ZTString scriptAddress, JScriptRun& run, bool pacParsing,
                             std::shared_ptr<JHttpSocketSource> source, int32_t timeLimitMs)
    : scriptAddress_(std::move(scriptAddress)),
      run_(run),
      source_(source ? std::move(source) : std::make_shared<JPlainHttpSocketSource>()),
      deferred_(*this),
      timeLimitMs_(timeLimitMs),
      pacParsing_(pacParsing) {}

JScriptParser::~JScriptParser() {
  deferred_.cancelTimer();
  if (download_) download_->stop();
}

void JScriptParser::start(JScheduler& scheduler) {
  logText(ZTLogLevel::eInfo, u"JScriptParser: enter, scriptUrl=%s", scriptAddress_);
  // The run counts itself as started when it starts its processors; nothing to tell it here.
  scheduler_.bind(scheduler);
  insRedirects_ = 0;
  deadline_.set(timeLimitMs_);
  if (!prepareRequest(scriptAddress_)) {
    finishNow();
    return;
  }
  startDownload();
}

void JScriptParser::cancel() {
  done_ = true;
  next_ = Next::eNothing;
  deferred_.cancelTimer();
  if (download_) download_->stop();
}

bool JScriptParser::prepareRequest(const ZTString& address) {
  JHttpAddress parsed;
  if (!parsed.parseUrl(address) || parsed.host().empty()) {
    logText(ZTLogLevel::eInfo, u"Invalid URL for proxy script: %s", address);
    return false;
  }
  url_ = parsed.fullAddress();
  hostHeader_ = parsed.hostAndPort();
  hostAndPort_ = hostHeader_;
  return true;
}

void JScriptParser::startDownload() {
  JScheduler* scheduler = scheduler_.get();
  if (!scheduler) return;
  download_ = std::make_unique<JHttpUrlDownload>(source_, this);
  download_->setUrl(utf8Of(url_));
  download_->setRedirectObserver(this);
  download_->setRequestHook(this);
  // One time limit covers the first download and every INS redirect after it.
  download_->start(*scheduler, deadline_.remaining());
}

void JScriptParser::onRequest(JHttpRequest& request) {
  request.setVersion(u"HTTP/1.1");
  if (!hostHeader_.empty()) request.headers().set(u"Host", hostHeader_);
  request.headers().set(u"Connection", u"close");
  request.headers().set(u"Accept", u"*/*");
  request.headers().set(u"User-Agent", u"Mozilla/4.0 (compatible)");
}

void JScriptParser::onRedirect(const std::string& location, uint32_t statusCode) {
  ZTString target;
  target.fromUTF8(location.c_str());
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptParser: HTTP redirect, code=%d, url=%s",
        static_cast<int32_t>(statusCode), target.c_str());
  // A redirect to a path stays on the current host, as the downloader does.
  if (target.length() > 0 && target.charAt(0) == u'/') target = hostAndPort_ + target;
  // An address the parser cannot use leaves the request to the downloader, which refuses it.
  if (!prepareRequest(target)) hostHeader_.clear();
}

void JScriptParser::onTooManyRedirects() {
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"JScriptParser: HTTP redirect limit reached");
}

void JScriptParser::onDownloadFailed(const ZTResult& result, JHttpResponse&) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"JScriptParser: download failed, code=%d, %s",
        static_cast<int32_t>(result.getCode()), result.getMessage());
  later(Next::eFinish);
}

void JScriptParser::onDownloadTimedOut() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptParser: download timeout");
  later(Next::eFinish);
}

void JScriptParser::onDownloaded(JHttpResponse&, ZTMemBlock& body) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptParser: download success");
  // Byte by byte, so that every position in the text is one byte of the file.
  std::u16string text;
  text.reserve(body.size());
  const auto* bytes = static_cast<const uint8_t*>(body.data());
  for (size_t i = 0; i < body.size(); ++i) text.push_back(static_cast<char16_t>(bytes[i]));
  parseText(text);
}

void JScriptParser::parseText(const std::u16string& text) {
  std::u16string lower = text;
  for (char16_t& c : lower) c = pal::toLowerUnit(c);
  if (lower.find(u"[url]") != std::u16string::npos || lower.find(u"[proxy]") != std::u16string::npos) {
    if (!parseIns(text, lower)) later(Next::eFinish);
    return;
  }
  if (pacParsing_) {
    scanPac(text, lower, u"proxy", ProxyKind::eHttp);
    scanPac(text, lower, u"socks", ProxyKind::eSocks);
  }
  later(Next::eFinish);
}

bool JScriptParser::parseIns(const std::u16string& text, const std::u16string& lower) {
  static constexpr struct {
    const char16_t* name;
    int32_t kind;
  } kServers[] = {{u"http", ProxyKind::eHttp}, {u"secure", ProxyKind::eHttp}, {u"socks", ProxyKind::eSocks}};
  for (const auto& server : kServers) {
    const ZTString value = insValue(text, lower, std::u16string(server.name) + u"_proxy_server");
    JHttpAddress address;
    if (value.empty() || !address.parseUrl(value) || address.host().empty()) continue;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptParser: INS PROXY(%s): %s:%hu ", server.name,
          address.host().c_str(), address.port());
    run_.addProxy(JProxyEntry{server.kind, address.host(), address.port()});
  }
  ZTString next = insValue(text, lower, u"autoconfigjsurl");
  if (next.empty()) next = insValue(text, lower, u"autoconfigurl");
  if (next.empty()) return false;
  logText(ZTLogLevel::eInfo, u"JScriptParser: INS redirect: %s", next);
  return followIns(next);
}

bool JScriptParser::followIns(const ZTString& address) {
  if (insRedirects_ >= kMaxInsRedirects) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"JScriptParser: INS redirect limit reached");
    return false;
  }
  logText(ZTLogLevel::eInfo, u"JScriptParser: INS redirect, url=%s", address);
  ++insRedirects_;
  if (!prepareRequest(address)) return false;
  later(Next::eDownload);
  return true;
}

void JScriptParser::scanPac(const std::u16string& text, const std::u16string& lower, const char16_t* word,
                            int32_t kind) {
  const std::u16string key(word);
  // Each pass moves past the word it found, so the scan ends within the text's length.
  for (size_t position = 0; position < lower.size();) {
    const size_t at = lower.find(key, position);
    if (at == std::u16string::npos) return;
    const size_t after = at + key.size();
    if (after >= lower.size() || !isWhiteSpace(lower[after])) {
      position = after;
      continue;
    }
    const size_t start = lower.find_first_not_of(u" \t", after);
    if (start == std::u16string::npos) return;
    size_t end = lower.find_first_of(kPacTokenEnd, start);
    if (end == std::u16string::npos) end = lower.size();
    position = end;
    JHttpAddress address;
    if (end == start || !address.parseHostAndPort(toText(text.substr(start, end - start))) ||
        address.host().empty()) {
      continue;
    }
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptParser: PAC PROXY(%s): %s:%hu ", word,
          address.host().c_str(), address.port());
    run_.addProxy(JProxyEntry{kind, address.host(), address.port()});
  }
}

void JScriptParser::later(Next next) {
  if (done_) return;
  JScheduler* scheduler = scheduler_.get();
  if (!scheduler) return;
  next_ = next;
  deferred_.startTimer(*scheduler, 0);
}

void JScriptParser::runDeferred() {
  const Next next = std::exchange(next_, Next::eNothing);
  if (done_) return;
  if (next == Next::eDownload) {
    startDownload();
  } else if (next == Next::eFinish) {
    finishNow();
  }
}

void JScriptParser::finishNow() {
  if (done_) return;
  done_ = true;
  download_.reset();
  // The run may drop the parser in this call: nothing may touch it afterwards.
  run_.processorFinished(this);
}

JScriptParserFactory::JScriptParserFactory(const DOdivConfig* config, std::shared_ptr<JHttpSocketSource> source,
                                           int32_t timeLimitMs)
    : source_(std::move(source)),
      timeLimitMs_(timeLimitMs),
      pacParsing_(!config || config->getParameter(ConfigParam::eDisablePacParsing) == 0) {}

std::shared_ptr<JScriptProcessor> JScriptParserFactory::make(const ZTString& scriptAddress, const ZTString&,
                                                          JScriptRun& run) {
  return std::make_shared<JScriptParser>(scriptAddress, run, pacParsing_, source_, timeLimitMs_);
}

}  // namespace comm::dodiv
