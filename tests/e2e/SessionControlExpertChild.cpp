// The expert's end of the cross-process session-control test, on the expert stand-in's steps
// (servers/expert): a session-control core of its own, joined to the loopback multicast stand-in
// as the organiser. Unattended, it has the stand-in name the customer the session's initiator,
// authenticates to it by SRP with the access code, publishes its "ExpertInfo", reads the
// customer's settings and sends its commands. Attended, it is named the initiator itself, makes
// the keys and serves the SRP verifier of the session's secret, which the customer proves, then
// the two exchange their records. It builds every record it sends and reads every record it
// checks by the records' own member names.
//   SessionControlExpertChild <port> <folder> <the stand-in's control file> [attended <secret>]
// Writes, each to a file of that name in <folder>: expert-id, auth (the authentication's
// result), customer-info ("<Name>|<RunningAsService>|<JoinTimestamp>|<capability 9>"),
// sharing ("<State> <Presenter>"), answered (the ids of its commands the customer answered);
// leaves once "done" appears. Exit 0 when every step went through, else the failing step.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "e2esec/ScalableSrpAke.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "sessioncontrol/core/CCoreEvent.h"
#include "sessioncontrol/core/CCoreGroupsManager.h"
#include "sessioncontrol/core/CCoreParticipantManager.h"
#include "sessioncontrol/core/CCoreSession.h"
#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"
#include "sessioncontrol/core/CCoreSharedCommandManager.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "../../servers/expert/ExpertSteps.h"
#include "SessionControlPeers.h"

namespace {

using namespace scpeers;
using expert::within;

// The commands this expert sends: 2 asks for a reboot (bool "Value"), 16 cancels a pending
// update of the saved credentials.
constexpr int32_t kRebootCommand = 2;
constexpr int32_t kCancelPasswordCommand = 16;

class Answers : public ICoreEventListener {
 public:
  ZTResult handleCoreEvent(const CCoreEvent& event) override {
    if (event.getKind() != CoreEventKind::eSharedCommandStatus) return ZTError::eNoError;
    std::lock_guard<std::mutex> lock(mutex_);
    answered_.insert(event.getPublishedInfo().getCommand());
    wake_.notify_all();
    return ZTError::eNoError;
  }
  bool await(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(120), [&] { return answered_.size() >= count; });
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (int32_t id : answered_) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<int32_t> answered_;
};

int fail(int code, const char* what, const ZTResult& r = ZTError::eSomeError) {
  std::fprintf(stderr, "expert: %s (%s)\n", what, expert::describe(r).c_str());
  return code;
}

// Each side's record: the expert's "ExpertInfo" out, the customer's "CustomerInfo" in.
int introduce(CCoreSession& core, const std::string& folder, int32_t customer) {
  ZTContainer record;
  record.setString(u"Name", u"Eve Expert");
  record.setString(u"FirstName", u"Eve");
  record.setString(u"LastName", u"Expert");
  ZTResult r = core.getSettingsManager()->setMyValue(u"ExpertInfo", record);
  if (r.isError()) return fail(20, "ExpertInfo", r);

  ZTContainer info;
  if (!within([&] { return !core.getSettingsManager()->getValue(u"CustomerInfo", customer, info).isError() && info.memberCount() != 0; }))
    return fail(21, "no CustomerInfo");
  writeText(folder + "/customer-info", expert::customerInfoText(info));
  return 0;
}

int converse(CCoreSession& core, const std::string& folder, int32_t me, int32_t customer) {
  if (const int code = introduce(core, folder, customer)) return code;
  ZTResult r = ZTError::eNoError;
  ZTContainer sharing;
  int32_t state = 0, presenter = 0;
  within([&] {
    core.getSettingsManager()->getGlobalValue(u"ScreenSharingState", sharing);
    sharing.getInt32(u"State", state);
    sharing.getInt32(u"Presenter", presenter);
    return state == 5;
  });
  writeText(folder + "/sharing", std::to_string(state) + " " + std::to_string(presenter));

  auto answers = std::make_shared<Answers>();
  int32_t listener = 0;
  auto commands = core.getSharedCommandManager();
  r = commands->registerListener(answers, listener);
  if (!r.isError()) r = commands->registerCommand(kRebootCommand, 120);
  if (!r.isError()) r = commands->registerCommand(kCancelPasswordCommand, 0);
  ZTContainer reboot;
  reboot.setBool(u"Value", true);
  if (!r.isError()) r = commands->publishCommandToParticipant(kRebootCommand, 0, reboot, customer);
  if (!r.isError()) r = commands->publishCommandToParticipant(kCancelPasswordCommand, 0, ZTContainer(), customer);
  if (r.isError()) return fail(22, "commands", r);
  // A chat and a file transfer with the customer: the expert's side of both settings.
  ZTContainer chat;
  chat.setInt32(u"Value", 1);
  ZTContainer peers;
  peers.setInt32Set(u"Value", {customer});
  r = core.getSettingsManager()->setMyValue(u"ChatStatus", chat);
  // Files only once the customer is on a desktop: on the logon screen it refuses file transfer.
  within([&] {
    ZTContainer console;
    bool onLogonScreen = true;
    core.getSettingsManager()->getValue(u"ConsoleState", customer, console);
    return !console.getBool(u"OnLogonScreen", onLogonScreen).isError() && !onLogonScreen;
  });
  if (!r.isError()) r = core.getSettingsManager()->setMyValue(u"FileTransferPeers", peers);
  if (r.isError()) return fail(23, "settings", r);
  const bool both = answers->await(2);
  writeText(folder + "/answered", answers->text());
  if (!both) return fail(24, "the customer did not answer both commands");
  commands->unregisterListener(listener);
  return 0;
}

// Attended support: the service's servers name the expert the initiator; the customer proves
// the session's secret (the SRP credential is its base64 form, as the customer has it).
int serve(CCoreSession& core, const std::string& folder, const std::string& control, int32_t me, int32_t customer,
          const std::string& secret) {
  std::ofstream(control, std::ios::app) << "group 6 " << me << std::endl;
  ZTResult r = ZTError::eNoError;
  if (!expert::awaitInitiator(core, me, r)) return fail(13, "initiator", r);
  ZTString credential;
  r = ZTMemBlock(secret.data(), static_cast<uint32_t>(secret.size())).toBase64(credential);
  if (!r.isError()) r = expert::serveAsInitiator(core, me, customer, credential);
  writeText(folder + "/auth", std::to_string(r.getCode()));
  return r.isError() ? fail(14, "authentication", r) : introduce(core, folder, customer);
}

int run(uint16_t port, const std::string& folder, const std::string& control, const std::string& secret) {
  e2esec::installScalableSrpAke();
  const auto provider = loopbackProvider();
  CoreEnvironment environment = defaultEnvironment();
  environment.findSessionProvider = [provider](std::shared_ptr<comm::mcapi::IMSessionProvider>& out) {
    out = provider;
    return ZTResult(ZTError::eNoError);
  };
  CCoreSession core(environment);
  ZTResult r = core.init();
  if (r.isError()) return fail(10, "init", r);
  comm::mcapi::MParticipantInfo organiser;
  organiser.joinValue = 3;
  int32_t me = 0;
  r = core.getSessionManager()->join(organiser, joinParameters(port), me);
  if (r.isError()) return fail(11, "join", r);
  writeText(folder + "/expert-id", std::to_string(me));
  const int32_t customer = expert::awaitCustomer(core, me);
  if (customer == 0) return fail(12, "no customer joined");
  if (!secret.empty()) {
    int code = serve(core, folder, control, me, customer, secret);
    if (awaitText(folder + "/done").empty() && code == 0) code = fail(30, "no end of the test");
    core.leave();
    return code;
  }
  // Unattended support: the customer's machine initiates the session's keys; the service's
  // servers name it so (the stand-in is told through its control file).
  std::ofstream(control, std::ios::app) << "group 6 " << customer << std::endl;
  if (!expert::awaitInitiator(core, customer, r)) return fail(13, "initiator", r);
  r = expert::authenticateTo(core, me, customer, kAccessCode);
  writeText(folder + "/auth", std::to_string(r.getCode()));
  int code = r.isError() ? fail(14, "authentication", r) : converse(core, folder, me, customer);
  if (awaitText(folder + "/done").empty() && code == 0) code = fail(30, "no end of the test");
  core.leave();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  const bool attended = argc == 6 && std::string(argv[4]) == "attended";
  if (argc != 4 && !attended) return 2;
  if (runtime.status().isError()) return 3;
  return run(static_cast<uint16_t>(std::atoi(argv[1])), argv[2], argv[3], attended ? argv[5] : "");
}
