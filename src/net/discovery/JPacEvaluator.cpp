#include "net/discovery/JPacEvaluator.h"

#include <pacparser.h>

#include <cstdarg>
#include <cstdio>

#include "pal/process/PalConfinedChild.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

namespace {

// Exit codes of the child.
constexpr int kScriptFailed = 1;
constexpr int kEngineFailed = 2;

// Only ever set in the child, which runs one evaluation.
std::string* gEngineText = nullptr;

int collectEngineText(const char* format, va_list args) {
  char line[1024];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (gEngineText && n > 0 && gEngineText->size() < 4096) gEngineText->append(line);
  return n;
}

int evaluateInChild(const std::string& script, const std::string& url, const std::string& host,
                    std::string& answer) {
  std::string text;
  gEngineText = &text;
  pacparser_set_error_printer(collectEngineText);
  if (!pacparser_init()) {
    answer = text;
    return kEngineFailed;
  }
  const char* found = nullptr;
  if (pacparser_parse_pac_string(script.c_str())) found = pacparser_find_proxy(url.c_str(), host.c_str());
  answer = found ? std::string(found) : text;
  pacparser_cleanup();
  return found ? 0 : kScriptFailed;
}

}  // namespace

ZTResult evaluatePac(const std::string& script, const std::string& url, const std::string& host,
                     std::string& proxyText, const JPacLimits& limits) {
  proxyText.clear();
  pal::ConfinedLimits confined;
  confined.cpuSeconds = limits.cpuSeconds;
  confined.extraAddressSpaceBytes = limits.memoryBytes;
  confined.wallMs = limits.wallMs;
  const pal::ConfinedOutcome outcome =
      pal::runConfined([&](std::string& answer) { return evaluateInChild(script, url, host, answer); }, confined);
  using End = pal::ConfinedOutcome::End;
  switch (outcome.end) {
    case End::eWallTimeout:
    case End::eCpuTimeout:
      return ZTResult(ZTError::eTimeout, u"PAC script timed out");
    case End::eAnswerTooLong:
      return ZTResult(ZTError::eTooMany, u"PAC script answer too long");
    case End::eNotStarted:
      return ZTResult(ZTError::eUnexpected, u"PAC evaluator could not start");
    case End::eSignal:
      return ZTResult(ZTError::eUnexpected, u"PAC engine ended by signal %d", outcome.signal);
    case End::eExited:
      break;
  }
  if (outcome.exitCode == 0) {
    proxyText = outcome.answer;
    return ZTError::eNoError;
  }
  // The engine says so when an allocation past the address-space limit fails.
  if (outcome.answer.find("out of memory") != std::string::npos)
    return ZTResult(ZTError::eNoMemory, u"PAC script ran out of memory");
  if (outcome.exitCode == kScriptFailed)
    return ZTResult(ZTError::eBadFormat, u"PAC script error: %s", ZTString(outcome.answer.c_str()).c_str());
  return ZTResult(ZTError::eUnexpected, u"PAC engine failed (%d)", outcome.exitCode);
}

}  // namespace comm::dodiv
