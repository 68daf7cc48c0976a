// The failure actions of the own manager, which has no daemon of its own: an instance that the
// manager started (or a keeper restarted) and whose failure actions restart it leaves a keeper
// beside it, a fork of its process that waits on a pipe whose write end goes with the instance.
// The dispatcher says on that pipe when the instance ends in order; any other end (killed,
// crashed, gone without reporting STOPPED, or STOPPED with an exit code while the flag for
// non-crash failures is set) has the keeper take the failure's action: for a restart it waits the
// action's delay and becomes the new instance by executing the service's command line, as
// Restart=on-failure with RestartSec does under systemd. The n-th failure since the reset period
// began takes the n-th action, the last one from then on. Between fork and exec only calls that
// are safe there run; the new instance learns the failure count from the environment.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <csignal>
#include <ctime>

#include "pal/base/PalLastError.h"
#include "pal/process/PalArgvChild.h"
#include "pal/service/PalServiceInternal.h"
#include "pal/text/PalText.h"

extern char** environ;

namespace pal::detail {

using namespace svc;

namespace {

constexpr char kOrderly = 'o';
constexpr const char* kExitCodeVariable = "TVQ_EXIT_CODE_FD";

// Writes `value` in decimal at `out`; answers the end.
char* decimal(char* out, uint64_t value) {
  char digits[20];
  int n = 0;
  do digits[n++] = static_cast<char>('0' + value % 10);
  while ((value /= 10) != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

const char* ServiceKeeper::kRestartVariable = "TVQ_SERVICE_RESTART";

ServiceKeeper::~ServiceKeeper() {
  if (write_ >= 0) ::close(write_);
}

bool ServiceKeeper::takeRestart() {
  const std::optional<std::string> value = environmentVariable(kRestartVariable);
  if (!value) return false;
  setEnvironmentVariable(kRestartVariable, std::nullopt);
  unsigned long long count = 0, at = 0;
  if (std::sscanf(value->c_str(), "%llu:%llu", &count, &at) == 2) {
    plan_.failures = static_cast<uint32_t>(count);
    plan_.lastFailure = at;
  }
  return true;
}

bool ServiceKeeper::prepare(const std::u16string& commandLine, const ServiceFailureActions& actions) {
  plan_.actions = actions.actions;
  plan_.resetPeriod = actions.resetPeriod;
  if (plan_.actions.empty()) return false;
  bool restarts = false;
  for (const ServiceAction& a : plan_.actions) restarts = restarts || a.type == SC_ACTION_RESTART_;
  const std::vector<std::u16string> args = splitCommandLine(commandLine);
  if (!restarts || args.empty() || !resolveProgramPath(args[0], plan_.program)) return false;
  plan_.argTexts.clear();
  for (const auto& a : args) plan_.argTexts.push_back(utf16ToUtf8(a));
  plan_.envTexts.clear();
  const std::string restart = std::string(kRestartVariable) + "=";
  const std::string exitCode = std::string(kExitCodeVariable) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with(restart) && !std::string_view(*e).starts_with(exitCode))
      plan_.envTexts.emplace_back(*e);
  // The count and the failure's time are written into this entry after the fork: room for both.
  plan_.envTexts.push_back(restart + std::string(44, '\0'));
  return true;
}

void ServiceKeeper::arm(const std::u16string& commandLine, const ServiceFailureActions& actions) {
  if (write_ >= 0) ::close(write_);
  write_ = -1;
  if (!prepare(commandLine, actions)) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  std::vector<char*> argv = execPointers(plan_.argTexts);
  std::vector<char*> envp = execPointers(plan_.envTexts);
  char* slot = plan_.envTexts.back().data() + std::string_view(kRestartVariable).size() + 1;
  const pid_t pid = ::fork();
  if (pid == 0) keep(ends[0], argv.data(), envp.data(), slot);
  ::close(ends[0]);
  if (pid < 0) {
    ::close(ends[1]);
    return;
  }
  write_ = ends[1];
}

void ServiceKeeper::release() {
  if (write_ < 0) return;
  ssize_t n;
  do n = ::write(write_, &kOrderly, 1);
  while (n < 0 && errno == EINTR);
  ::close(write_);
  write_ = -1;
}

// The keeper: in the fork, until it exits or becomes the new instance.
void ServiceKeeper::keep(int read, char* const* argv, char* const* envp, char* slot) const {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
  // Nothing of the instance stays open here: above all not its folder's lock or its endpoint.
  if (read != 3) {
    ::dup2(read, 3);
    read = 3;
  }
  closeDescriptors(4, INT_MAX);
  char word = 0;
  ssize_t n;
  do n = ::read(read, &word, 1);
  while (n < 0 && errno == EINTR);
  if (n == 1 && word == kOrderly) ::_exit(0);
  ::close(read);

  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t seconds = static_cast<uint64_t>(now.tv_sec);
  uint32_t failures = plan_.failures;
  if (plan_.resetPeriod != 0 && seconds >= plan_.lastFailure + plan_.resetPeriod) failures = 0;
  const size_t last = plan_.actions.size() - 1;
  const ServiceAction& action = plan_.actions[failures < last ? failures : last];
  if (action.type != SC_ACTION_RESTART_) ::_exit(0);
  timespec delay{static_cast<time_t>(action.delay / 1000), static_cast<long>(action.delay % 1000) * 1000000L};
  while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
  char* end = decimal(slot, static_cast<uint64_t>(failures) + 1);
  *end++ = ':';
  *decimal(end, seconds) = '\0';
  ::setpgid(0, 0);
  ::execve(plan_.program.c_str(), argv, envp);
  ::_exit(127);
}

}  // namespace pal::detail
