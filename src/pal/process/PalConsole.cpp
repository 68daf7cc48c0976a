#include "pal/process/PalConsole.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "pal/wait/PalWait.h"

namespace pal {

namespace {

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::once_flag gInstallOnce;
bool gInstalled = false;
Handle gStopEvent;
std::atomic<int> gSignals{0};
int gWakeWrite = -1;

// Async-signal-safe: a byte wakes the relay thread; the second signal takes the default action.
void onStopSignal(int sig) {
  const int saved = errno;
  if (gSignals.fetch_add(1) > 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gWakeWrite, &byte, 1);
  errno = saved;
}

void relay(int wakeRead) {
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(wakeRead, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    setEvent(gStopEvent);
  }
}

bool install() {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return false;
  gStopEvent = makeEvent(EventReset::Manual, false);
  if (!gStopEvent) return false;
  gWakeWrite = wake[1];
  // The relay blocks in read for the rest of the process: nothing joins it.
  std::thread(relay, wake[0]).detach();
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

bool writeStandardOutput(std::string_view text) { return writeAll(STDOUT_FILENO, text); }
bool writeStandardError(std::string_view text) { return writeAll(STDERR_FILENO, text); }

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool readStandardInputLine(std::string& line) {
  line.clear();
  // Byte by byte, so that nothing after the line is taken from the stream.
  for (char c = 0; line.size() < 4096;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool installStopRequest() {
  std::call_once(gInstallOnce, [] { gInstalled = install(); });
  return gInstalled;
}

Handle stopRequestEvent() { return gInstalled ? gStopEvent : Handle(); }

bool stopRequested() { return gSignals.load() > 0; }

}  // namespace pal
