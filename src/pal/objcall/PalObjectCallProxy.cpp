#include "pal/objcall/PalObjectCallInternal.h"
#include "pal/objcall/PalObjectOwner.h"

namespace pal::objcall {
namespace {

// {5C0E3B4A-91D2-4E7F-A6C8-3D1F0B9E2A57}: answered only by this layer's proxies.
constexpr GUID IID_ProxyManager_ = {0x5C0E3B4A, 0x91D2, 0x4E7F, {0xA6, 0xC8, 0x3D, 0x1F, 0x0B, 0x9E, 0x2A, 0x57}};

// Filled as interfaces register, read by every call.
std::shared_mutex& interfacesMutex() {
  static std::shared_mutex m;
  return m;
}
// Function-local, so the map exists from the first call on, even if that call comes from another
// file's static initializer.
std::map<GUID, const InterfaceDesc*>& interfaces() {
  static std::map<GUID, const InterfaceDesc*> m;
  return m;
}

}  // namespace

class ProxyManager final : public IUnknown {
 public:
  ProxyManager(int32_t owner, uint64_t exportId, ConnectionPtr connection)
      : owner_(owner), exportId_(exportId), connection_(std::move(connection)) {}

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() override;

  // A reference the owner counts for us arrived; false when this proxy is on its way out.
  bool adopt(const GUID& knownIid) {
    // Adds a reference only while the count is above zero. A plain increment could revive a
    // manager whose Release has already reached zero and is about to delete it.
    uint32_t n = refs_.load();
    do {
      if (n == 0) return false;
    } while (!refs_.compare_exchange_weak(n, n + 1));
    remoteRefs_.fetch_add(1);
    know(knownIid);
    return true;
  }
  void know(const GUID& iid) {
    // IUnknown needs no entry, since QueryInterface answers it without looking here.
    if (iid == IID_IUnknown_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    known_.insert(iid);
  }

  const int32_t owner_;
  const uint64_t exportId_;
  // The connection the proxy was made on: while it lives, so does the owner as we knew it.
  const ConnectionPtr connection_;
  // A call to the owner, on whichever of its connections suits the calling thread.
  HRESULT call(FrameType type, const PayloadWriter& w, Frame& answer) {
    // A proxy does not outlive its first connection: once that is gone calls fail, even if the
    // same pid can be reached again, because the export id belonged to the owner as it was then.
    if (!connection_->alive()) return hr::RPC_S_SERVER_UNAVAILABLE_;
    ConnectionPtr c;
    HRESULT h = Endpoint::get().connectionFor(connection_, c);
    if (hrFailed(h)) return h;
    h = c->call(type, w, answer);
    c->leave();
    return h;
  }
  // Starts at one for the reference that came with the ObjectRef; adopt adds one for each further
  // arrival.
  std::atomic<uint32_t> remoteRefs_{1};

 private:
  ~ProxyManager();

  std::atomic<uint32_t> refs_{1};
  std::mutex mutex_;
  // By interface: the proxy, owned here and deleted with the manager, and the pointer callers get
  // for it.
  std::map<GUID, std::pair<ProxyBase*, void*>> interfaces_;
  // Interfaces the owner's object is known to have, so asking for one costs no round trip.
  std::set<GUID> known_;
};

// Connects before taking proxiesMutex_, so a slow connect does not hold up other lookups.
HRESULT Endpoint::proxyFor(const ObjectRef& ref, IUnknown** object) {
  ConnectionPtr c;
  const HRESULT h = connectTo(ref.pid, c);
  if (hrFailed(h)) return h;
  std::lock_guard<std::mutex> lock(proxiesMutex_);
  ProxyManager*& slot = proxies_[{ref.pid, ref.exportId}];
  // A dying manager can still be listed here, but it has to take proxiesMutex_ in proxyGone before
  // it is deleted, so touching it under the lock is sound. If it refuses, a new one takes the
  // slot.
  if (slot && slot->connection_->alive() && slot->adopt(ref.iid)) {
    *object = slot;
    return hr::S_OK_;
  }
  auto* m = new ProxyManager(ref.pid, ref.exportId, c);
  m->know(ref.iid);
  slot = m;
  *object = m;
  return hr::S_OK_;
}


void Endpoint::proxyGone(ProxyManager* m) {
  std::lock_guard<std::mutex> lock(proxiesMutex_);
  auto it = proxies_.find({m->owner_, m->exportId_});
  // The slot may already hold a successor, which must stay listed.
  if (it != proxies_.end() && it->second == m) proxies_.erase(it);
}

ProxyManager::~ProxyManager() {
  for (auto& [iid, proxy] : interfaces_) delete proxy.first;
  // One frame returns them all: a proxy made once and adopted twice sends 3. With the connection
  // gone there is nobody to tell.
  const uint32_t refs = remoteRefs_.load();
  if (refs > 0 && connection_->alive()) {
    PayloadWriter w;
    w.id(exportId_);
    w.i32(static_cast<int32_t>(refs));
    connection_->post(FrameType::Release, 0, w);
  }
}

uint32_t ProxyManager::Release() {
  const uint32_t n = refs_.fetch_sub(1) - 1;
  if (n == 0) {
    Endpoint::get().proxyGone(this);
    delete this;
  }
  return n;
}

HRESULT ProxyManager::QueryInterface(const GUID& iid, void** object) {
  if (!object) return hr::E_POINTER_;
  *object = nullptr;
  if (iid == IID_IUnknown_ || iid == IID_ProxyManager_) {
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return hr::S_OK_;
  }
  const InterfaceDesc* desc = findInterface(iid);
  if (!desc) return hr::E_NOINTERFACE_;
  bool known;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = interfaces_.find(iid);
    if (it != interfaces_.end()) {
      AddRef();
      *object = it->second.second;
      return hr::S_OK_;
    }
    known = known_.count(iid) > 0;
  }
  // The lock is not held during the round trip. Two threads may therefore both ask the owner, and
  // the check under the second lock lets only the first make the proxy.
  if (!known) {
    PayloadWriter w;
    w.id(exportId_);
    w.guid(iid);
    Frame answer;
    HRESULT h = call(FrameType::QueryInterface, w, answer);
    if (hrFailed(h)) return h;
    PayloadReader r = answer.payload.reader();
    int32_t result = 0;
    if (!r.i32(result) || !r.atEnd()) return hr::RPC_S_CALL_FAILED_;
    if (hrFailed(result)) return result;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  known_.insert(iid);
  auto& entry = interfaces_[iid];
  if (!entry.first) entry.first = desc->makeProxy(this, &entry.second);
  AddRef();
  *object = entry.second;
  return hr::S_OK_;
}

HRESULT marshalObject(IUnknown* object, int32_t destPid, ObjectRef& ref) {
  void* raw = nullptr;
  if (!hrFailed(object->QueryInterface(IID_ProxyManager_, &raw))) {
    // QueryInterface stored an IUnknown pointer, so the way back from void* must pass through
    // IUnknown.
    auto* m = static_cast<ProxyManager*>(static_cast<IUnknown*>(raw));
    // The owner connects to the receiver first, which may not know it yet.
    Endpoint::get().vouchForOwner(m->owner_, destPid);
    // The owner counts a reference for the receiver before it gets one from us.
    PayloadWriter w;
    w.id(m->exportId_);
    w.i32(destPid);
    Frame answer;
    HRESULT h = m->call(FrameType::HandOff, w, answer);
    if (!hrFailed(h)) {
      PayloadReader r = answer.payload.reader();
      int32_t result = 0;
      // A readable answer gives the owner's own verdict; a short or overlong one counts as a
      // failed call.
      h = r.i32(result) && r.atEnd() ? result : hr::RPC_S_CALL_FAILED_;
    }
    ref = ObjectRef{m->owner_, m->exportId_, IID_IUnknown_};
    m->Release();
    return h;
  }
  Endpoint& e = Endpoint::get();
  uint64_t id = 0;
  const HRESULT h = e.exportObject(object, destPid, id);
  if (hrFailed(h)) return h;
  ref = ObjectRef{e.selfPid(), id, IID_IUnknown_};
  return hr::S_OK_;
}

HRESULT unmarshalObject(const ObjectRef& ref, IUnknown** object) {
  *object = nullptr;
  Endpoint& e = Endpoint::get();
  if (ref.pid == e.selfPid()) return e.takeHomeReference(ref.exportId, object);
  return e.proxyFor(ref, object);
}

int32_t proxyOwner(ProxyManager* m) { return m->owner_; }

void beginCall(ProxyManager* m, PayloadWriter& w, const GUID& iid, uint32_t method) {
  w.id(m->exportId_);
  w.guid(iid);
  w.i32(static_cast<int32_t>(method));
}

HRESULT proxyCall(ProxyManager* m, PayloadWriter& w, Frame& reply) {
  return m->call(FrameType::Call, w, reply);
}

HRESULT proxyQueryInterface(ProxyManager* m, const GUID& iid, void** object) { return m->QueryInterface(iid, object); }
uint32_t proxyAddRef(ProxyManager* m) { return m->AddRef(); }
uint32_t proxyRelease(ProxyManager* m) { return m->Release(); }

// Keeps the address, so the descriptor must outlive every lookup. A second registration of the
// same iid changes nothing.
void registerInterface(const InterfaceDesc& desc) {
  std::lock_guard<std::shared_mutex> lock(interfacesMutex());
  interfaces().emplace(desc.iid, &desc);
}

const InterfaceDesc* findInterface(const GUID& iid) {
  std::shared_lock<std::shared_mutex> lock(interfacesMutex());
  auto it = interfaces().find(iid);
  return it == interfaces().end() ? nullptr : it->second;
}

}  // namespace pal::objcall

namespace pal {

int32_t objectOwner(IUnknown* object) {
  if (!object) return 0;
  void* raw = nullptr;
  if (!hrFailed(object->QueryInterface(objcall::IID_ProxyManager_, &raw))) {
    auto* m = static_cast<objcall::ProxyManager*>(static_cast<IUnknown*>(raw));
    const int32_t owner = objcall::proxyOwner(m);
    m->Release();
    return owner;
  }
  return objcall::Endpoint::get().selfPid();
}

bool objectOwnerUid(IUnknown* object, uint32_t& uid) {
  const int32_t owner = objectOwner(object);
  // A null object has owner 0, which gives false and leaves uid alone.
  return owner > 0 && objcall::uidOfProcess(owner, uid);
}

}  // namespace pal
