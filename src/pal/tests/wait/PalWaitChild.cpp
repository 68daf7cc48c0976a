// Helper program for the cross-process tests: one command per run, the answer in the exit code.
//   event-set NAME                 opens the named event and sets it                       0
//   event-wait NAME READY MS       makes event NAME, sets event READY, waits on NAME       0 signalled, 1 not
//   semaphore-release NAME N       opens the named semaphore and releases N                0
//   mutex-hold NAME READY          takes named mutex NAME, sets READY, waits to be killed
//   mutex-hold-until-stdin NAME READY  takes named mutex NAME, sets READY, releases it once stdin
//                                  reaches its end, then exits                              0
//   make NAME                      makes manual event NAME                                 0, else the last error
//   squat FOLDER... -- NAME        makes each FOLDER (mode 0777), then tries to make Global\NAME
//                                  (must be refused: access denied) and makes a set session
//                                  event NAME; exits once stdin reaches its end            0, 1 Global\ was
//                                  made, 2 refused otherwise, 3 no session event
//   as UID COMMAND...              runs COMMAND as user UID
//   global-hold NAME               makes Global\NAME, a mutex it owns, until stdin ends     0, else the last error
//   global-try NAME                makes Global\NAME and tries to take it                  0 it existed and is
//                                  held elsewhere, 1 it was new, 2 it existed but was free,
//                                  else 100 + the last error
//   event-hold NAME READY          makes a set manual event NAME, sets READY, waits to be killed
//   probe NAME                     opens the named event                                   0 found, 2 not found
//   exit-on-stdin CODE             exits with CODE once stdin reaches its end
//   wait-to-be-killed              sleeps until killed
//   unprotect FILE HEX [UID]       unprotects the blob in FILE (as user UID when given)    0 gave HEX, 1 other
//                                  bytes, else the last error (5 access denied, 13 invalid data)
//   protect FILE TEXT [UID]        protects TEXT with the user's key into FILE             0, else the last error
// Failures of the helper itself answer 100 and up; nothing waits longer than a minute.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pal/security/PalDataProtection.h"

#include "pal/base/PalLastError.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"

namespace {

constexpr uint32_t kMinuteMs = 60000;

[[noreturn]] void waitToBeKilled() {
  const pal::Handle never = pal::makeEvent(pal::EventReset::Manual, false);
  pal::waitOne(never, kMinuteMs);
  std::_Exit(101);
}

bool setReady(const char* name) {
  const pal::Handle ready = pal::openNamedEvent(name);
  return ready && pal::setEvent(ready);
}

void waitForStdinEnd() {
  char buf[64];
  while (::read(0, buf, sizeof buf) > 0) {
  }
}

int squat(int argc, char** argv) {
  int i = 2;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    ::mkdir(argv[i], 0777);
    ::chmod(argv[i], 0777);
  }
  if (i + 1 >= argc) return 100;
  const std::string name = argv[i + 1];
  if (pal::makeNamedEvent("Global\\" + name, pal::EventReset::Manual, true, pal::NamedAccess::Everyone)) return 1;
  if (pal::lastError() != pal::win32::ERROR_ACCESS_DENIED_) return 2;
  const pal::Handle mine = pal::makeNamedEvent(name, pal::EventReset::Manual, true, pal::NamedAccess::Everyone);
  if (!mine) return 3;
  waitForStdinEnd();
  pal::closeHandle(mine);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pal;
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "as" && argc > 3) {
    const auto uid = static_cast<uid_t>(std::atoi(argv[2]));
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return 100;
    argc -= 2;
    argv += 2;
    cmd = argv[1];
  }
  if (cmd == "global-hold" && argc == 3) {
    const Handle m = makeNamedMutex(std::string("Global\\") + argv[2], true);
    if (!m) return static_cast<int>(lastError());
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    releaseMutex(m);
    closeHandle(m);
    return 0;
  }
  if (cmd == "global-try" && argc == 3) {
    const Handle m = makeNamedMutex(std::string("Global\\") + argv[2], false);
    if (!m) return 100 + static_cast<int>(lastError());
    const bool existed = lastError() == win32::ERROR_ALREADY_EXISTS_;
    const bool taken = waitOne(m, 0) != win32::WAIT_TIMEOUT_;
    if (taken) releaseMutex(m);
    closeHandle(m);
    if (!existed) return 1;
    return taken ? 2 : 0;
  }
  if (cmd == "event-set" && argc == 3) {
    const Handle e = openNamedEvent(argv[2]);
    return e && setEvent(e) ? 0 : 100;
  }
  if (cmd == "event-wait" && argc == 5) {
    const Handle e = makeNamedEvent(argv[2], EventReset::Auto, false);
    if (!e || !setReady(argv[3])) return 100;
    return waitOne(e, static_cast<uint32_t>(std::atoi(argv[4]))) == win32::WAIT_OBJECT_0_ ? 0 : 1;
  }
  if (cmd == "semaphore-release" && argc == 4) {
    const Handle s = openNamedSemaphore(argv[2]);
    return s && releaseSemaphore(s, std::atoi(argv[3])) ? 0 : 100;
  }
  if (cmd == "mutex-hold" && argc == 4) {
    const Handle m = makeNamedMutex(argv[2], false);
    if (!m || waitOne(m, kMinuteMs) != win32::WAIT_OBJECT_0_ || !setReady(argv[3])) return 100;
    waitToBeKilled();
  }
  if (cmd == "mutex-hold-until-stdin" && argc == 4) {
    const Handle m = makeNamedMutex(argv[2], false);
    if (!m || waitOne(m, kMinuteMs) != win32::WAIT_OBJECT_0_ || !setReady(argv[3])) return 100;
    waitForStdinEnd();
    return releaseMutex(m) ? 0 : 100;
  }
  if (cmd == "make" && argc == 3) {
    if (makeNamedEvent(argv[2], EventReset::Manual, false)) return 0;
    return static_cast<int>(lastError());
  }
  if (cmd == "squat") return squat(argc, argv);
  if (cmd == "event-hold" && argc == 4) {
    const Handle e = makeNamedEvent(argv[2], EventReset::Manual, true);
    if (!e || !setReady(argv[3])) return 100;
    waitToBeKilled();
  }
  if (cmd == "probe" && argc == 3) {
    if (openNamedEvent(argv[2])) return 0;
    return lastError() == win32::ERROR_FILE_NOT_FOUND_ ? 2 : 100 + static_cast<int>(lastError() % 100);
  }
  if (cmd == "exit-on-stdin" && argc == 3) {
    waitForStdinEnd();
    return std::atoi(argv[2]);
  }
  if (cmd == "wait-to-be-killed") waitToBeKilled();
  if ((cmd == "unprotect" || cmd == "protect") && argc == 5) {
    const uid_t uid = static_cast<uid_t>(std::atoi(argv[4]));
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) return 100;
    argc = 4;
  }
  if (cmd == "protect" && argc == 4) {
    const std::string text = argv[3];
    std::vector<uint8_t> blob;
    if (!protectData(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), nullptr, 0,
                     blob))
      return static_cast<int>(lastError());
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(blob.data()), blob.size());
    return 0;
  }
  if (cmd == "unprotect" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SecretBytes data;
    if (!unprotectData(blob.data(), static_cast<uint32_t>(blob.size()), 0, data)) return static_cast<int>(lastError());
    std::string hex;
    char digits[3];
    for (uint8_t b : data) {
      std::snprintf(digits, sizeof digits, "%02x", b);
      hex += digits;
    }
    return hex == argv[3] ? 0 : 1;
  }
  return 127;
}
