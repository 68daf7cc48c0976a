// The serving side of each frame kind.
#include "pal/objcall/PalObjectCallInternal.h"

namespace pal::objcall {
namespace {

// The connection whose frame this thread is serving, null outside of serving.
thread_local Connection* tServing = nullptr;

// Puts the former value back instead of null, so a frame served in the middle of another leaves
// the outer one's caller in place.
class ServingScope {
 public:
  explicit ServingScope(Connection* c) : previous_(tServing) { tServing = c; }
  ~ServingScope() { tServing = previous_; }

 private:
  Connection* previous_;
};

// Carries a method's reply back under the call's id. It only refers to the connection, which must
// stay alive until send is done.
class ConnectionSink final : public ReplySink {
 public:
  ConnectionSink(Connection& c, uint64_t callId) : c_(c), callId_(callId) {}
  void send(PayloadWriter& w) override { c_.post(FrameType::Return, callId_, w); }

 private:
  Connection& c_;
  uint64_t callId_;
};

void answer(Connection& c, uint64_t callId, HRESULT h) {
  PayloadWriter w;
  w.i32(h);
  c.post(FrameType::Return, callId, w);
}

// Like the other handlers, returns false only for a frame that breaks the format, which makes
// serve close the connection. A call that merely fails is answered with its error and returns
// true.
bool serveMethodCall(Endpoint& e, Connection& c, const Frame& frame) {
  PayloadReader r = frame.payload.reader();
  uint64_t id = 0;
  GUID iid{};
  int32_t method = 0;
  if (!r.id(id) || !r.guid(iid) || !r.i32(method)) return false;
  IUnknown* identity = e.heldBy(id, c.pid());
  if (!identity) {
    answer(c, frame.header.callId, hr::RPC_E_DISCONNECTED_);
    return true;
  }
  const InterfaceDesc* desc = findInterface(iid);
  void* object = nullptr;
  const HRESULT h = desc ? identity->QueryInterface(iid, &object) : hr::E_NOINTERFACE_;
  // The typed pointer holds its own reference from here on.
  identity->Release();
  bool wellFormed = true;
  if (hrFailed(h)) {
    answer(c, frame.header.callId, h);
  } else if (method < 0 || static_cast<uint32_t>(method) >= desc->methodCount) {
    answer(c, frame.header.callId, hr::RPC_S_PROCNUM_OUT_OF_RANGE_);
  } else {
    ConnectionSink sink(c, frame.header.callId);
    // The reader now stands just behind the method number, at the arguments.
    wellFormed = desc->serve(object, static_cast<uint32_t>(method), r, c.pid(), sink);
  }
  if (object) static_cast<IUnknown*>(object)->Release();
  return wellFormed;
}

bool serveRelease(Endpoint& e, Connection& c, const Frame& frame) {
  PayloadReader r = frame.payload.reader();
  uint64_t id = 0;
  int32_t count = 0;
  // A count of -1 would turn into 4294967295 in the cast below. A Release gets no answer, whatever
  // its outcome.
  if (!r.id(id) || !r.i32(count) || !r.atEnd() || count <= 0) return false;
  e.releaseReferences(id, c.pid(), static_cast<uint32_t>(count));
  return true;
}

bool serveQueryInterface(Endpoint& e, Connection& c, const Frame& frame) {
  PayloadReader r = frame.payload.reader();
  uint64_t id = 0;
  GUID iid{};
  if (!r.id(id) || !r.guid(iid) || !r.atEnd()) return false;
  IUnknown* identity = e.heldBy(id, c.pid());
  HRESULT h = hr::RPC_E_DISCONNECTED_;
  if (identity) {
    void* object = nullptr;
    h = findInterface(iid) ? identity->QueryInterface(iid, &object) : hr::E_NOINTERFACE_;
    // Only the verdict travels: the peer's references count for the object, not for each
    // interface, so this one is dropped at once.
    if (object) static_cast<IUnknown*>(object)->Release();
    identity->Release();
  }
  answer(c, frame.header.callId, h);
  return true;
}

bool serveHandOff(Endpoint& e, Connection& c, const Frame& frame) {
  PayloadReader r = frame.payload.reader();
  uint64_t id = 0;
  int32_t to = 0;
  if (!r.id(id) || !r.i32(to) || !r.atEnd()) return false;
  // A receiver of another uid, named by a peer we trust as ourselves, is one we talk to.
  if (to != c.pid()) e.admitVouched(c.peer(), to, processStartTime(to));
  answer(c, frame.header.callId, e.handOff(id, c.pid(), to));
  return true;
}

bool serveVouch(Endpoint& e, Connection& c, const Frame& frame) {
  PayloadReader r = frame.payload.reader();
  int32_t pid = 0;
  uint64_t started = 0;
  if (!r.i32(pid) || !r.id(started) || !r.atEnd()) return false;
  answer(c, frame.header.callId, e.admitVouched(c.peer(), pid, started));
  return true;
}

bool serveGetClassObject(Endpoint& e, Connection& c, const Frame& frame) {
  PayloadReader r = frame.payload.reader();
  GUID classId{}, iid{};
  if (!r.guid(classId) || !r.guid(iid) || !r.atEnd()) return false;
  IUnknown* object = e.localClassObject(classId);
  HRESULT h = hr::REGDB_E_CLASSNOTREG_;
  ObjectRef ref;
  if (object) {
    void* typed = nullptr;
    h = object->QueryInterface(iid, &typed);
    if (!hrFailed(h)) {
      h = marshalObject(static_cast<IUnknown*>(typed), c.pid(), ref);
      // marshalObject names IUnknown. With the requested iid instead, the receiver's proxy knows
      // the interface from the start and need not ask for it.
      ref.iid = iid;
      static_cast<IUnknown*>(typed)->Release();
    }
    object->Release();
  }
  PayloadWriter w;
  w.i32(h);
  // After a failure the answer is the error code alone, and ref may not be filled.
  if (!hrFailed(h)) w.object(&ref);
  c.post(FrameType::Return, frame.header.callId, w);
  return true;
}

using Handler = bool (*)(Endpoint&, Connection&, const Frame&);

Handler handlerOf(FrameType type) {
  switch (type) {
    case FrameType::Call: return serveMethodCall;
    case FrameType::Release: return serveRelease;
    case FrameType::QueryInterface: return serveQueryInterface;
    case FrameType::HandOff: return serveHandOff;
    case FrameType::GetClassObject: return serveGetClassObject;
    case FrameType::Vouch: return serveVouch;
    // Return ends up here too: it answers a call and is not something to serve.
    default: return nullptr;
  }
}

}  // namespace

// With counted set, dispatchCall has already added the frame to the peer's calls and begun it on
// the connection; otherwise that happens here. Either way both are undone once before returning.
void Endpoint::serve(const ConnectionPtr& c, Frame& frame, bool counted) {
  const Handler handler = handlerOf(frame.header.type);
  if (!handler) {
    logRefusal("peer %d sent a frame of unknown kind %d; connection closed", c->pid(),
               static_cast<int>(frame.header.type));
    c->shutdown();
    if (counted) {
      --c->peerState().calls;
      c->callEnded();
    }
    return;
  }
  PeerState& peer = c->peerState();
  // fetch_add gives the count before this call, so with a limit of 4 the fourth call sees 3 and
  // runs, while the fifth sees 4 and is refused. A Release runs even past the limit, as dropping
  // it would leave the peer's references counted; its increment stays and is taken back below.
  if (!counted && peer.calls.fetch_add(1) >= kMaxCallsPerPeer && frame.header.type != FrameType::Release) {
    --peer.calls;
    logRefusal("peer %d has %u calls waiting already; refused", c->pid(), kMaxCallsPerPeer);
    answer(*c, frame.header.callId, hr::RPC_S_SERVER_TOO_BUSY_);
    return;
  }
  if (!counted) c->callBegun();
  bool wellFormed;
  {
    // Both scopes cover just the handler: currentCaller and the call chain hold for the code it
    // runs, and are restored before the call is counted as ended.
    const ServingScope serving(c.get());
    const ChainScope chain(frame.header.chain);
    wellFormed = handler(*this, *c, frame);
  }
  --peer.calls;
  c->callEnded();
  if (!wellFormed) {
    logRefusal("peer %d sent a frame of kind %d that could not be read; connection closed", c->pid(),
               static_cast<int>(frame.header.type));
    c->shutdown();
  }
}

}  // namespace pal::objcall

pal::objcall::Connection* pal::objcall::servingConnection() { return tServing; }

// False on a thread that is not serving a frame, with caller left as it was.
bool pal::currentCaller(CallerIdentity& caller) {
  if (!objcall::tServing) return false;
  caller = objcall::tServing->peer();
  return true;
}
