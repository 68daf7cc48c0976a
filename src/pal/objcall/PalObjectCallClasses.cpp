/*
 * Keeps the class objects this process registers in a map by cookie and publishes each in a file
 * of its socket folder that holds the pid. A lookup goes from the own map to the files in the
 * folders of trusted uids, then of other uids, and last to the doors; a pid found there is
 * connected to and asked for the object. REGDB_E_CLASSNOTREG_ means "look further" all along this
 * path, and another result ends the search. coGetClassObject adds the start of a service for a
 * class nobody serves yet. The GUID text form made here names both the files and the registry
 * keys.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "pal/base/PalLastError.h"
#include "pal/objcall/PalObjectCallInternal.h"
#include "pal/registry/PalRegistry.h"
#include "pal/service/PalService.h"

namespace pal::objcall {
namespace {

// The text is plain ASCII, so narrowing each char16_t to char loses nothing. It is upper case, so
// the registering process and the one that looks arrive at the same file name.
std::string classFileName(const GUID& clsid) {
  std::u16string t = stringFromClsid(clsid);
  return "class-" + std::string(t.begin(), t.end());
}

}  // namespace

// No reference is counted for the pointer handed out: the object is the endpoint's own member
// marshaler_, not a separate allocation.
HRESULT Endpoint::MarshalerClassObject::QueryInterface(const GUID& iid, void** object) {
  if (!object) return hr::E_POINTER_;
  *object = iid == IID_IUnknown_ ? this : nullptr;
  return *object ? hr::S_OK_ : hr::E_NOINTERFACE_;
}

// Answers with the same marshaler object for every interface findInterface knows; no per-interface
// class object exists.
HRESULT Endpoint::getClassObject(const GUID& interfaceId, void** classObject) {
  if (!findInterface(interfaceId)) return hr::CLASS_E_CLASSNOTAVAILABLE_;
  *classObject = static_cast<IUnknown*>(&marshaler_);
  return hr::S_OK_;
}

// Records nothing: the second GUID is ignored, and success only says that the interface is known
// already.
HRESULT Endpoint::registerPSClsid(const GUID& interfaceId, const GUID&) {
  return findInterface(interfaceId) ? hr::S_OK_ : hr::REGDB_E_IIDNOTREG_;
}

// The reference is taken while mutex_ is held, so a revoke on another thread cannot release the
// object between the find and the AddRef. The caller owes the Release. Entries with a null object
// (the marshaler's) are passed over; of several registrations the lowest cookie wins.
IUnknown* Endpoint::localClassObject(const GUID& classId) {
  std::lock_guard<std::shared_mutex> lock(mutex_);
  for (auto& [cookie, entry] : classes_)
    if (entry.object && entry.classId == classId) {
      entry.object->AddRef();
      return entry.object;
    }
  return nullptr;
}

void Endpoint::revokeAllClasses() {
  std::map<uint32_t, ClassEntry> classes;
  {
    // The map is emptied under the lock but worked through outside it: Release may run an object's
    // destructor, and code there that comes back to this endpoint would otherwise block on mutex_.
    std::lock_guard<std::shared_mutex> lock(mutex_);
    classes.swap(classes_);
  }
  for (auto& [cookie, entry] : classes) {
    removeClassFile(entry.classId);
    if (entry.object) entry.object->Release();
  }
}

std::vector<std::string> Endpoint::lookupFolders() {
  // The trusted uids first (our own, root's, the admitted processes'), then the rest: a process
  // of a uid we do not trust cannot hide a registration of a trusted one.
  std::vector<std::string> folders;
  // A uid in both lists keeps its first place, among the trusted ones, and its folders are
  // searched once.
  std::set<uint32_t> seen;
  auto add = [&](uint32_t uid) {
    if (!seen.insert(uid).second) return;
    for (std::string& f : foldersOfUid(uid)) folders.push_back(std::move(f));
  };
  for (uint32_t uid : trustedUids()) add(uid);
  for (uint32_t uid : uidsWithFolders()) add(uid);
  return folders;
}

HRESULT Endpoint::registerClassObject(const GUID& classId, void* classObject, uint32_t* cookie) {
  if (!classObject || !cookie) return hr::E_INVALIDARG_;
  auto* object = static_cast<IUnknown*>(classObject);
  // The endpoint's own marshaler is entered with a null object: it gets a cookie that can be
  // revoked, but no lookup finds it, no file is written for it and the endpoint need not run.
  const bool marshaler = object == &marshaler_;
  if (!marshaler) {
    if (!ensureStarted()) return hr::RPC_S_SERVER_UNAVAILABLE_;
    object->AddRef();
  }
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    *cookie = nextCookie_++;
    classes_[*cookie] = ClassEntry{classId, marshaler ? nullptr : object};
  }
  // Written after the map entry, so a peer that finds the file and asks at once finds the class in
  // the map.
  if (!marshaler) writeClassFile(classId);
  return hr::S_OK_;
}

HRESULT Endpoint::revokeClassObject(uint32_t cookie) {
  ClassEntry entry{};
  bool stillServed = false;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    auto it = classes_.find(cookie);
    if (it == classes_.end()) return hr::CO_E_OBJNOTREG_;
    entry = it->second;
    classes_.erase(it);
    // The file stands for the class, not for one cookie. With one class registered under cookies 1
    // and 2, revoking 1 leaves the file for 2, and revoking 2 then removes it.
    for (auto& [c, other] : classes_)
      if (other.object && other.classId == entry.classId) stillServed = true;
  }
  if (entry.object) {
    if (!stillServed) removeClassFile(entry.classId);
    entry.object->Release();
  }
  return hr::S_OK_;
}

void Endpoint::writeClassFile(const GUID& classId) {
  const std::string path = folder_ + "/" + classFileName(classId);
  // Written aside and renamed, so that a reader sees the old file or the complete new one, never
  // half a pid. The pid in the temporary name keeps two processes registering the same class
  // apart.
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << ::getpid() << "\n";
  }
  ::chmod(temporary.c_str(), 0600);
  ::rename(temporary.c_str(), path.c_str());
}

void Endpoint::removeClassFile(const GUID& classId) {
  // Only our own registration: a later process may have taken the name over.
  const std::string path = folder_ + "/" + classFileName(classId);
  std::ifstream in(path);
  long pid = 0;
  if (in >> pid && pid == ::getpid()) ::unlink(path.c_str());
}

HRESULT Endpoint::getClassObject(const GUID& classId, const GUID& iid, void** object) {
  // A class registered here is served without a connection, and even a failed QueryInterface on it
  // ends the lookup.
  IUnknown* local = localClassObject(classId);
  if (local) {
    const HRESULT h = local->QueryInterface(iid, object);
    local->Release();
    return h;
  }
  if (!ensureStarted()) return hr::REGDB_E_CLASSNOTREG_;
  bool denied = false;
  for (const std::string& folder : lookupFolders()) {
    const HRESULT h = classObjectIn(folder, classId, iid, object, denied);
    if (h != hr::REGDB_E_CLASSNOTREG_) return h;
  }
  const HRESULT h = classObjectBehindDoors(classId, iid, object, denied);
  if (h != hr::REGDB_E_CLASSNOTREG_) return h;
  // A refusal on the way does not stop the search, as another process may still serve the class;
  // it shows only when nothing else was found.
  return denied ? hr::E_ACCESSDENIED_ : hr::REGDB_E_CLASSNOTREG_;
}

// The class object registered in `folder`; REGDB_E_CLASSNOTREG_ to look further.
HRESULT Endpoint::classObjectIn(const std::string& folder, const GUID& classId, const GUID& iid, void** object,
                                bool& denied) {
  {
    const std::string path = folder + "/" + classFileName(classId);
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
      // EACCES means the registration could not be looked at, which is not the same as its
      // absence.
      if (errno == EACCES) denied = true;
      return hr::REGDB_E_CLASSNOTREG_;
    }
    long pid = 0;
    // The pid counts only if it fits int32_t and is not our own, whose map was asked before.
    // Signal 0 only probes: ESRCH alone means the process is gone, while EPERM means it lives
    // under another uid.
    const bool read = std::fscanf(f, "%ld", &pid) == 1;
    std::fclose(f);
    // A registration whose process is gone is ignored.
    if (!read || pid <= 0 || pid > INT32_MAX || pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      return hr::REGDB_E_CLASSNOTREG_;
    return classObjectOf(static_cast<int32_t>(pid), classId, iid, object, denied);
  }
}

// The class object as process `pid` serves it; REGDB_E_CLASSNOTREG_ to look further.
HRESULT Endpoint::classObjectOf(int32_t pid, const GUID& classId, const GUID& iid, void** object, bool& denied) {
  ConnectionPtr c;
  HRESULT h = connectTo(pid, c);
  if (h == hr::E_ACCESSDENIED_) denied = true;
  // Whatever kept the connection from being made, another process may still serve the class, so
  // the search goes on. A call that breaks below is treated the same way.
  if (hrFailed(h)) return hr::REGDB_E_CLASSNOTREG_;
  PayloadWriter w;
  w.guid(classId);
  w.guid(iid);
  Frame answer;
  h = c->call(FrameType::GetClassObject, w, answer);
  if (hrFailed(h)) return hr::REGDB_E_CLASSNOTREG_;
  PayloadReader r = answer.payload.reader();
  int32_t result = 0;
  if (!r.i32(result)) return hr::REGDB_E_CLASSNOTREG_;
  if (result == hr::REGDB_E_CLASSNOTREG_) return result;  // revoked meanwhile
  // A failure the serving process itself reports, such as an interface its class object lacks, is
  // final and goes to the caller.
  if (hrFailed(result)) return result;
  ObjectRef ref;
  bool present = false;
  // A successful answer is the result and one object reference and nothing more; a missing
  // reference or bytes left over fail the lookup.
  if (!r.object(ref, present) || !present || !r.atEnd()) return hr::RPC_S_CALL_FAILED_;
  IUnknown* unknown = nullptr;
  h = unmarshalObject(ref, &unknown);
  if (hrFailed(h)) return h;
  h = unknown->QueryInterface(iid, object);
  // Drops the reference from unmarshalObject; the caller keeps the one QueryInterface gave.
  unknown->Release();
  return h;
}

}  // namespace pal::objcall

namespace pal {

namespace {

// At 100 ms a poll this makes at most 300 lookups. Only the sleeps are counted, so slow lookups
// lengthen the whole wait beyond 30 seconds.
constexpr int kActivationWaitMs = 30000;
constexpr int kActivationPollMs = 100;

bool readRegString(RegRoot root, const std::u16string& key, const char16_t* name, std::u16string& out) {
  RegKey k;
  if (RegKey::open(root, key, reg::KEY_QUERY_VALUE_, k) != 0) return false;
  char16_t buffer[260] = {};
  // The size offered is 518 of the 520 bytes, so the last char16_t stays zero.
  uint32_t type = 0, size = sizeof buffer - sizeof(char16_t);
  if (k.queryValue(name, &type, buffer, &size) != 0 || type != reg::REG_SZ_) return false;
  // The size comes back in bytes and may include the terminator: "abc" stored with its zero is 8
  // bytes, 4 characters, and 3 after the trim.
  out.assign(buffer, size / sizeof(char16_t));
  while (!out.empty() && out.back() == u'\0') out.pop_back();
  return !out.empty();
}

// The service that serves a class, as the class's registration names it (its AppID's
// LocalService), as the system's activation finds it.
std::u16string localServiceOf(const GUID& classId) {
  std::u16string appId, service;
  if (!readRegString(RegRoot::ClassesRoot, u"CLSID\\" + stringFromClsid(classId), u"AppID", appId)) return {};
  if (!readRegString(RegRoot::ClassesRoot, u"AppID\\" + appId, u"LocalService", service)) return {};
  return service;
}

// Started through the service manager (systemctl on systemd); one that runs already counts.
bool startLocalService(const std::u16string& name) {
  const std::shared_ptr<ServiceManager> manager = serviceManager();
  ServiceHandle service;
  if (!manager->openService(name, svc::SERVICE_START_ | svc::SERVICE_QUERY_STATUS_, service)) return false;
  // lastError is read directly after the failed start, before another call can replace it.
  return manager->startService(service) || lastError() == win32::ERROR_SERVICE_ALREADY_RUNNING_;
}

}  // namespace

HRESULT coGetClassObject(const GUID& classId, const GUID& iid, void** object) {
  if (!object) return hr::E_POINTER_;
  *object = nullptr;
  HRESULT h = objcall::Endpoint::get().getClassObject(classId, iid, object);
  if (h != hr::REGDB_E_CLASSNOTREG_) return h;
  // A class a service serves: the lookup starts the service and waits for its registration.
  const std::u16string service = localServiceOf(classId);
  if (service.empty() || !startLocalService(service)) return h;
  // A result other than REGDB_E_CLASSNOTREG_ ends the wait, be it success or a refusal; when the
  // time runs out the caller gets REGDB_E_CLASSNOTREG_.
  for (int waited = 0; waited < kActivationWaitMs && h == hr::REGDB_E_CLASSNOTREG_; waited += kActivationPollMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kActivationPollMs));
    h = objcall::Endpoint::get().getClassObject(classId, iid, object);
  }
  return h;
}

std::u16string stringFromClsid(const GUID& g) {
  // 32 digits, 4 dashes and 2 braces are 38 characters; the 39th is the terminator, which is not
  // copied into the result.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::u16string(text, text + 38);
}

HRESULT clsidFromString(const char16_t* text, GUID& classId) {
  if (!text) return hr::CO_E_CLASSSTRING_;
  // Digits per group and where the dashes stand.
  static constexpr int kDigits[] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
  // The fourth group of the text is two bytes here, entries 3 and 4, so the dash follows entry 4;
  // entries 5 to 10 are the last group's six bytes.
  static constexpr bool kDashAfter[] = {true, true, true, false, true, false, false, false, false, false, false};
  const char16_t* p = text;
  if (*p++ != u'{') return hr::CO_E_CLASSSTRING_;
  uint64_t values[11];
  for (int i = 0; i < 11; ++i) {
    uint64_t v = 0;
    for (int d = 0; d < kDigits[i]; ++d, ++p) {
      // A text that ends early stops here, as its terminator is no hex digit, so nothing behind it
      // is read.
      const char16_t c = *p;
      int digit;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      else return hr::CO_E_CLASSSTRING_;
      v = v * 16 + static_cast<uint64_t>(digit);
    }
    values[i] = v;
    if (kDashAfter[i] && *p++ != u'-') return hr::CO_E_CLASSSTRING_;
  }
  if (*p++ != u'}' || *p != 0) return hr::CO_E_CLASSSTRING_;
  // classId is written only once the whole text has passed, so a refused text leaves it as it was.
  classId.Data1 = static_cast<uint32_t>(values[0]);
  classId.Data2 = static_cast<uint16_t>(values[1]);
  classId.Data3 = static_cast<uint16_t>(values[2]);
  for (int i = 0; i < 8; ++i) classId.Data4[i] = static_cast<uint8_t>(values[3 + i]);
  return hr::S_OK_;
}

}  // namespace pal
