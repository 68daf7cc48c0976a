#include "net/tests/proxy/ProxyTestSupport.h"

#include <algorithm>
#include <chrono>

#include "net/tests/socket/SocketTestSupport.h"
#include "pal/net/PalSocket.h"
#include "pal/process/PalArgvChild.h"
#include "pal/process/PalProcessInfo.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"

namespace proxytest {

using namespace comm::dodiv;

namespace {

constexpr int32_t kPassMs = 5;
constexpr int kStartTries = 3;

using Clock = std::chrono::steady_clock;

bool expired(Clock::time_point start, int64_t ms) { return Clock::now() - start > std::chrono::milliseconds(ms); }

constexpr const char* kNcsaHelper = "/usr/lib/squid/basic_ncsa_auth";

std::string programOf(ProxyKind kind) {
  const char* lookup = kind == ProxyKind::eTinyproxy ? "command -v tinyproxy"
                       : kind == ProxyKind::eSquid   ? "command -v squid"
                                                     : "command -v danted || command -v sockd";
  return tvqtest::shellFirstLine(lookup).value_or("");
}

const char* nameOf(ProxyKind kind) {
  switch (kind) {
    case ProxyKind::eTinyproxy: return "tinyproxy";
    case ProxyKind::eSquid: return "squid";
    default: return "dante-server (danted)";
  }
}

std::string tinyproxyConfig(uint16_t port, uint16_t connectPort) {
  return "Port " + std::to_string(port) +
         "\nListen 127.0.0.1\nTimeout 60\nMaxClients 16\nAllow 127.0.0.1\nLogLevel Info\nConnectPort " +
         std::to_string(connectPort) + "\n";
}

std::string danteConfig(uint16_t port, uint16_t blockedPort) {
  std::string config = "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                       "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                       "client pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n}\n";
  if (blockedPort != 0)
    config += "socks block {\n  from: 127.0.0.0/8 to: 127.0.0.1/32 port = " + std::to_string(blockedPort) + "\n}\n";
  return config + "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  protocol: tcp\n  command: connect\n}\n";
}

// No cache, no files of its own beyond the folder's; its log goes to standard error (-d 1).
std::string squidConfig(uint16_t port, const std::string& folder, const std::string& realm) {
  return "http_port 127.0.0.1:" + std::to_string(port) +
         "\npid_filename none\ncache_log /dev/null\naccess_log none\ncache deny all\ncache_mem 8 MB\n"
         "visible_hostname tvq-test\nshutdown_lifetime 0 seconds\npinger_enable off\n"
         "auth_param basic program " + std::string(kNcsaHelper) + " " + folder + "/passwd\n"
         "auth_param basic children 1 startup=1 idle=1\nauth_param basic realm " + realm +
         "\nacl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n";
}

// What each proxy prints once it listens.
const char* readyLine(ProxyKind kind) {
  switch (kind) {
    case ProxyKind::eTinyproxy: return "Accepting connections";
    case ProxyKind::eSquid: return "Accepting HTTP Socket connections";
    default: return "running";
  }
}

}  // namespace

// ---- the attempt ----

ProxyAttempt::~ProxyAttempt() {
  sequence_.setOwner(nullptr);
  sequence_.cancel();
  // A scripted proxy waits for the hang-up.
  if (socket_) socket_->close();
}

void ProxyAttempt::onSequenceFailed(const ZTResult& result) {
  outcome_ = "failed " + std::to_string(result.getCode()) + " " + zttest::narrow(result.getMessage());
  failure_ = result;
}

std::string ProxyAttempt::run(uint16_t proxyPort, const std::vector<std::shared_ptr<JSocketStage>>& stages,
                              int32_t deadlineMs) {
  outcome_.clear();
  failure_ = ZTResult();
  socket_ = std::make_shared<JSocket>();
  if (socket_->create(true).isError()) return "no socket";
  socket_->setOption(JSocketOption::eIoTimeout, -1);
  auto tcp = std::make_shared<JTcpConnectStage>(dodivtest::loopback(), proxyPort);
  tcp->attach(socket_);
  sequence_.clearStages();
  sequence_.addStage(tcp);
  for (const std::shared_ptr<JSocketStage>& stage : stages) {
    stage->attach(socket_);
    sequence_.addStage(stage);
  }
  const Clock::time_point start = Clock::now();
  sequence_.start(scheduler_, deadlineMs);
  while (outcome_.empty() && !expired(start, static_cast<int64_t>(deadlineMs) + tvqtest::kLongMs))
    scheduler_.runOnce(kPassMs);
  seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome_.empty() ? "hung" : outcome_;
}

// ---- scripted proxies ----

std::string receiveHttpRequest(int32_t fd) { return dodivtest::receiveUntil(fd, "\r\n\r\n"); }

std::string receiveSocksRequest(int32_t fd) {
  std::string text;
  char buffer[512];
  for (int reads = 0; reads < 1000; ++reads) {
    // Port and address take 8 bytes; the user id ends with a zero byte.
    if (text.size() > 8 && text.find('\0', 8) != std::string::npos) break;
    const int64_t n = pal::net::receive(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

void awaitHangUp(int32_t fd) {
  char buffer[4096];
  const Clock::time_point start = Clock::now();
  while (!expired(start, tvqtest::kLongMs)) {
    pal::net::PollEntry entry{fd, pal::net::kReadable, 0};
    if (pal::net::poll(&entry, 1, 50) <= 0) continue;
    if (pal::net::receive(fd, buffer, sizeof(buffer)) <= 0) return;
  }
}

std::string authorizationOf(const std::string& request) {
  const std::string name = "\r\nProxy-Authorization: ";
  const size_t at = request.find(name);
  if (at == std::string::npos) return "-";
  const size_t from = at + name.size();
  return request.substr(from, request.find("\r\n", from) - from);
}

void Captured::add(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.push_back(std::move(text));
}

std::vector<std::string> Captured::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

void ResponseLog::onProxyResponse(const JHttpResponse& response, const ZTResult& result) {
  if (!text_.empty()) text_ += " ";
  text_ += std::to_string(response.status()) + ":" + std::to_string(result.getCode());
}

// ---- the heap ----

HeapWatch::HeapWatch()
    : before_(pal::heapBytesInUse()), thread_([this] {
        const Clock::time_point start = Clock::now();
        while (!done_ && !expired(start, 600000)) {
          peak_ = std::max<int64_t>(peak_, growth());
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }) {}

HeapWatch::~HeapWatch() { finish(); }

int64_t HeapWatch::finish() {
  done_ = true;
  if (thread_.joinable()) thread_.join();
  return peak_ = std::max<int64_t>(peak_, growth());
}

int64_t HeapWatch::growth() const {
  return static_cast<int64_t>(pal::heapBytesInUse()) - static_cast<int64_t>(before_);
}

// ---- real proxies ----

std::string ProxyProcess::missing(ProxyKind kind) {
  const char* name = nameOf(kind);
  if (programOf(kind).empty()) return std::string(name) + " is not installed";
  if (kind == ProxyKind::eSquid && !tvqtest::shellRun(std::string("test -x ") + kNcsaHelper))
    return std::string("squid's ") + kNcsaHelper + " is missing";
  if (!tvqtest::canBecomeNobody()) {
    if (tvqtest::shellFirstLine("id -u").value_or("0") == "0") return std::string("no user for ") + name + " but root";
  } else if (!tvqtest::shellRun("command -v setpriv")) {
    return std::string("setpriv is missing, so ") + name + " would run as root";
  }
  return "";
}

bool ProxyProcess::startTinyproxy(uint16_t connectPort) { return start(ProxyKind::eTinyproxy, connectPort); }
bool ProxyProcess::startDante(uint16_t blockedPort) { return start(ProxyKind::eDante, blockedPort); }

bool ProxyProcess::startSquid(const std::string& passwords, const std::string& realm) {
  folder_.write("passwd", std::vector<uint8_t>(passwords.begin(), passwords.end()));
  realm_ = realm;
  return start(ProxyKind::eSquid, 0);
}

std::string ProxyProcess::configFor(ProxyKind kind, uint16_t option) const {
  switch (kind) {
    case ProxyKind::eTinyproxy: return tinyproxyConfig(port_, option);
    case ProxyKind::eSquid: return squidConfig(port_, folder_.path(), realm_);
    default: return danteConfig(port_, option);
  }
}

bool ProxyProcess::start(ProxyKind kind, uint16_t option) {
  for (int tries = 0; tries < kStartTries; ++tries) {
    if (startOnce(kind, option)) return true;
    stop();
  }
  return false;
}

bool ProxyProcess::startOnce(ProxyKind kind, uint16_t option) {
  port_ = dodivtest::freePort();
  const std::string config = configFor(kind, option);
  folder_.write("proxy.conf", std::vector<uint8_t>(config.begin(), config.end()));
  // An earlier try's log must not pass for this one's.
  folder_.write("out.txt", {});
  folder_.write("err.txt", {});
  const std::string f = folder_.path();
  const std::string program = programOf(kind);
  const std::string args = kind == ProxyKind::eTinyproxy ? " -d -c " + f + "/proxy.conf"
                           : kind == ProxyKind::eSquid   ? " -N -d 1 -f " + f + "/proxy.conf"
                                                         : " -f " + f + "/proxy.conf -p /dev/null -N 1";
  std::string asUser;
  if (tvqtest::canBecomeNobody()) {
    const tvqtest::UserIds nobody = *tvqtest::nobodyIds();
    asUser = "setpriv --reuid=" + std::to_string(nobody.uid) + " --regid=" + std::to_string(nobody.gid) +
             " --clear-groups ";
  }
  // The proxy reads its configuration as the user it runs as.
  // squid's helper reads the password file as that user too.
  const std::string readable = kind == ProxyKind::eSquid ? " " + f + "/passwd" : "";
  const std::string command = "chmod a+rx " + f + " && chmod a+r " + f + "/proxy.conf" + readable + " && exec " +
                              asUser + program + args + " > " + f + "/out.txt 2> " + f + "/err.txt";
  pid_ = tvqtest::spawnProgram("/bin/sh", {"-c", command}).pid;
  if (pid_ <= 0) return false;
  bool up = false;
  tvqtest::eventually([&] { return (up = log().find(readyLine(kind)) != std::string::npos) || exited(); });
  return up && !exited();
}

bool ProxyProcess::exited() {
  if (pid_ <= 0) return true;
  if (!pal::waitChildEnd(pid_, false).ended) return false;
  pid_ = -1;
  return true;
}

std::string ProxyProcess::log() const {
  std::vector<uint8_t> out = folder_.read("out.txt");
  std::vector<uint8_t> err = folder_.read("err.txt");
  return std::string(out.begin(), out.end()) + std::string(err.begin(), err.end());
}

void ProxyProcess::stop() {
  if (pid_ <= 0) return;
  // dante's server ends its helper processes on a TERM; a KILL would leave them behind a while.
  tvqtest::shellRun("kill -TERM " + std::to_string(pid_));
  tvqtest::reapChild(pid_);
  pid_ = -1;
}

}  // namespace proxytest
