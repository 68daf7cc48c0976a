// A stand-in for the initial plug-in LAUNCHERCUSTOMER until the launcher exists: a plug-in
// process (run as tvq_system_customer) whose plug-in, once started, stays for a while, reports
// that it stopped and ends. TVQ_STANDIN in the environment steers it, as "key=value" pairs joined by "&":
//   StayMs    how long the plug-in runs before it stops (default 300)
//   ExitCode  the process's exit code after the stop (default 0)
//   EndAfterStartMs  when given, the process ends that long after its plug-in's start, without
//             the stop notice and before anything else
//   Out       a file that gets, once the plug-in runs, the own pid, the asked process's pid (below),
//             and a line with the result code and the addresses of the comm process's lookup of
//             "localhost" ("inet 2000 127.0.0.1")
//   Ask       a plug-in of another process to ask for first, so that its process starts (its pid
//             is 0 in Out when none is known)
//   ProbeHost, ProbePorts  when given, the comm process's network service probes that host on
//             those ports (blank or comma separated) and Out gets a line "probe <result code>"
//             after the lookup's
//   ProxyUser, ProxyPassword  the credentials the user gives when a proxy asks for a login (the
//             stand-in registers itself as the network service's prompt)
//   GatewayHost, GatewayPorts  when given, the launcher's gateway set-up through the comm
//             process's RPC manager: gateway context 0, then configure with that address (mode 1,
//             120 s); Out gets "gateway <result code>", then for each procedure of GatewayCalls
//             (comma separated) a broker call on context 0 to "Svc.1" with {"marker": the
//             procedure}, and "call <procedure> <result code> <the reply's "marker">"
//   MachineId with GatewayHost: after the calls, the gateway logging gets that machine id (its
//             batches wait for one) and Out gets "user <result code>"
//   Mark      with GatewayHost: after the calls, once the file "<Out>.go" exists (up to 60 s), the
//             text goes to the comm process's log at error level (its remote log gets it too)
//             and Out gets "marked <result code>"
//   McastPort when given, a multicast session through the comm process's "MSessionProvider": the
//             session McastSession (default 1) with comm parameters naming the server McastServerId
//             (default 1) at McastHost (default 127.0.0.1) on that port, joined, then a session
//             listener registered; Out gets "session <create code> <join code> <participant
//             id>" and from then on the listener's events as lines ("connection <1 good, 0 bad>",
//             "status <session status>", "event <code> <value>", "fatal <code>"); the session
//             leaves once the file "<Out>.leave" exists or StayMs has passed, and Out gets
//             "left <result code>" (a stop asked by the comm process ends the stay at once, as it
//             does without a session); McastRole is the session's join value (default 0), and the
//             channel steps of StandInChannels.h follow the join
// Run as tvq_host (a second plug-in process, started when the first asks for "Host"), it serves
// "Host" and takes its steering from TVQ_STANDIN_HOST.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/core/AuthenticationServiceIpc.h"
#include "ipc/core/INetIpc.h"
#include "ipc/core/LoggingIpc.h"
#include "StandInChannels.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"
#include "ipc/session/rpc/RpcManagerIpc.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CPluginControlBase.h"
#include "processes/plugins/PluginProvider.h"
#include "processes/providers/CIpcProviderPlugin.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/sync/ZTEvent.h"
#include "session/mcapi/IMSessionListener.h"

namespace {

ZTEvent gStarted(nullptr, 1);
// Set once the comm process asks the plug-in to stop: its stay ends.
ZTEvent gStopAsked(nullptr, 1);

class StandInControl : public CPluginControlBase {
 public:
  ZTResult start(const ZTContainer&) override {
    setStatus(PluginStatus::ePS_Started);
    gStarted.set();
    return ZTError::eNoError;
  }
  ZTResult stop(const ZTContainer&) override {
    gStopAsked.set();
    return setStatus(PluginStatus::ePS_Stopped);
  }
  ZTResult canStop(bool& can) override {
    can = true;
    return ZTError::eNoError;
  }
};

class StandInPlugin : public CRemotableObject<IPlugin> {
 public:
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id != kPluginControlInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    out = control;
    return ZTError::eNoError;
  }
  std::shared_ptr<StandInControl> control = std::make_shared<StandInControl>();
};

std::shared_ptr<StandInPlugin> gPlugin;

class StandInFactory : public CPluginFactoryBase {
 public:
  explicit StandInFactory(const char16_t* name) : CPluginFactoryBase(name, 0) {}
  ZTResult create(std::shared_ptr<IPlugin>& out) override {
    if (!gPlugin) gPlugin = std::make_shared<StandInPlugin>();
    out = gPlugin;
    return ZTError::eNoError;
  }
  ZTResult shutdown() override { return ZTError::eNoError; }
};

int32_t number(const ZTQueryString& line, const char16_t* key, int32_t fallback) {
  ZTString value;
  if (line.getValue(key, value).isError() || value.empty()) return fallback;
  int32_t n = fallback;
  return value.toInt32(n).isError() ? fallback : n;
}

// What the comm process's network service answers for "localhost".
std::string lookupLine() {
  std::shared_ptr<IINet> inet;
  ZTResult r = ServicesManagerProvider::getService(INetIpc::kInterfaceId, inet);
  ZTString addresses;
  if (!r.isError() && !inet) r = ZTError::eNotFound;
  if (!r.isError()) r = inet->dnsLookup(u"localhost", addresses);
  return "inet " + std::to_string(r.getCode()) + " " + ZTUTF8String(addresses).data();
}

// The prompt for proxy credentials, answered at once with what the steering line gave.
class StandInPrompt : public CRemotableObject<IAuthenticationService> {
 public:
  StandInPrompt(ZTString user, ZTString password) : user_(std::move(user)), password_(std::move(password)) {}
  ZTResult acquireCredentials(const ZTString&, const ZTString&, ZTString& user, ZTString& password, ZTString& domain,
                              bool& keep) override {
    user = user_;
    password = password_;
    domain.clear();
    keep = false;
    return ZTError::eNoError;
  }
  ZTResult cancelAcquisition() override { return ZTError::eNoError; }

 private:
  ZTString user_;
  ZTString password_;
};

// What the comm process's network service answers for a probe of the host.
std::string probeLine(const ZTQueryString& line, const ZTString& host, const ZTString& ports) {
  std::shared_ptr<IINet> inet;
  ZTResult r = ServicesManagerProvider::getService(INetIpc::kInterfaceId, inet);
  if (!r.isError() && !inet) r = ZTError::eNotFound;
  ZTString user;
  ZTString password;
  if (!r.isError() && !line.getValue(u"ProxyUser", user).isError() && !user.empty()) {
    line.getValue(u"ProxyPassword", password);
    r = inet->registerAuthenticationService(std::make_shared<StandInPrompt>(user, password));
  }
  if (!r.isError()) r = inet->probe(host, ports);
  return "probe " + std::to_string(r.getCode());
}

// The launcher's gateway set-up and broker calls, through the comm process's RPC manager.
void gatewayLines(FILE* f, const ZTQueryString& line, const ZTString& host) {
  std::shared_ptr<IRpcManager> rpc;
  ZTResult r = ServicesManagerProvider::getService(RpcManagerIpc::kInterfaceId, rpc);
  if (!r.isError() && !rpc) r = ZTError::eNotFound;
  ZTString ports;
  line.getValue(u"GatewayPorts", ports);
  if (!r.isError()) rpc->newRdlContext(0, false, u"");
  if (!r.isError()) r = rpc->configure(host, ports, u"", 1, 120000, false);
  std::fprintf(f, "gateway %d\n", r.getCode());
  std::fflush(f);
  ZTString calls;
  if (r.isError() || line.getValue(u"GatewayCalls", calls).isError()) return;
  const std::string list = ZTUTF8String(calls).data();
  size_t at = 0;
  while (at <= list.size()) {
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string procedure = list.substr(at, end - at);
    at = end + 1;
    if (procedure.empty()) continue;
    ZTContainer params;
    params.setString(u"marker", ZTString(procedure.c_str()));
    ZTContainer reply;
    ZTMemBlockPtr binary;
    const ZTResult answered = rpc->doRpc(0, u"Svc.1", ZTString(procedure.c_str()), params, 45000, 1, 2, reply, binary);
    ZTString marker;
    reply.getString(u"marker", marker);
    std::fprintf(f, "call %s %d %s\n", procedure.c_str(), answered.getCode(), ZTUTF8String(marker).data());
    std::fflush(f);
  }
}

void userLine(FILE* f, const ZTQueryString& line) {
  ZTString machine;
  if (line.getValue(u"MachineId", machine).isError() || machine.empty()) return;
  std::shared_ptr<IRdlLogging> logging;
  ZTResult r = ServicesManagerProvider::getService(RdlLoggingIpc::kInterfaceId, logging);
  if (!r.isError() && !logging) r = ZTError::eNotFound;
  if (!r.isError()) r = logging->setUserData(machine, u"");
  std::fprintf(f, "user %d\n", r.getCode());
  std::fflush(f);
}

void markLine(FILE* f, const ZTQueryString& line, const std::string& out) {
  ZTString mark;
  if (line.getValue(u"Mark", mark).isError() || mark.empty()) return;
  const std::string go = out + ".go";
  for (int i = 0; i < 600 && !std::filesystem::exists(go); ++i) ZTSleep(100);
  std::shared_ptr<ILogging> logging;
  ZTResult r = ServicesManagerProvider::getService(LoggingIpc::kInterfaceId, logging);
  if (!r.isError() && !logging) r = ZTError::eNotFound;
  if (!r.isError())
    r = logging->log(static_cast<int32_t>(ZTLogLevel::eError), u"", u"tvq_system_customer", u"Main", mark, 0);
  std::fprintf(f, "marked %d\n", r.getCode());
  std::fflush(f);
}

// Writes the session's events to Out, one line each.
class SessionLines : public CRemotableObject<comm::mcapi::IMSessionListener> {
 public:
  explicit SessionLines(FILE* f) : f_(f) {}
  ZTResult participantStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                                  const std::vector<int32_t>&, const std::vector<int64_t>&) override {
    return ZTError::eNoError;
  }
  ZTResult channelStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                              const std::vector<int32_t>&) override {
    return ZTError::eNoError;
  }
  ZTResult sessionStatusEvent(int32_t status, int64_t) override { return line("status %d\n", status); }
  ZTResult sessionEvent(int32_t code, int32_t value, int64_t) override { return line("event %d %d\n", code, value); }
  ZTResult lowMemoryEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult fatalErrorEvent(const ZTResult& error) override { return line("fatal %d\n", error.getCode()); }
  ZTResult connectionStatusEvent(int32_t status) override { return line("connection %d\n", status); }
  ZTResult endpointSecEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult genericMessageEvent(const ZTString&, const ZTContainer&) override { return ZTError::eNoError; }
  // No lines from now on: Out is about to close.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    f_ = nullptr;
  }

 private:
  ZTResult line(const char* format, int32_t a, int32_t b = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!f_) return ZTError::eNoError;
    std::fprintf(f_, format, a, b);
    std::fflush(f_);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  FILE* f_;
};

struct McastSession {
  std::shared_ptr<comm::mcapi::IMSession> session;
  std::shared_ptr<SessionLines> listener;
  std::shared_ptr<comm::mcapi::IMChannel> channel;
};

// The comm parameters' form for one server at host:port.
ZTContainer mcastParams(const ZTString& host, int32_t serverId, int32_t port) {
  ZTContainer pair;
  pair.setString(u"isp", u"default");
  pair.setString(u"ip", host);
  ZTContainer server;
  server.setInt32(u"participantID", serverId);
  server.setContainerArray(u"ipIspList", std::vector<ZTContainer>{pair});
  server.setInt32Array(u"ports", {port});
  ZTContainer session;
  session.setStringArray(u"ispOrder", {u"default"});
  session.setContainer(u"ffoParams", ZTContainer());
  ZTContainer params;
  params.setContainer(u"sessionParams", session);
  params.setContainerArray(u"mcsList", std::vector<ZTContainer>{server});
  return params;
}

// A session through the comm process's provider, listened to and joined.
McastSession mcastJoin(FILE* f, const ZTQueryString& line, int32_t port) {
  McastSession out;
  std::shared_ptr<comm::mcapi::IMSessionProvider> provider;
  ZTResult created = ServicesManagerProvider::getService(MSessionProviderIpc::kInterfaceId, provider);
  if (!created.isError() && !provider) created = ZTError::eNotFound;
  ZTString host;
  if (line.getValue(u"McastHost", host).isError() || host.empty()) host = u"127.0.0.1";
  const int64_t id = number(line, u"McastSession", 1);
  const ZTContainer params = mcastParams(host, number(line, u"McastServerId", 1), port);
  comm::mcapi::MParticipantInfo me;
  me.joinValue = static_cast<uint32_t>(number(line, u"McastRole", 0));
  if (!created.isError()) created = provider->createSession(id, me, params, out.session);
  ZTResult joined = created;
  int32_t participant = 0;
  if (!created.isError()) {
    // A session takes listeners once it has joined.
    joined = out.session->join(participant);
    if (!joined.isError()) {
      out.listener = std::make_shared<SessionLines>(f);
      joined = out.session->registerListener(out.listener);
    }
  }
  std::fprintf(f, "session %d %d %d\n", created.getCode(), joined.getCode(), participant);
  std::fflush(f);
  if (joined.isError()) out.session.reset();
  if (out.session) out.channel = standin::channelLines(f, *out.session, participant, line);
  return out;
}

// Stays up to `stayMs`, or until "<Out>.leave" exists while a session is joined; then the session leaves.
void stayAndLeave(FILE* f, McastSession& mcast, const std::string& out, int32_t stayMs) {
  if (!mcast.session) {
    gStopAsked.wait(stayMs);
    if (mcast.listener) mcast.listener->close();
    return;
  }
  const std::string leave = out + ".leave";
  for (int32_t waited = 0; waited < stayMs && !std::filesystem::exists(leave); waited += 100)
    if (!gStopAsked.wait(100).isError()) break;
  // The listener goes first: after the leave the session takes no more calls.
  mcast.session->unregisterListener(mcast.listener);
  if (mcast.channel) mcast.session->destroyMChannel(mcast.channel);
  mcast.channel.reset();
  const ZTResult left = mcast.session->leave();
  mcast.listener->close();
  std::fprintf(f, "left %d\n", left.getCode());
  std::fflush(f);
  mcast.session.reset();
}

}  // namespace

int main() {
  ZTRuntimeInit runtime;
  // Run as the host process it is a second plug-in process, steered apart and serving "Host".
  const bool host = std::filesystem::path(pal::executablePath()).filename() == "tvq_host";
  const std::string steering = pal::environmentVariable(host ? "TVQ_STANDIN_HOST" : "TVQ_STANDIN").value_or("");
  const ZTQueryString line(ZTString(steering.c_str()), true);
  CPluginApplication application;
  CIpcProviderPlugin provider;
  application.setProvider(&provider);
  application.registerPluginFactory(std::make_shared<StandInFactory>(host ? u"Host" : u"LAUNCHERCUSTOMER"));
  if (application.start().isError()) return 90;
  // The host process's plug-in is only asked for, never started: it goes on at once.
  if (!host && gStarted.wait(20000).isError()) return 91;
  if (const int32_t end = number(line, u"EndAfterStartMs", -1); end >= 0) {
    ZTSleep(end);
    std::_Exit(0);
  }
  ZTString ask;
  int32_t askedPid = 0;
  if (!line.getValue(u"Ask", ask).isError() && !ask.empty()) {
    // The process starts even when it serves no such plug-in yet; its pid is what counts.
    std::shared_ptr<IPlugin> plugin;
    PluginProvider::getPlugin(ask, plugin);
    if (provider.getPluginProcessId(ask, 0, askedPid).isError()) askedPid = 0;
  }
  ZTString out;
  FILE* f = nullptr;
  std::string path;
  McastSession mcast;
  if (!line.getValue(u"Out", out).isError() && !out.empty()) {
    path = ZTUTF8String(out).data();
    if ((f = std::fopen(path.c_str(), "w")) != nullptr) {
      std::fprintf(f, "%u\n%d\n", pal::currentProcessId(), askedPid);
      std::fflush(f);
      std::fprintf(f, "%s\n", lookupLine().c_str());
      ZTString host;
      ZTString ports;
      if (!line.getValue(u"ProbeHost", host).isError() && !host.empty()) {
        line.getValue(u"ProbePorts", ports);
        std::fflush(f);
        std::fprintf(f, "%s\n", probeLine(line, host, ports).c_str());
      }
      if (const int32_t port = number(line, u"McastPort", 0); port > 0) mcast = mcastJoin(f, line, port);
      ZTString gateway;
      if (!line.getValue(u"GatewayHost", gateway).isError() && !gateway.empty()) {
        gatewayLines(f, line, gateway);
        userLine(f, line);
        markLine(f, line, path);
      }
    }
  }
  if (f) {
    stayAndLeave(f, mcast, path, number(line, u"StayMs", 300));
    std::fclose(f);
  } else {
    gStopAsked.wait(number(line, u"StayMs", 300));
  }
  if (gPlugin) gPlugin->control->setStatus(PluginStatus::ePS_Stopped);
  ZTSleep(300);  // the stop notice is delivered from the executor
  application.stop();
  return number(line, u"ExitCode", 0);
}
