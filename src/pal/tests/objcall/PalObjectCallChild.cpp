// The other process of the object-call tests.
//   serve CLSID [UID]   serves a test peer as the class object CLSID (as user UID when given)
//                       until stdin reaches its end: 0, else 100 and up
//   endoncall CLSID     serves as serve does until a call echoes "end", then ends once the calls
//                       being served have answered: 0, 105 when they did not within the long wait
//   reach CLSID UID     as user UID, asks for the class object CLSID: 0 when refused with
//                       E_ACCESSDENIED, 1 when it got it, 2 for any other answer
//   call CLSID          gets the class object CLSID and calls its nothing: 0 when answered
//                       within a second, 4 when later
//   squat CLSID UID VICTIM  as user UID, tries to make or block the socket folders of uid
//                       VICTIM (and of root): 0 when nothing could be made, 1 otherwise
//   pin CLSID N         makes N calls at once of the class object CLSID's callBack whose callback
//                       to this process never answers; stays until stdin reaches its end
//   idle CLSID PATH N   opens N connections to the socket PATH and stays, idle, until stdin
//                       reaches its end: 0 when each was welcomed, 1 otherwise
//   take CLSID UID STEP as user UID, STEP "make" makes run/ and run/tvq in the system root,
//                       "maketvq" only run/tvq, "swap" moves run/tvq/objcall aside and puts a folder of its own there:
//                       0 when it could, 1 otherwise
//   neveraccept CLSID   listens on this process's socket and never accepts, its queue full,
//                       until stdin reaches its end
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pal/files/PalLocations.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/tests/objcall/PalObjectCallTestPeer.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqTimeScale.h"

namespace {

bool becomeUser(const char* uidText) {
  const auto uid = static_cast<uid_t>(std::strtoul(uidText, nullptr, 10));
  return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

bool classId(const char* text, pal::GUID& id) {
  const std::string narrow(text);
  const std::u16string wide(narrow.begin(), narrow.end());
  return !pal::hrFailed(pal::clsidFromString(wide.c_str(), id));
}

// Everything a user might make to take another's place.
int squat(const std::string& victim) {
  const std::string root = pal::systemRoot();
  const std::string targets[] = {
      root + "/run/tvq/objcall",        root + "/run/tvq/objcall/" + victim, root + "/run/tvq/objcall/0",
      root + "/run/user",               root + "/run/user/" + victim,        root + "/run/tvq/objcall.new",
  };
  int made = 0;
  for (const std::string& t : targets) {
    if (::mkdir(t.c_str(), 0777) == 0) ++made;
    if (::symlink("/tmp", (t + "/link").c_str()) == 0) ++made;
  }
  return made ? 1 : 0;
}

int take(const std::string& step) {
  const std::string root = pal::systemRoot();
  if (step == "make" && ::mkdir((root + "/run").c_str(), 0755) != 0) return 1;
  if (step == "make" || step == "maketvq") return ::mkdir((root + "/run/tvq").c_str(), 0755) == 0 ? 0 : 1;
  const std::string base = root + "/run/tvq/objcall";
  if (::rename(base.c_str(), (base + ".taken").c_str()) != 0) return 1;
  return ::mkdir(base.c_str(), 0777) == 0 && ::chmod(base.c_str(), 0777) == 0 ? 0 : 1;
}

void waitForStdinEnd() {
  char buffer[64];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
}

int pin(const pal::GUID& clsid, int calls) {
  using namespace pal;
  testing::ITestPeer* peer = nullptr;
  if (hrFailed(coGetClassObject(clsid, testing::ITestPeer::kIid, reinterpret_cast<void**>(&peer)))) return 2;
  auto* hanger = new testing::TestPeer;
  for (int i = 0; i < calls; ++i) {
    std::thread([peer, hanger] {
      coInitializeEx(true);
      BSTR text = sysAllocString(u"hang");
      BSTR answer = nullptr;
      peer->callBack(static_cast<testing::ITestPeer*>(hanger), text, &answer);
    }).detach();
  }
  waitForStdinEnd();
  std::_Exit(0);
}

int idle(const char* path, int count) {
  std::vector<int> fds;
  int welcomed = 0;
  for (int i = 0; i < count; ++i) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
    // The welcome: a 24-byte header and one 32-bit value, S_OK.
    uint8_t bytes[24 + 9] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
      const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    int32_t verdict = -1;
    std::memcpy(&verdict, bytes + 24 + 5, 4);
    if (got == sizeof bytes && verdict == 0) ++welcomed;
    fds.push_back(fd);
  }
  waitForStdinEnd();
  return welcomed == count ? 0 : 1;
}

int neverAccept() {
  const std::string folder = pal::systemRoot() + "/run/tvq/objcall/" + std::to_string(::geteuid());
  const std::string path = folder + "/" + std::to_string(::getpid()) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 0) != 0) return 104;
  // Fill the queue: further connects wait (or answer EAGAIN) until someone accepts.
  for (int i = 0; i < 2; ++i) {
    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  char buffer[64];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  ::unlink(path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pal;
  const std::string cmd = argc > 1 ? argv[1] : "";
  GUID clsid{};
  if (argc < 3 || !classId(argv[2], clsid)) return 100;
  if (argc > 3 && cmd != "call" && cmd != "pin" && cmd != "idle" && !becomeUser(argv[3])) return 101;
  coInitializeEx(true);
  if (cmd == "serve" || cmd == "endoncall") {
    if (hrFailed(startObjectCalls())) return 102;
    auto* peer = new testing::TestPeer;
    uint32_t cookie = 0;
    if (hrFailed(coRegisterClassObject(clsid, static_cast<IUnknown*>(peer), &cookie))) return 103;
    peer->Release();
    if (cmd == "endoncall") {
      while (!testing::TestPeer::endRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return waitForServedCalls(tvqtest::kLongMs) ? 0 : 105;
    }
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    coRevokeClassObject(cookie);
    stopObjectCalls();
    return 0;
  }
  if (cmd == "call") {
    // Timed here, from the lookup to the answer, so that a slow start of this process on a busy
    // machine does not count as a slow answer: 4 when the answer took ten seconds or more (scaled
    // in the slower builds). A starved endpoint answers only when a held call thread or descriptor
    // comes free, far later; a loaded machine can take over a second for a served one.
    const auto start = std::chrono::steady_clock::now();
    testing::ITestPeer* peer = nullptr;
    if (hrFailed(coGetClassObject(clsid, testing::ITestPeer::kIid, reinterpret_cast<void**>(&peer)))) return 2;
    const HRESULT h = peer->nothing();
    peer->Release();
    if (hrFailed(h)) return 3;
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(10) * tvqtest::timeScale() ? 0 : 4;
  }
  if (cmd == "squat" && argc == 5) return squat(argv[4]);
  if (cmd == "neveraccept") return neverAccept();
  if (cmd == "take" && argc == 5) return take(argv[4]);
  if (cmd == "pin" && argc == 4) return pin(clsid, std::atoi(argv[3]));
  if (cmd == "idle" && argc == 5) return idle(argv[3], std::atoi(argv[4]));
  if (cmd == "reach" && argc == 4) {
    void* object = nullptr;
    const HRESULT h = coGetClassObject(clsid, testing::ITestPeer::kIid, &object);
    if (object) static_cast<IUnknown*>(object)->Release();
    return h == hr::E_ACCESSDENIED_ ? 0 : hrFailed(h) ? 2 : 1;
  }
  return 100;
}
