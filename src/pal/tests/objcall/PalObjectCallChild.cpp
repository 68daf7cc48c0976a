// The other process of the object-call tests.
//   serve CLSID [UID]   serves a test peer as the class object CLSID (as user UID when given)
//                       until stdin reaches its end: 0, else 100 and up
//   reach CLSID UID     as user UID, asks for the class object CLSID: 0 when refused with
//                       E_ACCESSDENIED, 1 when it got it, 2 for any other answer
#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pal/objcall/PalComApartment.h"
#include "pal/tests/objcall/PalObjectCallTestPeer.h"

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

}  // namespace

int main(int argc, char** argv) {
  using namespace pal;
  const std::string cmd = argc > 1 ? argv[1] : "";
  GUID clsid{};
  if (argc < 3 || !classId(argv[2], clsid)) return 100;
  if (argc > 3 && !becomeUser(argv[3])) return 101;
  coInitializeEx(true);
  if (cmd == "serve") {
    if (hrFailed(startObjectCalls())) return 102;
    auto* peer = new testing::TestPeer;
    uint32_t cookie = 0;
    if (hrFailed(coRegisterClassObject(clsid, static_cast<IUnknown*>(peer), &cookie))) return 103;
    peer->Release();
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    coRevokeClassObject(cookie);
    stopObjectCalls();
    return 0;
  }
  if (cmd == "reach" && argc == 4) {
    void* object = nullptr;
    const HRESULT h = coGetClassObject(clsid, testing::ITestPeer::kIid, &object);
    if (object) static_cast<IUnknown*>(object)->Release();
    return h == hr::E_ACCESSDENIED_ ? 0 : hrFailed(h) ? 2 : 1;
  }
  return 100;
}
