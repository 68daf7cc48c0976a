// Child program of the process tests: one command per run.
//   exit CODE           ends with the 32-bit CODE through the exit-code channel
//   return CODE         returns the 32-bit CODE from main
//   fork-return CODE    a fork of it exits with 0x80000001 through exit(), then it returns CODE
//   uid                 ends with its effective uid as the exit code
//   args                prints each argument after the command on a line of its own
//   cmdline             the same, as pal::commandLineArguments() gives them
//   env NAME            prints NAME's value; exit 0 when set, 1 when not
//   fd-open FD          exit 0 when descriptor FD is open, 1 when not
//   write-file PATH     writes "ran" to PATH, exit 0
//   sleep               sleeps until killed (a minute at most)
//   argv-orphan PATH    starts itself with "sleep" through pal::spawnArgv, writes that pid to PATH
//                       and exits 0 without waiting for it
//   decline ...         ends with 126 whatever follows, as an elevation prompt the user dismissed
//   channel-flood CODE  writes 64 bytes into the channel, then exits with CODE's low byte
//   channel-lie CODE    writes the code 3006 into the channel but exits with CODE
//   channel-keep CODE   leaves a grandchild holding the channel open, then exits with CODE
//   stop-request        prints "ready", waits for the stop request, prints "stopped", then waits
//                       for a second signal to end it (exit 103 when none comes in a minute)
//   own-user-in-namespace  in a user namespace where it is root and groups cannot be set (as an
//                       ordinary user's `unshare --map-root-user` makes), starts itself with "uid"
//                       as its own user and ends with that child's code; 104 when no namespace can
//                       be made, 105 (and the error on stdout) when the start fails
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/files/PalFiles.h"
#include "pal/process/PalArgvChild.h"
#include "pal/process/PalConsole.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/security/PalSecurity.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"

namespace {

// The channel's descriptor as the layer found it at load (it removed the variable); found again
// here by looking for the one write-only pipe above the standard descriptors.
int channelFd() {
  for (int fd = 3; fd < 256; ++fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) return fd;
  }
  return -1;
}

uint32_t number(const char* s) { return static_cast<uint32_t>(std::strtoul(s, nullptr, 0)); }

bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

int startOwnUserInNamespace() {
  const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
  if (::unshare(CLONE_NEWUSER) != 0 || !writeProcFile("/proc/self/setgroups", "deny") ||
      !writeProcFile("/proc/self/uid_map", "0 " + uid + " 1") || !writeProcFile("/proc/self/gid_map", "0 " + gid + " 1"))
    return 104;
  pal::Token self;
  if (!pal::currentProcessToken(self)) return 105;
  std::u16string ownPath;
  if (!pal::unmapPath(pal::executablePath(), ownPath)) return 105;
  pal::ProcessStart s;
  s.commandLine = u"\"" + ownPath + u"\" uid";
  s.user = self.credentials();
  pal::Handle child;
  uint32_t pid = 0;
  if (!pal::createProcess(s, child, pid)) {
    std::printf("%u", pal::lastError());
    return 105;
  }
  uint32_t code = 105;
  if (pal::waitOne(child, 30000) != pal::win32::WAIT_OBJECT_0_ || !pal::processExitCode(child, code)) code = 106;
  pal::closeHandle(child);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "exit" && argc == 3) pal::exitProcess(number(argv[2]));
  if (cmd == "return" && argc == 3) return static_cast<int>(number(argv[2]));
  if (cmd == "fork-return" && argc == 3) {
    const pid_t copy = ::fork();
    if (copy == 0) std::exit(static_cast<int>(0x80000001u));
    int status = 0;
    if (copy < 0 || ::waitpid(copy, &status, 0) != copy) return 100;
    return static_cast<int>(number(argv[2]));
  }
  if (cmd == "late-return" && argc == 4) {
    ::usleep(static_cast<useconds_t>(number(argv[2]) * 1000));
    return static_cast<int>(number(argv[3]));
  }
  if (cmd == "uid") pal::exitProcess(::geteuid());
  if (cmd == "own-user-in-namespace") return startOwnUserInNamespace();
  if (cmd == "cmdline") {
    const auto& all = pal::commandLineArguments();
    for (size_t i = 2; i < all.size(); ++i) std::printf("%s\n", pal::utf16ToUtf8(all[i]).c_str());
    return 0;
  }
  if (cmd == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
  }
  if (cmd == "env" && argc == 3) {
    const char* v = std::getenv(argv[2]);
    if (v) std::printf("%s", v);
    return v ? 0 : 1;
  }
  if (cmd == "fd-open" && argc == 3) return ::fcntl(static_cast<int>(number(argv[2])), F_GETFD) >= 0 ? 0 : 1;
  if (cmd == "write-file" && argc == 3) {
    FILE* f = std::fopen(argv[2], "w");
    if (!f) return 100;
    std::fputs("ran", f);
    std::fclose(f);
    return 0;
  }
  if (cmd == "stop-request") {
    if (!pal::installStopRequest()) return 100;
    pal::writeStandardOutput("ready\n");
    if (pal::waitOne(pal::stopRequestEvent(), 60000) != pal::win32::WAIT_OBJECT_0_) return 101;
    pal::writeStandardOutput(pal::stopRequested() ? "stopped\n" : "unflagged\n");
    ::sleep(60);
    return 103;
  }
  if (cmd == "decline") return 126;
  if (cmd == "sleep") {
    ::sleep(60);
    return 101;
  }
  if (cmd == "argv-orphan" && argc == 3) {
    const pal::ArgvChild sleeper = pal::spawnArgv(pal::executablePath(), {"sleep"});
    if (sleeper.pid <= 0) return 100;
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) return 100;
    std::fprintf(out, "%d\n", sleeper.pid);
    std::fclose(out);
    return 0;
  }
  if (cmd.rfind("channel-", 0) == 0 && argc == 3) {
    const int fd = channelFd();
    const uint32_t code = number(argv[2]);
    if (cmd == "channel-flood") {
      char junk[64];
      std::memset(junk, 0x41, sizeof junk);
      if (::write(fd, junk, sizeof junk) < 0) return 100;
    } else if (cmd == "channel-lie") {
      const unsigned char bytes[4] = {0xBE, 0x0B, 0, 0};
      if (::write(fd, bytes, 4) != 4) return 100;
    } else if (cmd == "channel-keep") {
      if (::fork() == 0) {
        ::alarm(10);
        ::pause();
        ::_exit(0);
      }
    }
    ::_exit(static_cast<int>(code & 0xFF));
  }
  return 102;
}
