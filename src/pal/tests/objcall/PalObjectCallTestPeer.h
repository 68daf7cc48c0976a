// The interface and object that the object-call tests and their child processes serve to each
// other: echoes of every argument kind, blocking and cancelling, callbacks, keeping and passing
// on references, and the caller's identity.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "pal/objcall/PalObjectCall.h"
#include "pal/objcall/PalObjectCallInterface.h"

namespace pal::testing {

// Each method returns an HRESULT and hands its results back through trailing pointers, so the same
// signatures serve both the real object and the proxy that forwards calls.
class ITestPeer : public IUnknown {
 public:
  // {8E4B2C61-0F3A-4D9B-B2E7-5A1C6D3F9E08}
  static constexpr GUID kIid = {0x8E4B2C61, 0x0F3A, 0x4D9B, {0xB2, 0xE7, 0x5A, 0x1C, 0x6D, 0x3F, 0x9E, 0x08}};

  virtual HRESULT echoText(BSTR in, BSTR* out) = 0;
  virtual HRESULT echoArray(SAFEARRAY* in, SAFEARRAY** out) = 0;
  virtual HRESULT echoNumbers(int32_t a, int64_t b, float c, uint8_t d, int32_t* a2, int64_t* b2, float* c2,
                              uint8_t* d2) = 0;
  virtual HRESULT echoObject(IUnknown* in, IUnknown** out) = 0;
  virtual HRESULT nothing() = 0;
  // Waits until cancel is called.
  virtual HRESULT block() = 0;
  virtual HRESULT cancel() = 0;
  virtual HRESULT blockedCalls(int32_t* count) = 0;
  // Calls target's echoText with text.
  virtual HRESULT callBack(IUnknown* target, BSTR text, BSTR* answer) = 0;
  virtual HRESULT keep(IUnknown* object) = 0;
  virtual HRESULT drop() = 0;
  // Hands every kept object to `to`'s keep.
  virtual HRESULT pass(IUnknown* to) = 0;
  // The pid the first kept object sees calling it.
  virtual HRESULT useKept(int32_t* pidSeen) = 0;
  virtual HRESULT whoCalls(int32_t* pid, int32_t* uid) = 0;
  virtual HRESULT answer(int32_t hresult, BSTR* text) = 0;
  virtual HRESULT ownPid(int32_t* pid) = 0;
  // Calls next's callBack(last, text): a chain of callbacks through two processes.
  virtual HRESULT relay(IUnknown* next, IUnknown* last, BSTR text, BSTR* answer) = 0;
};

// A method's place in this list is the number CTestPeerProxy passes to call<N>: echoText is 0,
// keep is 9, relay is 16. A method put in the middle shifts the ones after it, so the list and the
// proxy must change together.
PAL_INTERFACE(ITestPeer, &ITestPeer::echoText, &ITestPeer::echoArray, &ITestPeer::echoNumbers,
              &ITestPeer::echoObject, &ITestPeer::nothing, &ITestPeer::block, &ITestPeer::cancel,
              &ITestPeer::blockedCalls, &ITestPeer::callBack, &ITestPeer::keep, &ITestPeer::drop, &ITestPeer::pass,
              &ITestPeer::useKept, &ITestPeer::whoCalls, &ITestPeer::answer, &ITestPeer::ownPid, &ITestPeer::relay)

class CTestPeerProxy final : public InterfaceProxy<ITestPeer> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT echoText(BSTR in, BSTR* out) override { return call<0>(in, out); }
  HRESULT echoArray(SAFEARRAY* in, SAFEARRAY** out) override { return call<1>(in, out); }
  HRESULT echoNumbers(int32_t a, int64_t b, float c, uint8_t d, int32_t* a2, int64_t* b2, float* c2,
                      uint8_t* d2) override {
    return call<2>(a, b, c, d, a2, b2, c2, d2);
  }
  HRESULT echoObject(IUnknown* in, IUnknown** out) override { return call<3>(in, out); }
  HRESULT nothing() override { return call<4>(); }
  HRESULT block() override { return call<5>(); }
  HRESULT cancel() override { return call<6>(); }
  HRESULT blockedCalls(int32_t* count) override { return call<7>(count); }
  HRESULT callBack(IUnknown* target, BSTR text, BSTR* answer) override { return call<8>(target, text, answer); }
  HRESULT keep(IUnknown* object) override { return call<9>(object); }
  HRESULT drop() override { return call<10>(); }
  HRESULT pass(IUnknown* to) override { return call<11>(to); }
  HRESULT useKept(int32_t* pidSeen) override { return call<12>(pidSeen); }
  HRESULT whoCalls(int32_t* pid, int32_t* uid) override { return call<13>(pid, uid); }
  HRESULT answer(int32_t hresult, BSTR* text) override { return call<14>(hresult, text); }
  HRESULT ownPid(int32_t* pid) override { return call<15>(pid); }
  HRESULT relay(IUnknown* next, IUnknown* last, BSTR text, BSTR* answer) override {
    return call<16>(next, last, text, answer);
  }
};
PAL_INTERFACE_PROXY(ITestPeer, CTestPeerProxy)

inline HRESULT asPeer(IUnknown* object, ITestPeer** peer) {
  // A null object is answered here and leaves *peer untouched. On success the caller holds a new
  // reference in *peer and must release it.
  return object ? object->QueryInterface(ITestPeer::kIid, reinterpret_cast<void**>(peer)) : hr::E_POINTER_;
}

// Lives on the heap only: the destructor is private and Release deletes the object at zero. mutex_
// guards cancels_, blocked_ and kept_. Calls that may reach other objects' own work, such as keep,
// whoCalls and Release, are made after unlocking, because they could come back into this object
// and lock mutex_ again.
class TestPeer final : public ITestPeer {
 public:
  // Objects of this kind destroyed in this process.
  static std::atomic<int>& destroyed() {
    // A static inside an inline member function is a single counter for the whole program, even
    // when several source files include this header.
    static std::atomic<int> n{0};
    return n;
  }
  // The kernel thread id that last ran callBack in this process.
  static std::atomic<int>& callBackThread() {
    static std::atomic<int> tid{0};
    return tid;
  }

  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return hr::E_POINTER_;
    if (iid == IID_IUnknown_ || iid == ITestPeer::kIid) {
      AddRef();
      *object = static_cast<ITestPeer*>(this);
      return hr::S_OK_;
    }
    *object = nullptr;
    return hr::E_NOINTERFACE_;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The result of the decrement is what counts. Reading refs_ again could touch an object that
    // another thread's Release has already deleted.
    const uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // Set by an echo of "end": the process may end now.
  static std::atomic<bool>& endRequested() {
    static std::atomic<bool> asked{false};
    return asked;
  }

  // Copies by byte count, not by characters, so an odd length or zeros inside the text survive.
  // Null comes back as null, not as an empty string. After a cancel, "hang" is echoed like any
  // other text.
  HRESULT echoText(BSTR in, BSTR* out) override {
    const std::u16string_view text = in ? std::u16string_view(in, sysStringLen(in)) : std::u16string_view();
    // "hang" stands for a callback its caller never gets answered: it waits like block.
    if (text == u"hang") block();
    // "end" lets the process end and then answers late, as a call whose work let it end may.
    if (text == u"end") {
      // Set before the sleep, so that whoever watches the flag can start ending the process while
      // this call is still unanswered.
      endRequested() = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    *out = in ? sysAllocStringByteLen(in, sysStringByteLen(in)) : nullptr;
    return hr::S_OK_;
  }
  // Builds a new array with the same element type, count and lower bound. A null array is a
  // success with a null result.
  HRESULT echoArray(SAFEARRAY* in, SAFEARRAY** out) override {
    *out = nullptr;
    if (!in) return hr::S_OK_;
    SAFEARRAY* copy = safeArrayCreate(in->vt, 1, in->rgsabound);
    for (uint32_t i = 0; i < in->rgsabound[0].cElements; ++i) {
      // Indexes start at the lower bound, not at zero: with 2 elements and lower bound 5 the loop
      // visits 5 and 6.
      const int32_t index = in->rgsabound[0].lLbound + static_cast<int32_t>(i);
      if (in->vt == VT_BSTR_) {
        BSTR element = nullptr;
        // Getting an element yields a fresh copy and putting it stores another, so this one must
        // be freed on each turn.
        safeArrayGetElement(in, &index, &element);
        safeArrayPutElement(copy, &index, &element);
        sysFreeString(element);
      } else {
        int32_t element = 0;
        safeArrayGetElement(in, &index, &element);
        safeArrayPutElement(copy, &index, &element);
      }
    }
    *out = copy;
    return hr::S_OK_;
  }
  HRESULT echoNumbers(int32_t a, int64_t b, float c, uint8_t d, int32_t* a2, int64_t* b2, float* c2,
                      uint8_t* d2) override {
    *a2 = a, *b2 = b, *c2 = c, *d2 = d;
    return hr::S_OK_;
  }
  HRESULT echoObject(IUnknown* in, IUnknown** out) override {
    // The pointer in *out carries its own reference, which the caller releases. Null is passed
    // through as null.
    if (in) in->AddRef();
    *out = in;
    return hr::S_OK_;
  }
  HRESULT nothing() override { return hr::S_OK_; }
  // Waits for cancels_ to change instead of for a flag, so a cancel frees the calls waiting at
  // that moment and no later ones. With cancels_ at 2, two waiters note 2, cancel makes it 3 and
  // both leave; a block that starts now notes 3 and waits for the next cancel.
  HRESULT block() override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Raised under the same lock that covers reading cancels_, so once blockedCalls shows this
    // call, a following cancel is sure to release it.
    ++blocked_;
    const uint32_t generation = cancels_;
    cancelled_.wait(lock, [&] { return cancels_ != generation; });
    --blocked_;
    return hr::S_OK_;
  }
  HRESULT cancel() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++cancels_;
    cancelled_.notify_all();
    return hr::S_OK_;
  }
  // The count falls only when a woken call gets the lock back, so it may still be above zero just
  // after cancel returns.
  HRESULT blockedCalls(int32_t* count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *count = blocked_;
    return hr::S_OK_;
  }
  HRESULT callBack(IUnknown* target, BSTR text, BSTR* answer) override {
    // Recorded before target is looked at, so the thread is known even when the call then fails.
    callBackThread() = static_cast<int>(::gettid());
    ITestPeer* peer = nullptr;
    HRESULT h = asPeer(target, &peer);
    if (hrFailed(h)) return h;
    // Runs on this thread with mutex_ free, so target may call this object again before it
    // answers.
    h = peer->echoText(text, answer);
    peer->Release();
    return h;
  }
  HRESULT keep(IUnknown* object) override {
    // Refusing null here lets drop, pass and useKept use the entries of kept_ without checking
    // them.
    if (!object) return hr::E_POINTER_;
    // The caller's reference may end with the call, so the list needs its own. Keeping one object
    // twice makes two entries with two references, and drop releases both.
    object->AddRef();
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(object);
    return hr::S_OK_;
  }
  HRESULT drop() override {
    std::vector<IUnknown*> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Emptying the list under the lock and releasing afterwards means a destructor set off by
      // Release may call in here freely, and a second drop finds nothing to release twice.
      kept.swap(kept_);
    }
    for (IUnknown* o : kept) o->Release();
    return hr::S_OK_;
  }
  HRESULT pass(IUnknown* to) override {
    ITestPeer* peer = nullptr;
    HRESULT h = asPeer(to, &peer);
    if (hrFailed(h)) return h;
    std::vector<IUnknown*> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept = kept_;
    }
    // The first failed keep ends the handing over and its result is returned; objects passed
    // before it stay with the receiver. kept_ itself isn't changed by passing.
    for (IUnknown* o : kept)
      if (!hrFailed(h)) h = peer->keep(o);
    peer->Release();
    return h;
  }
  HRESULT useKept(int32_t* pidSeen) override {
    IUnknown* first = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (kept_.empty()) return hr::E_UNEXPECTED_;
      first = kept_.front();
      // Taken while the lock is held, so a drop on another thread can't free the object between
      // unlocking and its use.
      first->AddRef();
    }
    ITestPeer* peer = nullptr;
    HRESULT h = asPeer(first, &peer);
    // On success peer holds a reference of its own, so this one can go before the result is
    // checked.
    first->Release();
    if (hrFailed(h)) return h;
    int32_t uid = 0;
    h = peer->whoCalls(pidSeen, &uid);
    peer->Release();
    return h;
  }
  HRESULT whoCalls(int32_t* pid, int32_t* uid) override {
    CallerIdentity caller;
    // Fails when there is no caller to name, and then leaves both results unset.
    if (!currentCaller(caller)) return hr::E_UNEXPECTED_;
    *pid = caller.pid;
    *uid = static_cast<int32_t>(caller.uid);
    return hr::S_OK_;
  }
  // Sets the text whatever result it was told to return, so a failing HRESULT can be paired with a
  // filled out value.
  HRESULT answer(int32_t hresult, BSTR* text) override {
    *text = sysAllocString(u"set on failure too");
    return hresult;
  }
  HRESULT ownPid(int32_t* pid) override {
    *pid = static_cast<int32_t>(::getpid());
    return hr::S_OK_;
  }
  // With objects A, B and C, A.relay(B, C, text) calls B.callBack(C, text), which calls
  // C.echoText(text). The answer and any failure return along the same path.
  HRESULT relay(IUnknown* next, IUnknown* last, BSTR text, BSTR* answer) override {
    ITestPeer* peer = nullptr;
    HRESULT h = asPeer(next, &peer);
    if (hrFailed(h)) return h;
    h = peer->callBack(last, text, answer);
    peer->Release();
    return h;
  }

 private:
  ~TestPeer() {
    // Kept references go before the count rises. An object that keeps itself doesn't get here
    // until someone calls drop, since its own entry holds its count above zero.
    drop();
    ++destroyed();
  }

  // Starts at one for the creator, who must release it.
  std::atomic<uint32_t> refs_{1};
  std::mutex mutex_;
  std::condition_variable cancelled_;
  // Only compared for being different, so wrapping round to zero does no harm.
  uint32_t cancels_ = 0;
  int32_t blocked_ = 0;
  std::vector<IUnknown*> kept_;
};

}  // namespace pal::testing
