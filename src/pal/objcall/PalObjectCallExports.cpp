/*
 * Keeps the table of objects that other processes may call, with a count of references per process
 * for each export. exports_ maps an id to its object and counts, exportIds_ maps the object back
 * to its id, and both change together under mutex_. The table holds one COM reference per entry
 * and gives it up after the lock is let go, since a final Release may run code that comes back
 * into this table.
 */
#include "pal/objcall/PalObjectCallInternal.h"

namespace pal::objcall {

// Looks the object up by its IUnknown pointer, which COM keeps the same whichever interface is
// passed in. Exporting an object twice for one pid gives the same id, with a count of 2.
HRESULT Endpoint::exportObject(IUnknown* object, int32_t forPid, uint64_t& id) {
  if (!ensureStarted()) return hr::RPC_S_SERVER_UNAVAILABLE_;
  void* raw = nullptr;
  const HRESULT h = object->QueryInterface(IID_IUnknown_, &raw);
  if (hrFailed(h)) return h;
  auto* identity = static_cast<IUnknown*>(raw);
  bool known = false;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    auto it = exportIds_.find(identity);
    if (it != exportIds_.end()) {
      known = true;
      id = it->second;
    } else {
      id = nextExport_++;
      exportIds_[identity] = id;
      exports_[id] = Export{identity, {}};  // keeps the reference QueryInterface gave
    }
    ++exports_[id].refs[forPid];
  }
  // The table already holds a reference, so the one from QueryInterface is surplus.
  if (known) identity->Release();
  return hr::S_OK_;
}

// Null unless pid itself holds a reference. AddRef runs under the lock, before another thread can
// drop the export; the caller must Release.
IUnknown* Endpoint::heldBy(uint64_t id, int32_t pid) {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  auto it = exports_.find(id);
  if (it == exports_.end() || !it->second.refs.count(pid)) return nullptr;
  it->second.identity->AddRef();
  return it->second.identity;
}

void Endpoint::releaseReferences(uint64_t id, int32_t pid, uint32_t count) {
  IUnknown* last = nullptr;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    auto it = exports_.find(id);
    if (it == exports_.end()) return;
    auto ref = it->second.refs.find(pid);
    if (ref == it->second.refs.end()) return;
    // A peer never gives back more than it holds.
    ref->second -= std::min(count, ref->second);
    if (ref->second == 0) it->second.refs.erase(ref);
    if (it->second.refs.empty()) {
      // The table's reference passes to last, which keeps the object alive until the lock is gone.
      last = it->second.identity;
      exportIds_.erase(last);
      exports_.erase(it);
    }
  }
  if (last) last->Release();
}

void Endpoint::dropReferencesOf(int32_t pid) {
  std::vector<IUnknown*> last;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    for (auto it = exports_.begin(); it != exports_.end();) {
      it->second.refs.erase(pid);
      if (it->second.refs.empty()) {
        last.push_back(it->second.identity);
        exportIds_.erase(it->second.identity);
        it = exports_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (IUnknown* o : last) o->Release();
}

HRESULT Endpoint::handOff(uint64_t id, int32_t fromPid, int32_t toPid) {
  IUnknown* held = heldBy(id, fromPid);
  if (!held) return hr::RPC_E_DISCONNECTED_;
  held->Release();
  // The receiver's references go when it does, so we must see it go: connect first.
  if (toPid != selfPid()) {
    ConnectionPtr c;
    const HRESULT h = connectTo(toPid, c);
    if (hrFailed(h)) return h;
  }
  // The lock was not held while connecting, so the export may have gone since and is looked up
  // again.
  std::lock_guard<std::shared_mutex> lock(mutex_);
  auto it = exports_.find(id);
  if (it == exports_.end()) return hr::RPC_E_DISCONNECTED_;
  ++it->second.refs[toPid];
  return hr::S_OK_;
}

HRESULT Endpoint::takeHomeReference(uint64_t id, IUnknown** object) {
  const int32_t self = selfPid();
  IUnknown* identity = heldBy(id, self);
  if (!identity) return hr::RPC_E_DISCONNECTED_;
  // heldBy gave the caller a reference of its own, so the object survives even if this drops the
  // last count.
  releaseReferences(id, self, 1);
  *object = identity;
  return hr::S_OK_;
}

void Endpoint::releaseAllExports() {
  std::map<uint64_t, Export> exports;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    exports.swap(exports_);
    exportIds_.clear();
  }
  for (auto& [id, e] : exports) e.identity->Release();
}

// Drops the export whatever counts remain: heldBy then returns null for its id. The result tells
// whether the object was exported.
bool Endpoint::disconnectObject(IUnknown* object) {
  void* raw = nullptr;
  if (hrFailed(object->QueryInterface(IID_IUnknown_, &raw))) return false;
  auto* identity = static_cast<IUnknown*>(raw);
  bool known = false;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    auto it = exportIds_.find(identity);
    if (it != exportIds_.end()) {
      known = true;
      exports_.erase(it->second);
      exportIds_.erase(it);
    }
  }
  // The table's own reference, then the one QueryInterface gave.
  if (known) identity->Release();
  identity->Release();
  return known;
}

}  // namespace pal::objcall

namespace pal {

void coDisconnectObject(IUnknown* object) {
  if (object) objcall::Endpoint::get().disconnectObject(object);
}

}  // namespace pal
