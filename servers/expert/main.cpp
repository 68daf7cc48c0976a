// tvq_expert_standin: the expert's side of a remote-support session, on a session-control core of
// its own joined to the multicast stand-in's plain listener, run as a script of steps.
//   --port N (the stand-in's --plain-port)  --server-id N  --session N
//   --control PATH (the stand-in's control file: the expert has the server name the initiator)
//   --session-secret TEXT (the broker's session secret; the SRP credential is its base64 form)
//   --access-code TEXT (unattended support: the code itself is the credential)
//   --steps "a,b,..." or --script FILE (a step a line, # starts a comment)
//   --log PATH (the session-control core's log lines, debug lines too)
//   --transcript PATH (the chat lines the expert hears, "<participant>: <text>" each)
// Steps: join, customer, initiator, authenticate [s], introduce, customer-info, lossless (asks for
// compression mode 0: 256 colours, each tile coded without loss), request-sharing [s], screen PATH
// (the customer's screen as the viewer decodes it, saved as a PNG), pointer X Y (the expert's mouse
// moves the customer's pointer there), click X Y (and presses the left button there), type TEXT
// (the expert's keys, then Enter), chat TEXT (a chat line to the customer), chat-reply [s] (waits
// for the customer's line), send-file PATH (offers the file to the customer), request-file NAME
// FOLDER (takes the file NAME the customer sends into FOLDER), diagnostics PATH (asks the customer
// for a diagnostics report and saves it), wait s, leave; and, for the benchmark of the demo's
// session, glass N D (N rectangles filled on the customer's display :D, each timed until the
// expert's view shows it; after a screen step); reboot-safe [s] (the customer's machine reboots into
// safe mode), customer-again [s] (the customer back after its reboot) and serve-rejoin [s] (it
// proves the secret it published before the reboot).
// The default script is join through request-sharing, then leave. Prints each step with
// its time; exits 0 when all went through, else 10 plus the failed step's index.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "e2esec/ScalableSrpAke.h"
#include "sessioncontrol/records/SessionRecords.h"
#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "ExpertChat.h"
#include "ExpertDiagnostics.h"
#include "ExpertFiles.h"
#include "ExpertInput.h"
#include "ExpertGlass.h"
#include "ExpertReboot.h"
#include "ExpertScreen.h"
#include "ExpertSteps.h"

namespace {

constexpr const char* kDefaultSteps =
    "join,customer,initiator,authenticate,introduce,customer-info,request-sharing,leave";

struct Options {
  uint16_t port = 0;
  int32_t serverId = 1;
  int64_t session = 1;
  std::string control;
  ZTString credential;
  bool attended = true;  // the session's secret: the expert initiates; an access code: the customer does
  std::vector<std::string> steps;
  std::string log;
  std::string transcript;
};

// The log's lines into a file of their own, so that the expert's side of a session can be read
// beside the customer's log.
class FileLines : public ZTLogLineSink {
 public:
  explicit FileLines(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}
  ~FileLines() override {
    if (file_) std::fclose(file_);
  }
  bool open() const { return file_ != nullptr; }
  int32_t writeLine(const char16_t* line) override {
    std::string out;
    for (const char16_t* c = line; *c; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
    out += '\n';
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(out.data(), 1, out.size(), file_);
    std::fflush(file_);
    return 0;
  }

 private:
  std::FILE* file_;
  std::mutex mutex_;
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, separator);) {
    item = item.substr(0, item.find('#'));
    const auto first = item.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    out.push_back(item.substr(first, item.find_last_not_of(" \t\r") - first + 1));
  }
  return out;
}

bool parse(int argc, char** argv, Options& o) {
  std::string steps = kDefaultSteps;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--port") {
      o.port = static_cast<uint16_t>(std::atoi(value.c_str()));
    } else if (key == "--server-id") {
      o.serverId = std::atoi(value.c_str());
    } else if (key == "--session") {
      o.session = std::atoll(value.c_str());
    } else if (key == "--control") {
      o.control = value;
    } else if (key == "--session-secret") {
      ZTMemBlock bytes(value.data(), static_cast<uint32_t>(value.size()));
      if (bytes.toBase64(o.credential).isError()) return false;
    } else if (key == "--access-code") {
      o.credential.fromUTF8(value.c_str());
      o.attended = false;
    } else if (key == "--log") {
      o.log = value;
    } else if (key == "--transcript") {
      o.transcript = value;
    } else if (key == "--steps") {
      steps = value;
    } else if (key == "--script") {
      std::ifstream file(value);
      if (!file) return false;
      std::stringstream all;
      all << file.rdbuf();
      o.steps = split(all.str(), '\n');
    } else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return false;
    }
  }
  if (o.steps.empty()) o.steps = split(steps, ',');
  return argc % 2 == 1 && o.port != 0;
}

// Wall time of day (UTC) and the time since the start, of now or of `at`, for each step's line.
class Clock {
 public:
  std::string stamp(std::chrono::system_clock::time_point at = std::chrono::system_clock::now()) const {
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(at.time_since_epoch()).count() % 86400000;
    const double since = duration<double>(at - start_).count();
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d +%.3fs", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000),
                  since);
    return text;
  }

 private:
  std::chrono::system_clock::time_point start_ = std::chrono::system_clock::now();
};

// The program's clock, started by its first use (main's, before the first step).
const Clock& stepClock() {
  static const Clock started;
  return started;
}

class Expert {
 public:
  explicit Expert(const Options& options) : options_(options), core_(environment()) {}

  // The step's outcome: empty when it went through, else why not; `said` gets what it found.
  std::string run(const std::string& step, std::string& said) {
    const std::vector<std::string> words = split(step, ' ');
    const std::string name = words.empty() ? "" : words[0];
    const int seconds = words.size() > 1 ? std::atoi(words[1].c_str()) : 0;
    if (name == "join") return join(said);
    if (name == "wait") {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      return "";
    }
    if (name == "leave") {
      files_.reset();
      diagnostics_.reset();
      input_.stop();
      chat_.stop();
      screen_.stop();
      return core_.leave().isError() ? "the leave failed" : "";
    }
    if (me_ == 0) return "not joined";
    if (name == "customer") return awaitCustomer(said);
    if (customer_ == 0) return "no customer yet";
    if (name == "initiator") return nameInitiator(said);
    if (name == "authenticate") return authenticate(seconds > 0 ? seconds : 120, said);
    if (name == "introduce") return introduce();
    if (name == "customer-info") return customerInfo(said);
    if (name == "lossless") return lossless();
    if (name == "request-sharing") return requestSharing(seconds > 0 ? seconds : 5, said);
    if (name == "screen") return words.size() > 1 ? screen(words[1], said) : "no file to save the screen to";
    if (name == "glass" && words.size() > 2)
      return screen_.started() ? expert::measureGlass(screen_, ":" + words[2], std::atoi(words[1].c_str()), said)
                               : "no view of the screen yet (a screen step first)";
    if (name == "reboot-safe")
      return expert::rebootIntoSafeMode(core_, customer_, seconds > 0 ? seconds : 30, said, rejoinCredential_);
    if (name == "customer-again") return customerAgain(seconds > 0 ? seconds : 120, said);
    if (name == "serve-rejoin") return serveRejoin(seconds > 0 ? seconds : 60, said);
    if (name == "pointer" && words.size() > 2) return pointer(std::atoi(words[1].c_str()), std::atoi(words[2].c_str()), said);
    if (name == "click" && words.size() > 2) return click(std::atoi(words[1].c_str()), std::atoi(words[2].c_str()), said);
    if (name == "type" && words.size() > 1) return type(step.substr(step.find(' ') + 1), said);
    if (name == "chat" && words.size() > 1) return chat(step.substr(step.find(' ') + 1), said);
    if (name == "chat-reply") return chatReply(seconds > 0 ? seconds : 30, said);
    if (name == "send-file" || name == "request-file") return transfer(words, said);
    if (name == "diagnostics") return words.size() > 1 ? diagnostics(words[1], said) : "no file to save the report to";
    return "unknown step";
  }

 private:
  CoreEnvironment environment() {
    const auto provider = std::make_shared<comm::mcapi::MSessionProvider>(mcapitest::loopbackOptions());
    CoreEnvironment environment = defaultEnvironment();
    environment.findSessionProvider = [provider](std::shared_ptr<comm::mcapi::IMSessionProvider>& out) {
      out = provider;
      return ZTResult(ZTError::eNoError);
    };
    return environment;
  }

  std::string join(std::string& said) {
    ZTResult r = core_.init();
    if (r.isError()) return "no session-control core: " + expert::describe(r);
    ZTContainer parameters;
    parameters.setContainer(u"commParams", mcapitest::commParams({{options_.serverId, options_.port}}));
    parameters.setInt64(u"SessionId", options_.session);
    comm::mcapi::MParticipantInfo organiser;
    organiser.joinValue = 3;
    r = core_.getSessionManager()->join(organiser, parameters, me_);
    if (r.isError()) return "the join failed: " + expert::describe(r);
    said = "session " + std::to_string(options_.session) + " as organiser, participant " + std::to_string(me_);
    return "";
  }

  std::string awaitCustomer(std::string& said) {
    customer_ = expert::awaitCustomer(core_, me_);
    if (customer_ == 0) return "no customer joined";
    said = "participant " + std::to_string(customer_);
    return "";
  }

  std::string customerAgain(int seconds, std::string& said) {
    const int32_t back = expert::awaitCustomerAgain(core_, me_, customer_, seconds);
    if (back == 0) return "the customer did not come back within " + std::to_string(seconds) + " s";
    said = "participant " + std::to_string(back) + " (before the reboot " + std::to_string(customer_) + ")";
    customer_ = back;
    return "";
  }

  // After its restart the customer proves the secret it published before to the expert, which
  // holds the session's keys.
  std::string serveRejoin(int seconds, std::string& said) {
    if (rejoinCredential_.empty()) return "no secret of the customer's from before its reboot";
    const ZTResult r = expert::serveAsAuthenticator(core_, me_, customer_, rejoinCredential_, seconds);
    if (r.isError()) return "the customer's SRP after its reboot failed: " + expert::describe(r);
    said = "participant " + std::to_string(customer_) + " proved the secret it published before its reboot by SRP";
    return "";
  }

  // The service's servers name the one that makes the session's keys: in attended support the
  // expert, which the customer then authenticates to, in unattended support the customer's machine.
  std::string nameInitiator(std::string& said) {
    if (options_.control.empty()) return "no --control file";
    const int32_t initiator = options_.attended ? me_ : customer_;
    {
      std::ofstream control(options_.control, std::ios::app);
      control << "group 6 " << initiator << std::endl;
      if (options_.attended) control << "group 3 " << me_ << std::endl;
    }
    ZTResult r = ZTError::eNoError;
    if (!expert::awaitInitiator(core_, initiator, r)) return "not named the initiator: " + expert::describe(r);
    said = options_.attended ? "the expert" : "the customer";
    return "";
  }

  std::string authenticate(int seconds, std::string& said) {
    if (options_.credential.empty()) return "no credential (--session-secret or --access-code)";
    const ZTResult r = options_.attended ? expert::serveAsInitiator(core_, me_, customer_, options_.credential, seconds)
                                         : expert::authenticateTo(core_, me_, customer_, options_.credential);
    if (r.isError()) return "SRP with the customer failed: " + expert::describe(r);
    said = options_.attended ? "participant " + std::to_string(customer_) + " proved the session's secret by SRP"
                             : "proved the access code to participant " + std::to_string(customer_) + " by SRP";
    return "";
  }

  std::string introduce() {
    ZTContainer record;
    record.setString(u"Name", u"Eve Expert");
    record.setString(u"FirstName", u"Eve");
    record.setString(u"LastName", u"Expert");
    record.setString(u"Email", u"eve.expert@example.com");
    // An expert's product can do everything; the customer's UI reads it.
    record.setContainer(u"Capabilities", ProductCapabilities::make(true));
    const ZTResult r = core_.getSettingsManager()->setMyValue(u"ExpertInfo", record);
    return r.isError() ? "ExpertInfo not published: " + expert::describe(r) : "";
  }

  std::string customerInfo(std::string& said) {
    ZTContainer info;
    if (!expert::within([&] {
          return !core_.getSettingsManager()->getValue(u"CustomerInfo", customer_, info).isError() &&
                 info.memberCount() != 0;
        }))
      return "no CustomerInfo";
    said = expert::customerInfoText(info) + " (name|service|joined|capability 9)";
    return "";
  }

  std::string lossless() {
    const ZTResult r = expert::requestLosslessSharing(core_);
    return r.isError() ? "the performance preferences were not published: " + expert::describe(r) : "";
  }

  // Success once the request is published; what the customer answered within `seconds` is said
  // (a question still open when the time is up is said as it stands).
  std::string requestSharing(int seconds, std::string& said) {
    ZTResult r;
    const std::string state = expert::awaitScreenSharingAnswer(
        [&] { return expert::requestScreenSharing(core_, me_, customer_); },
        [&] { return expert::screenSharingText(core_); }, seconds, r);
    if (r.isError()) return "the request was not published: " + expert::describe(r);
    said = "screen sharing state " + state + " (state presenter; 1/2 asked, 5 sharing, 3/4 refused)";
    return "";
  }

  // The first whole screen the customer shares, decoded by the viewer's code, saved at `path`.
  std::string screen(const std::string& path, std::string& said) {
    std::shared_ptr<comm::mcapi::IMSession> session;
    ZTResult r = core_.getSessionManager()->getSession(session);
    if (!r.isError() && !screen_.started()) r = screen_.start(session, customer_);
    if (r.isError()) return "no view of the screen: " + expert::describe(r);
    if (!screen_.awaitFirstScreen(30)) return "no whole screen came within 30 s";
    int32_t width = 0, height = 0;
    if (!screen_.savePng(path, width, height)) return "the screen was not saved to " + path;
    const double afterStart =
        std::chrono::duration<double>(screen_.firstScreenAt() - screen_.startedAt()).count();
    char first[96];
    std::snprintf(first, sizeof first, "the first whole one at %s, %.3f s after the view started",
                  stepClock().stamp(screen_.firstScreenAt()).c_str(), afterStart);
    said = std::to_string(width) + "x" + std::to_string(height) + " in compression mode " +
           std::to_string(screen_.compressionMode()) + " after " + std::to_string(screen_.updates()) +
           " update(s), " + first + ", saved as " + path;
    return "";
  }

  // The expert's mouse on the customer's screen: a move to (x, y) through the viewer's input sender.
  std::string pointer(int32_t x, int32_t y, std::string& said) {
    ZTResult r = input_.start(core_, me_, customer_);
    if (r.isError()) return "no input channel: " + expert::describe(r);
    r = input_.moveTo(x, y);
    if (r.isError()) return "the move was not sent: " + expert::describe(r);
    // Sent once the customer's Host has taken the stream's earlier messages.
    if (!input_.awaitTaken(10)) return "the customer took no input within 10 s";
    said = "moved the customer's pointer to " + std::to_string(x) + "," + std::to_string(y);
    return "";
  }

  std::string click(int32_t x, int32_t y, std::string& said) {
    ZTResult r = input_.start(core_, me_, customer_);
    if (r.isError()) return "no input channel: " + expert::describe(r);
    r = input_.click(x, y);
    if (r.isError()) return "the click was not sent: " + expert::describe(r);
    if (!input_.awaitTaken(10)) return "the customer took no input within 10 s";
    said = "clicked at " + std::to_string(x) + "," + std::to_string(y);
    return "";
  }

  // The expert's keys: `text` typed where the customer's keyboard focus is, then Enter.
  std::string type(const std::string& text, std::string& said) {
    ZTResult r = input_.start(core_, me_, customer_);
    ZTString keys;
    if (!r.isError()) r = keys.fromUTF8(text.c_str());
    if (r.isError()) return "no input channel: " + expert::describe(r);
    r = input_.type(std::u16string(keys.c_str(), static_cast<size_t>(keys.length())));
    if (r.isError()) return "the keys were not sent: " + expert::describe(r);
    if (!input_.awaitTaken(10)) return "the customer took no input within 10 s";
    said = "typed \"" + text + "\" and Enter (" + std::to_string(keys.length() + 1) + " keys)";
    return "";
  }

  // A chat line to the customer; the chat is opened first (the customer's side then opens its own).
  std::string chat(const std::string& text, std::string& said) {
    if (options_.transcript.empty()) return "no --transcript file";
    ZTResult r = chat_.start(core_, options_.transcript);
    if (!r.isError()) r = chat_.say(text);
    if (r.isError()) return "the line was not sent: " + expert::describe(r);
    if (!chat_.awaitLine(me_, text, 10)) return "the line was not heard back within 10 s";
    said = "said \"" + text + "\"";
    return "";
  }

  std::string chatReply(int seconds, std::string& said) {
    if (!chat_.started()) return "no chat yet";
    if (!chat_.awaitLine(customer_, "", seconds)) return "no line of the customer's within " + std::to_string(seconds) + " s";
    for (const auto& line : chat_.lines())
      if (line.author == customer_) said = "the customer said \"" + line.text + "\"";
    return "";
  }

  // send-file PATH, request-file NAME FOLDER: the customer's FILETRANSFER plug-in is connected
  // at the first of them; each waits up to a minute, the customer answering on its desktop.
  std::string transfer(const std::vector<std::string>& words, std::string& said) {
    const bool sending = words[0] == "send-file";
    if (words.size() < (sending ? 2u : 3u)) return sending ? "no file to send" : "no file name and folder";
    if (!files_) {
      files_ = std::make_unique<expert::FileExchange>();
      const ZTResult r = files_->start(core_, customer_);
      if (r.isError()) return "no file transfer with the customer: " + expert::describe(r);
    }
    const std::string failed = sending ? files_->send(words[1], 60) : files_->receive(words[1], words[2], 60);
    if (!failed.empty()) return failed;
    said = sending ? "the customer took " + words[1] : "the customer sent " + words[1] + " into " + words[2];
    return "";
  }

  std::string diagnostics(const std::string& path, std::string& said) {
    if (!diagnostics_) diagnostics_ = std::make_unique<expert::DiagnosticsRequest>();
    return diagnostics_->run(core_, me_, customer_, path, 60, said);
  }

  const Options& options_;
  CCoreSession core_;
  expert::ScreenView screen_;
  expert::RemoteInput input_;
  expert::ChatTranscript chat_;
  std::unique_ptr<expert::FileExchange> files_;
  std::unique_ptr<expert::DiagnosticsRequest> diagnostics_;
  ZTString rejoinCredential_;
  int32_t me_ = 0;
  int32_t customer_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: tvq_expert_standin --port N [--server-id N] [--session N] [--control PATH]"
                         " [--session-secret TEXT | --access-code TEXT] [--steps a,b,... | --script FILE] [--log PATH]"
                         " [--transcript PATH]\n");
    return 2;
  }
  if (runtime.status().isError()) return 3;
  if (!options.log.empty()) {
    auto lines = std::make_shared<FileLines>(options.log);
    if (!lines->open()) {
      std::fprintf(stderr, "cannot write the log %s\n", options.log.c_str());
      return 2;
    }
    ztEnableDebugLines(true);
    ztInstallLogLineSink(lines, 2);
  }
  e2esec::installScalableSrpAke();
  stepClock();
  Expert expert(options);
  for (size_t i = 0; i < options.steps.size(); ++i) {
    std::string said;
    const std::string failed = expert.run(options.steps[i], said);
    std::printf("expert %s %s: %s%s\n", stepClock().stamp().c_str(), options.steps[i].c_str(),
                failed.empty() ? "ok" : "FAILED, ", failed.empty() ? (said.empty() ? "" : (", " + said).c_str()) : failed.c_str());
    std::fflush(stdout);
    if (!failed.empty()) return 10 + static_cast<int>(i);
  }
  return 0;
}
