/*
 * Opens probe connections on one thread: callers append requests to a queue, and run() takes them
 * off in order and executes each to its end. A request connects, sends the handshake, has
 * parseFfoReply turn the reply line into a result code, reads off any extra input and reports to
 * its callback. The choice of code matters to CFFOGroup::onConnectFailed, which takes eEnd and
 * eBadProtocol as a refusal and retries after other errors. The queue is shared between threads:
 * lock_ guards it and requested_ wakes the thread.
 */
#include "net/ffo/CFFOConnector.h"

#include <string_view>

#include "net/socket/JSocket.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNumberParse.h"

namespace comm::dodiv {

namespace {

constexpr char kFfoRequest[] = "JEDI request=ffo&jedi=100 HTTP/1.0\r\n\r\n";
constexpr std::string_view kBlanks = " \t";

// The next run of non-blank characters from `at`; empty at the end.
std::string_view nextToken(std::string_view line, size_t& at) {
  const size_t start = line.find_first_not_of(kBlanks, at);
  if (start == std::string_view::npos) {
    at = line.size();
    return {};
  }
  // A token that reaches the end of the line has no blank after it, so npos is held to the line's
  // length. For "JEDI response=0 HTTP/1.0" three calls leave `at` at 4, 15 and 24.
  const size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
  at = end;
  return line.substr(start, end - start);
}

// The leading decimal number as the C library's strtol reads it, held to 32 bits; 0 without one.
int32_t leadingNumber(std::string_view value) {
  // c_str() needs a terminating zero, which a view into the middle of the line does not have,
  // hence the copy.
  const std::string text(value);
  int64_t number = 0;
  zt::parseInteger(text.c_str(), 10, INT32_MIN, INT32_MAX, number);
  return static_cast<int32_t>(number);
}

// The views point into the reply line, so the pairs must not outlive that buffer.
struct ReplyPairs {
  bool hasResponse = false;
  std::string_view response;
  bool hasWait = false;
  std::string_view wait;
  std::string_view cookie;
};

// Values as they stand; the last occurrence of a key wins; other keys are ignored.
ReplyPairs readPairs(std::string_view query) {
  ReplyPairs pairs;
  size_t at = 0;
  // With "response=1&wait=30" (18 characters) `at` goes 0, 11, 19 and the loop ends; at == size()
  // is still a valid start and yields an empty pair.
  while (at <= query.size()) {
    const size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    const size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    // Without '=' the whole pair is the key and its value is empty; a second '=' stays part of the
    // value.
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (key == "response") {
      pairs.hasResponse = true;
      pairs.response = value;
    } else if (key == "wait") {
      pairs.hasWait = true;
      pairs.wait = value;
    } else if (key == "cookie") {
      pairs.cookie = value;
    }
    at = end + 1;
  }
  return pairs;
}

}  // namespace

ZTResult parseFfoReply(const char* line, FFOReply& reply) {
  reply = FFOReply();
  const std::string_view text(line ? line : "");
  size_t at = 0;
  const std::string_view verb = nextToken(text, at);
  const std::string_view query = nextToken(text, at);
  const std::string_view version = nextToken(text, at);
  if (verb != "JEDI" || query.empty() || version != "HTTP/1.0")
    return ztErrorAt(ZTError::eBadProtocol, u"Malformed JEDI response", ZT_HERE);
  const ReplyPairs pairs = readPairs(query);
  if (!pairs.cookie.empty()) reply.cookie = leadingNumber(pairs.cookie);
  if (!pairs.hasResponse || pairs.response.empty())
    return ztErrorAt(ZTError::eBadProtocol, u"Malformed JEDI response", ZT_HERE);
  if (pairs.response == "0") return ZTError::eNoError;
  if (pairs.response == "1") {
    // "response=1&wait=30" gives eBusy with wait 30, "wait=-1" gives eEnd. A missing wait counts
    // as 0, which makes the group use its own back-off.
    reply.wait = pairs.hasWait ? leadingNumber(pairs.wait) : 0;
    if (reply.wait < 0) return ztErrorAt(ZTError::eEnd, u"JEDI handshake rejected", ZT_HERE);
    return ztErrorAt(ZTError::eBusy, u"Server busy", ZT_HERE);
  }
  return ztErrorAt(ZTError::eBadProtocol, u"Unrecognized JEDI response", ZT_HERE);
}

namespace {

// Reads what the server sent after its reply, so that the first probe reply starts clean.
ZTResult drainAfterReply(JSocket& socket) {
  char buffer[CFFOConnector::kLineBytes];
  for (;;) {
    uint32_t got = 0;
    const ZTResult r = ffoRead(socket, buffer, sizeof buffer, got);
    // The code is changed on purpose: passed on as eEnd, a closed socket would look to the group
    // like a rejected handshake and cost it the active server.
    if (r.getCode() == ZTError::eEnd)
      return ztErrorAt(ZTError::eIOError, u"Server closed the socket after JEDI handshake", ZT_HERE);
    // Silence is the good outcome here: nothing is left to read.
    if (r.getCode() == ZTError::eTimeout) return ZTError::eNoError;
    if (r.isError()) return r;
    if (got == 0) return ZTError::eNoError;
  }
}

ZTResult handshake(JSocket& socket, FFOReply& reply) {
  socket.setOption(JSocketOption::eIoTimeout, -1);
  ZTResult r = ffoWrite(socket, kFfoRequest, sizeof kFfoRequest - 1);
  if (r.isError()) return r;
  r = ffoWaitForRead(socket, CFFOConnector::kTimeoutMs);
  if (r.isError()) return r;
  char line[CFFOConnector::kLineBytes] = {};
  uint32_t consumed = 0;
  r = ffoReadLine(socket, line, sizeof line, consumed);
  if (r.isError()) return r;
  r = parseFfoReply(line, reply);
  if (r.isError()) return r;
  return drainAfterReply(socket);
}

}  // namespace

void CFFOConnector::ConnectRequest::execute() const {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Connecting to FFO server address: %s [%s]", ip.c_str(), isp.c_str());
  // Declared outside the branches so that a wait read from a busy reply still reaches
  // onConnectFailed.
  FFOReply reply;
  std::shared_ptr<JSocket> socket;
  ZTResult r;
  if (!address) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Member variable _provider contains NULL pointer.",
          u"CFFOConnector::ConnectRequest::execute()");
    r = ZTError::ePreconditionFailed;
  } else {
    r = connectFfoAddress(*address, kTimeoutMs, socket);
    if (!r.isError()) r = handshake(*socket, reply);
  }
  if (!r.isError()) {
    callback->onConnected(isp, ip, reply.cookie, socket);
    return;
  }
  ffoClose(socket);
  r.appendMessage(u"Failed to connect to FFO server address: %s [%s]", ip.c_str(), isp.c_str());
  callback->onConnectFailed(isp, ip, r, reply.wait);
}

CFFOConnector::CFFOConnector() : ZTThread(u"FFOConnectThread", ZTComMode::eMultiThreaded), requested_(nullptr, 0) {}

CFFOConnector::~CFFOConnector() {
  stop();
  // run() uses the queue, lock and event, so the thread must have ended before these members are
  // destroyed. A thread that was never started is not joined.
  if (getState() != ZTThreadState::eCreated) join(-1, false, false);
}

ZTResult CFFOConnector::scheduleConnect(const ZTString& isp, const ZTString& ip, const CFFOAddressPtr& address,
                                        const std::shared_ptr<IFFOConnectCallback>& callback) {
  if (!callback) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto request = std::make_shared<ConnectRequest>(ConnectRequest{isp, ip, address, callback});
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    queue_.push_back(std::move(request));
  }
  // Set after the push, so the woken thread finds the request.
  requested_.set();
  return ZTError::eNoError;
}

void CFFOConnector::cancel(const IFFOConnectCallback* callback) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  // The pointer is only compared, and every queued request of that callback goes.
  std::erase_if(queue_, [callback](const auto& request) { return request->callback.get() == callback; });
}

size_t CFFOConnector::queued() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return queue_.size();
}

ZTResult CFFOConnector::stop() {
  // The stop comes before the wake-up; the other way round the thread could wake, see no stop and
  // wait again.
  const ZTResult r = ZTThread::stop();
  // The thread waits on the request event only: waking it lets it see the stop.
  requested_.set();
  return r;
}

ZTResult CFFOConnector::run() {
  ztSetThreadLogContext(u"FFOConnector", false);
  // Starting with true makes the first pass look at the queue before waiting. Later the thread
  // waits only after finding the queue empty, so one wake-up serves several requests.
  bool found = true;
  while (!isStopping()) {
    if (!found) {
      const ZTResult waited = requested_.wait(-1);
      if (waited.isError()) {
        waited.logWarning(u"CFFOConnector::run - waiting for requests failed");
        break;
      }
      if (isStopping()) break;
    }
    std::shared_ptr<ConnectRequest> request;
    {
      ZTGuard<ZTCriticalSection> guard(&lock_);
      if (!queue_.empty()) {
        request = queue_.front();
        queue_.pop_front();
      }
    }
    found = request != nullptr;
    // Runs without the lock, so a slow connect does not block scheduleConnect or cancel.
    if (request) request->execute();
  }
  ztClearThreadLogContext();
  return ZTError::eNoError;
}

}  // namespace comm::dodiv
