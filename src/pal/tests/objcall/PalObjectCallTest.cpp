/*
 * Exercises object calls between this process and child processes, then feeds hand-built bytes to
 * the frame reader, the header decoder and this process's own socket. The cross-process tests
 * start children with spawnPeer, check that a peer pointer came back, and compare what returns
 * through it with what was sent. Object lifetime is watched through TestPeer::destroyed(), one
 * counter shared by the whole process, so the tests that count set it to zero before creating
 * their object. Effects that arrive from another process at their own pace are polled with
 * tvqtest::eventually, while effects of a finished local call are checked at once. The
 * malformed-input tests change one aspect of an otherwise plausible value or frame, so a refusal
 * can be traced to that aspect.
 */
#include "pal/tests/objcall/PalObjectCallFixture.h"

#include <cmath>
#include <limits>
#include <thread>

namespace pal {
namespace {

using namespace objcalltest;
using testing::ITestPeer;
using testing::TestPeer;
// Sends texts and raw byte strings to the peer and back, keeping null, empty and odd-length values
// apart.
TEST_F(ObjectCallTest, TextAndBytesRoundTrip) {
  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  // 8 << 20 is 8,388,608 units of two bytes, or 16,777,216 bytes, which fits in one frame under
  // the 64 MiB limit that the header test checks.
  const std::u16string big(8u << 20, u'x');  // 16 MiB
  struct Case {
    const char* name;
    // Owned by the table and freed at the end of its loop round; the echoed copy belongs to
    // BstrOwner.
    BSTR in;
  } cases[] = {
      {"null", nullptr},
      {"empty text", sysAllocString(u"")},
      {"0-byte", sysAllocStringByteLen(nullptr, 0)},
      {"odd bytes", sysAllocStringByteLen("abc", 3)},
      {"inner zero", sysAllocStringLen(u"a\0b", 3)},
      {"16 MiB", sysAllocStringLen(big.data(), static_cast<uint32_t>(big.size()))},
  };
  for (Case& c : cases) {
    BstrOwner out;
    ASSERT_EQ(b.peer->echoText(c.in, &out.s), hr::S_OK_) << c.name;
    // Null must come back as null, while the empty cases must come back as a non-null string of
    // length zero. Folding the two together would fail one of the branches.
    if (!c.in) {
      EXPECT_EQ(out.s, nullptr) << c.name;
    } else {
      ASSERT_NE(out.s, nullptr) << c.name;
      // Lengths are compared in bytes because "abc" is sent as three bytes; counted in whole
      // two-byte units it would be 1 and a lost last byte would go unnoticed.
      ASSERT_EQ(sysStringByteLen(out.s), sysStringByteLen(c.in)) << c.name;
      // A comparison by memory goes past the zero inside "a\0b", where a comparison of terminated
      // strings would stop after the first unit.
      EXPECT_EQ(std::memcmp(out.s, c.in, sysStringByteLen(c.in)), 0) << c.name;
    }
    sysFreeString(c.in);
  }
}

TEST_F(ObjectCallTest, ArraysNumbersAndFailuresRoundTrip) {
  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);

  // Fills pvData directly, so the strings belong to the array from then on and go with it in
  // safeArrayDestroy. The lower bound is a parameter so that a value other than zero can be sent.
  auto bstrArray = [](std::vector<const char16_t*> items, int32_t lbound) {
    const SAFEARRAYBOUND bound{static_cast<uint32_t>(items.size()), lbound};
    SAFEARRAY* a = safeArrayCreate(VT_BSTR_, 1, &bound);
    for (size_t i = 0; i < items.size(); ++i) static_cast<BSTR*>(a->pvData)[i] = sysAllocString(items[i]);
    return a;
  };
  // Copies four bytes per item, which matches the element size of VT_I4_.
  auto i4Array = [](std::vector<int32_t> items) {
    const SAFEARRAYBOUND bound{static_cast<uint32_t>(items.size()), 0};
    SAFEARRAY* a = safeArrayCreate(VT_I4_, 1, &bound);
    std::memcpy(a->pvData, items.data(), items.size() * 4);
    return a;
  };
  struct Case {
    const char* name;
    SAFEARRAY* in;
  } arrays[] = {
      {"null", nullptr},
      {"no elements", bstrArray({}, 0)},
      {"texts with a null one", bstrArray({u"one", nullptr, u""}, 5)},
      {"numbers", i4Array({-1, 0, std::numeric_limits<int32_t>::max()})},
  };
  for (Case& c : arrays) {
    // Starts as a non-null marker, so the null case passes only if the call itself writes null.
    // The marker is never dereferenced.
    SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(1);
    ASSERT_EQ(b.peer->echoArray(c.in, &out), hr::S_OK_) << c.name;
    if (!c.in) {
      EXPECT_EQ(out, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(out, nullptr) << c.name;
    EXPECT_EQ(out->vt, c.in->vt) << c.name;
    EXPECT_EQ(out->rgsabound[0].lLbound, c.in->rgsabound[0].lLbound) << c.name;
    ASSERT_EQ(out->rgsabound[0].cElements, c.in->rgsabound[0].cElements) << c.name;
    // pvData is indexed from zero whatever the lower bound is: the text array with bound 5 holds
    // its three items at positions 0 to 2.
    for (uint32_t i = 0; i < c.in->rgsabound[0].cElements; ++i) {
      if (c.in->vt == VT_BSTR_) {
        BSTR x = static_cast<BSTR*>(c.in->pvData)[i], y = static_cast<BSTR*>(out->pvData)[i];
        // Checks that null elements stay null and others stay non-null; the contents are compared
        // only when both exist, so a mismatch here is reported without reading through null.
        EXPECT_EQ(x == nullptr, y == nullptr) << c.name << " " << i;
        if (x && y) {
          EXPECT_EQ(std::u16string(x, sysStringLen(x)), std::u16string(y, sysStringLen(y))) << c.name;
        }
      } else {
        EXPECT_EQ(static_cast<int32_t*>(c.in->pvData)[i], static_cast<int32_t*>(out->pvData)[i]) << c.name;
      }
    }
    // The echoed array is a separate one that the caller owns, so both have to be destroyed.
    safeArrayDestroy(out);
    safeArrayDestroy(c.in);
  }

  struct Numbers {
    int32_t a;
    int64_t b;
    float c;
    uint8_t d;
  } numbers[] = {
      {0, 0, 0.0f, 0},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::min(), -0.0f, 255},
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<int64_t>::max(), std::numeric_limits<float>::infinity(), 1},
      {-7, 1LL << 40, 1.5e-30f, 128},
  };
  for (const Numbers& n : numbers) {
    // Starts with ones so that the all-zero case shows that the outputs were really written.
    Numbers out{1, 1, 1, 1};
    ASSERT_EQ(b.peer->echoNumbers(n.a, n.b, n.c, n.d, &out.a, &out.b, &out.c, &out.d), hr::S_OK_);
    EXPECT_EQ(out.a, n.a);
    EXPECT_EQ(out.b, n.b);
    // Compares the bits, because -0.0f == 0.0f holds and a lost sign would pass a comparison by
    // value.
    EXPECT_EQ(std::memcmp(&out.c, &n.c, sizeof n.c), 0);
    EXPECT_EQ(out.d, n.d);
  }

  // A failed HRESULT crosses unchanged and leaves the out-values empty.
  for (HRESULT h : {hr::S_OK_, hr::S_FALSE_, hr::E_ACCESSDENIED_, hr::E_NOTIMPL_}) {
    BstrOwner text;
    EXPECT_EQ(b.peer->answer(h, &text.s), h);
    // Compares two conditions: the text is null exactly when the code is a failure. S_FALSE_ is
    // non-zero yet a success, so it must still bring a text.
    EXPECT_EQ(text.s == nullptr, hrFailed(h)) << std::hex << h;
  }
  // A missing out-pointer has to be answered with an error instead of being written through.
  EXPECT_EQ(b.peer->echoText(nullptr, nullptr), hr::E_POINTER_);
}

// Checks object identity across the process border: our own object comes back unwrapped, and a
// peer's object is represented by one proxy however often it arrives.
TEST_F(ObjectCallTest, ObjectsComeHomeAsThemselvesAndProxiesMerge) {
  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  // The test holds the first reference and gives it up with the Release at the end.
  auto* local = new TestPeer;

  // Ours, sent away and back: the object itself.
  IUnknown* back = nullptr;
  ASSERT_EQ(b.peer->echoObject(static_cast<ITestPeer*>(local), &back), hr::S_OK_);
  // Pointer equality shows that no proxy was put around our own object. The cast goes through
  // ITestPeer so that both sides name the same IUnknown.
  EXPECT_EQ(back, static_cast<IUnknown*>(static_cast<ITestPeer*>(local)));
  back->Release();

  // Theirs, twice: one proxy, the same identity as the class object we hold.
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(b.peer->echoObject(b.peer, &first), hr::S_OK_);
  ASSERT_EQ(b.peer->echoObject(b.peer, &second), hr::S_OK_);
  IUnknown* identity = nullptr;
  // Under COM rules, asking an object for IUnknown gives the same pointer each time, so this
  // pointer serves as the identity that both echoed ones must match.
  ASSERT_EQ(b.peer->QueryInterface(IID_IUnknown_, reinterpret_cast<void**>(&identity)), hr::S_OK_);
  EXPECT_EQ(first, identity);
  EXPECT_EQ(second, identity);
  identity->Release();
  first->Release();
  second->Release();

  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  ASSERT_EQ(b.peer->echoObject(nullptr, &none), hr::S_OK_);
  EXPECT_EQ(none, nullptr);

  // Interfaces the object does not have are refused by the owner.
  void* other = nullptr;
  // The marker for failure is twofold: the code, and an out-pointer that is still null after the
  // refusal.
  EXPECT_EQ(b.peer->QueryInterface(IID_IGlobalInterfaceTable_, &other), hr::E_NOINTERFACE_);
  EXPECT_EQ(other, nullptr);
  local->Release();
}

// Covers calls that overlap: a callback nested in an outgoing call, and several calls on one
// object from different threads.
TEST_F(ObjectCallTest, CallbackAndConcurrentCallsAreServedWhileACallWaits) {
  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  auto* local = new TestPeer;

  // B calls back into us while our call into B waits for its answer.
  BstrOwner text, answer;
  text.s = sysAllocString(u"callback");
  // The outer call can finish only once the callback has been served here, so this would hang if
  // incoming calls waited for the outgoing one to end.
  ASSERT_EQ(b.peer->callBack(static_cast<ITestPeer*>(local), text.s, &answer.s), hr::S_OK_);
  EXPECT_EQ(std::u16string(answer.s), u"callback");

  // The callee knows who called.
  int32_t pid = 0, uid = -1;
  ASSERT_EQ(b.peer->whoCalls(&pid, &uid), hr::S_OK_);
  EXPECT_EQ(pid, ::getpid());
  EXPECT_EQ(uid, static_cast<int32_t>(::geteuid()));
  // This thread is not serving a call at this point, so there is no caller to report.
  CallerIdentity none;
  EXPECT_FALSE(currentCaller(none));

  // A second call on the same object runs while the first blocks, and ends it.
  HRESULT blocked = hr::E_FAIL_;
  // The thread writes the result and the test reads it only after join, so the variable needs no
  // lock.
  std::thread waiter([&] { blocked = b.peer->block(); });
  int32_t count = 0;
  // Waits until the peer reports one blocked call. Without this, cancel could arrive before block
  // had started. The polling calls also show that the object answers while block is pending.
  EXPECT_TRUE(tvqtest::eventually([&] { return b.peer->blockedCalls(&count) == hr::S_OK_ && count == 1; }));
  EXPECT_EQ(b.peer->cancel(), hr::S_OK_);
  waiter.join();
  EXPECT_EQ(blocked, hr::S_OK_);
  local->Release();
}

// Separates a call that was under way when the peer died from calls made after its death; the two
// must fail with different codes.
TEST_F(ObjectCallTest, PeerKilledMidCallFailsThatCallAndLaterOnes) {
  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  HRESULT blocked = hr::S_OK_;
  std::thread waiter([&] { blocked = b.peer->block(); });
  int32_t count = 0;
  // The kill must hit a call that has already reached the peer; a block call sent after the death
  // would be one of the later calls and fail with their code.
  ASSERT_TRUE(tvqtest::eventually([&] { return b.peer->blockedCalls(&count) == hr::S_OK_ && count == 1; }));
  b.kill();
  waiter.join();
  // The interrupted call gets a code of its own, so a caller can tell it from a call that found no
  // peer.
  EXPECT_EQ(static_cast<uint32_t>(blocked), 0x800706BEu);
  EXPECT_EQ(static_cast<uint32_t>(b.peer->nothing()), 0x800706BAu);
  BstrOwner out;
  EXPECT_EQ(static_cast<uint32_t>(b.peer->echoText(nullptr, &out.s)), 0x800706BAu);
}

// Runs once with a holder that lets go in order and once with one that is killed; in both the
// object must be destroyed exactly once.
TEST_F(ObjectCallTest, ExportedObjectIsDestroyedOnceAfterItsLastHolder) {
  for (const bool killHolder : {false, true}) {
    SCOPED_TRACE(killHolder ? "holder killed" : "holder releases");
    // Reset in each round, as the first round leaves the counter at one.
    TestPeer::destroyed() = 0;
    PeerProcess& b = spawnPeer();
    ASSERT_NE(b.peer, nullptr);
    auto* local = new TestPeer;
    ASSERT_EQ(b.peer->keep(static_cast<ITestPeer*>(local)), hr::S_OK_);
    // The same object is handed over a second time, so the references counted for the peer must
    // all be given back by one drop or by its death.
    ASSERT_EQ(b.peer->keep(static_cast<ITestPeer*>(local)), hr::S_OK_);
    // From here on only the peer's hold keeps the object alive; local must not be used again.
    local->Release();
    // B holds it: a call through it still reaches it.
    int32_t seen = 0;
    ASSERT_EQ(b.peer->useKept(&seen), hr::S_OK_);
    // The object reports the process that called it, so the child's pid shows that the call came
    // back here from the peer.
    EXPECT_EQ(seen, b.child.pid);
    EXPECT_EQ(TestPeer::destroyed(), 0);
    if (killHolder)
      b.kill();
    else
      ASSERT_EQ(b.peer->drop(), hr::S_OK_);
    // The release or the loss of the peer is handled outside this thread, so the count is polled
    // instead of read once.
    EXPECT_TRUE(tvqtest::eventually([] { return TestPeer::destroyed() == 1; }));
    if (!killHolder) {
      // Another round trip on the same peer comes before the second count, giving a surplus
      // release a chance to show up.
      EXPECT_EQ(b.peer->nothing(), hr::S_OK_);
    }
    EXPECT_EQ(TestPeer::destroyed(), 1);
  }
}

// After a disconnect the holder's references no longer count: neither its drop nor its death may
// touch the object, which lives on our reference alone.
TEST_F(ObjectCallTest, ADisconnectedObjectAnswersItsHoldersDisconnectedAndIsReleasedOnce) {
  for (const bool killHolder : {false, true}) {
    SCOPED_TRACE(killHolder ? "holder killed" : "holder releases");
    TestPeer::destroyed() = 0;
    PeerProcess& b = spawnPeer();
    ASSERT_NE(b.peer, nullptr);
    auto* local = new TestPeer;
    ASSERT_EQ(b.peer->keep(static_cast<ITestPeer*>(local)), hr::S_OK_);
    ASSERT_EQ(b.peer->keep(static_cast<ITestPeer*>(local)), hr::S_OK_);
    coDisconnectObject(static_cast<ITestPeer*>(local));
    EXPECT_EQ(TestPeer::destroyed(), 0) << "our own reference keeps it";
    int32_t seen = 0;
    // The call to the peer itself works; the code it brings back is the one the peer got when it
    // used the kept object.
    EXPECT_EQ(b.peer->useKept(&seen), hr::RPC_E_DISCONNECTED_);
    // The holder's releases and its end reach nothing: the object goes with our reference only.
    if (killHolder) {
      b.kill();
      // Waits until this process has noticed the death. Checking the counter earlier could pass
      // simply because the clean-up had not run yet.
      ASSERT_TRUE(tvqtest::eventually([&] { return b.peer->nothing() == hr::RPC_S_SERVER_UNAVAILABLE_; }));
    } else {
      // Dropping references to a disconnected object still succeeds for the holder.
      ASSERT_EQ(b.peer->drop(), hr::S_OK_);
      EXPECT_EQ(b.peer->nothing(), hr::S_OK_);
    }
    EXPECT_EQ(TestPeer::destroyed(), 0);
    // Disconnecting what is no longer exported changes nothing.
    coDisconnectObject(static_cast<ITestPeer*>(local));
    local->Release();
    // Checked without polling, because the last reference is released on this thread and the
    // object goes within that call.
    EXPECT_EQ(TestPeer::destroyed(), 1);
  }
}

// The object travels from this process to one peer and from there to a second; the second must be
// able to use it after the middle one has let go or died.
TEST_F(ObjectCallTest, ObjectHandedOnReachesItsOwnerDirectly) {
  for (const bool killMiddle : {false, true}) {
    SCOPED_TRACE(killMiddle ? "middle killed" : "middle releases");
    TestPeer::destroyed() = 0;
    PeerProcess& b = spawnPeer();
    PeerProcess& c = spawnPeer();
    ASSERT_NE(b.peer, nullptr);
    ASSERT_NE(c.peer, nullptr);
    auto* local = new TestPeer;
    ASSERT_EQ(b.peer->keep(static_cast<ITestPeer*>(local)), hr::S_OK_);
    local->Release();
    // The middle peer passes on what it keeps, so the third process receives the object from
    // someone other than its owner.
    ASSERT_EQ(b.peer->pass(c.peer), hr::S_OK_);
    if (killMiddle) {
      b.kill();
      // The third peer is tried only after the loss of the middle one has been noticed here, so a
      // reference that depended on the middle would already be affected.
      ASSERT_TRUE(tvqtest::eventually([&] { return b.peer->nothing() == hr::RPC_S_SERVER_UNAVAILABLE_; }));
    } else {
      ASSERT_EQ(b.peer->drop(), hr::S_OK_);
    }
    int32_t seen = 0;
    ASSERT_EQ(c.peer->useKept(&seen), hr::S_OK_);
    // The caller seen is the third process and not the middle one, which shows that the call was
    // not relayed.
    EXPECT_EQ(seen, c.child.pid);
    EXPECT_EQ(TestPeer::destroyed(), 0);
    ASSERT_EQ(c.peer->drop(), hr::S_OK_);
    EXPECT_TRUE(tvqtest::eventually([] { return TestPeer::destroyed() == 1; }));
  }
}

// Checks refusal in both directions between different users, then that admitting one process by
// its pid opens the way for it.
TEST_F(ObjectCallTest, PeersOfOtherUidsAreRefusedUnlessAdmitted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  // We reach the child's folder, but the child's uid is not one we talk to.
  const uint32_t other = freshUid();
  PeerProcess& b = spawnPeer(std::to_string(other), false);
  HRESULT h = hr::S_OK_;
  // The child registers its class at its own pace, so "not registered" means try again. Any other
  // result ends the wait, including the expected refusal.
  ASSERT_TRUE(tvqtest::eventually([&] {
    h = coGetClassObject(b.clsid, testing::ITestPeer::kIid, reinterpret_cast<void**>(&b.peer));
    return h != hr::REGDB_E_CLASSNOTREG_;
  }));
  EXPECT_EQ(h, hr::E_ACCESSDENIED_);
  EXPECT_EQ(b.peer, nullptr);

  // The child cannot reach us either.
  auto* local = new TestPeer;
  const GUID ours = newClsid();
  uint32_t cookie = 0;
  // Registers a real class here, so the second child has something to ask for and its refusal is
  // about the user, not about a missing class.
  ASSERT_EQ(coRegisterClassObject(ours, static_cast<ITestPeer*>(local), &cookie), hr::S_OK_);
  const tvqtest::Child reach =
      tvqtest::spawnProgram(TVQ_PAL_OBJCALL_CHILD, {"reach", narrowClsid(ours), std::to_string(other)});
  EXPECT_EQ(tvqtest::reapChild(reach.pid), 0) << "0: refused with E_ACCESSDENIED";

  // Admitted, the child is reached, sees us as root and may call back over our connection.
  admitPeerProcess(b.child.pid);
  // The same lookup that was refused above now succeeds, with admission as the only step taken for
  // this child in between.
  ASSERT_EQ(coGetClassObject(b.clsid, testing::ITestPeer::kIid, reinterpret_cast<void**>(&b.peer)), hr::S_OK_);
  int32_t pid = 0, uid = -1;
  ASSERT_EQ(b.peer->whoCalls(&pid, &uid), hr::S_OK_);
  EXPECT_EQ(uid, 0);
  BstrOwner text, answer;
  text.s = sysAllocString(u"back");
  // Uses the object registered above as the callback target, so the admitted child calls into this
  // process while our call waits.
  EXPECT_EQ(b.peer->callBack(static_cast<ITestPeer*>(local), text.s, &answer.s), hr::S_OK_);
  EXPECT_EQ(coRevokeClassObject(cookie), hr::S_OK_);
  local->Release();
}

// A root process that started a child as another user hands that child's objects to a second root
// process, and the second's objects to the child: each side then reaches the other directly.
TEST_F(ObjectCallTest, ObjectsOfAnAdmittedUserReachAnotherRootProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  PeerProcess& other = spawnPeer();
  const uint32_t uid = freshUid();
  PeerProcess& user = spawnPeer(std::to_string(uid), false);
  // Done before the first lookup, since a refusal would also end the wait below and leave the peer
  // pointer null.
  admitPeerProcess(user.child.pid);
  ASSERT_TRUE(tvqtest::eventually([&] {
    return coGetClassObject(user.clsid, testing::ITestPeer::kIid, reinterpret_cast<void**>(&user.peer)) !=
           hr::REGDB_E_CLASSNOTREG_;
  }));
  // The wait ends on any result other than "not registered", so success has to be checked
  // separately.
  ASSERT_NE(user.peer, nullptr);
  ASSERT_NE(other.peer, nullptr);
  struct Case {
    const char* what;
    ITestPeer* keeper;
    ITestPeer* kept;
    // The pid the kept object should see as its caller, which is that of the keeper's process.
    int32_t caller;
  };
  for (const Case& c : {Case{"the user's object at the other root process", other.peer, user.peer, other.child.pid},
                        Case{"the other root process's object at the user", user.peer, other.peer, user.child.pid}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.keeper->keep(c.kept), hr::S_OK_);
    int32_t seen = 0;
    ASSERT_EQ(c.keeper->useKept(&seen), hr::S_OK_);
    // If the calls were relayed through this process, the object would see our pid here instead of
    // the keeper's.
    EXPECT_EQ(seen, c.caller);
    EXPECT_EQ(c.keeper->drop(), hr::S_OK_);
  }
}

// Follows a class from unknown to registered, revoked and orphaned, then checks the text form of
// class ids.
TEST_F(ObjectCallTest, ClassObjectsAreFoundByTheirText) {
  // Not registered anywhere.
  void* object = reinterpret_cast<void*>(1);
  // The out-pointer starts as a marker, so the null check below proves that a failed lookup clears
  // it.
  EXPECT_EQ(coGetClassObject(newClsid(), testing::ITestPeer::kIid, &object), hr::REGDB_E_CLASSNOTREG_);
  EXPECT_EQ(object, nullptr);

  // Registered here: found without a call; revoked: gone.
  auto* local = new TestPeer;
  const GUID id = newClsid();
  uint32_t cookie = 0;
  ASSERT_EQ(coRegisterClassObject(id, static_cast<ITestPeer*>(local), &cookie), hr::S_OK_);
  ASSERT_EQ(coGetClassObject(id, testing::ITestPeer::kIid, &object), hr::S_OK_);
  EXPECT_EQ(object, static_cast<ITestPeer*>(local));
  // The lookup hands out a reference of its own, separate from the one held through local.
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(coRevokeClassObject(cookie), hr::S_OK_);
  // A cookie is good for one revocation; the second attempt must report an error and not affect
  // anything else.
  EXPECT_EQ(coRevokeClassObject(cookie), hr::CO_E_OBJNOTREG_);
  EXPECT_EQ(coGetClassObject(id, testing::ITestPeer::kIid, &object), hr::REGDB_E_CLASSNOTREG_);
  local->Release();

  // A registration whose process is gone is ignored.
  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  // The proxy is released and cleared before the kill, so nothing in this test uses it afterwards.
  b.peer->Release();
  b.peer = nullptr;
  b.kill();
  // Until it is reaped, a killed child still occupies its pid, so the process is truly gone only
  // after this. The pid is then set to -1 because the system may give the number to another
  // process.
  tvqtest::reapChild(b.child.pid);
  b.child.pid = -1;
  EXPECT_EQ(coGetClassObject(b.clsid, testing::ITestPeer::kIid, &object), hr::REGDB_E_CLASSNOTREG_);

  // The accepted form has braces, hyphens in their places and hex digits of either case. The
  // refused ones differ by missing braces, a missing hyphen, one digit too few, trailing text, a
  // non-hex digit or being empty.
  struct Text {
    const char16_t* text;
    bool valid;
  } texts[] = {
      {u"{8E4B2C61-0F3A-4D9B-B2E7-5A1C6D3F9E08}", true},
      {u"{8e4b2c61-0f3a-4d9b-b2e7-5a1c6d3f9e08}", true},
      {u"8E4B2C61-0F3A-4D9B-B2E7-5A1C6D3F9E08", false},
      {u"{8E4B2C61-0F3A-4D9B-B2E75A1C6D3F9E08}", false},
      {u"{8E4B2C61-0F3A-4D9B-B2E7-5A1C6D3F9E0}", false},
      {u"{8E4B2C61-0F3A-4D9B-B2E7-5A1C6D3F9E08}x", false},
      {u"{8E4B2C61-0F3A-4D9B-B2E7-5A1C6D3F9G08}", false},
      {u"", false},
  };
  for (const Text& t : texts) {
    GUID g{};
    EXPECT_EQ(clsidFromString(t.text, g), t.valid ? hr::S_OK_ : hr::CO_E_CLASSSTRING_) << std::string(t.text, t.text + std::char_traits<char16_t>::length(t.text));
    if (t.valid) {
      EXPECT_EQ(g, testing::ITestPeer::kIid);
    }
  }
  // Writing always uses capitals here, although reading also accepts small letters.
  EXPECT_EQ(stringFromClsid(testing::ITestPeer::kIid), u"{8E4B2C61-0F3A-4D9B-B2E7-5A1C6D3F9E08}");
}

// Walks through the registration steps for an interface that has a description, repeats them for
// an unknown id, then moves a proxy between threads through the global table.
TEST_F(ObjectCallTest, MarshallersOfDescribedInterfacesRegisterAndProxiesWorkThroughTheGlobalTable) {
  // The runtime's marshaller set-up: class object, its registration, the proxy/stub class.
  void* classObject = nullptr;
  ASSERT_EQ(dllGetClassObject(testing::ITestPeer::kIid, &classObject), hr::S_OK_);
  uint32_t cookie = 0;
  ASSERT_EQ(coRegisterClassObject(testing::ITestPeer::kIid, classObject, &cookie), hr::S_OK_);
  EXPECT_EQ(coRegisterPSClsid(testing::ITestPeer::kIid, testing::ITestPeer::kIid), hr::S_OK_);
  EXPECT_EQ(coRevokeClassObject(cookie), hr::S_OK_);
  const GUID unknown = newClsid();
  // An id without a description must be refused at both steps, so a wrong id is not accepted
  // silently.
  EXPECT_EQ(dllGetClassObject(unknown, &classObject), hr::CLASS_E_CLASSNOTAVAILABLE_);
  EXPECT_EQ(coRegisterPSClsid(unknown, unknown), hr::REGDB_E_IIDNOTREG_);

  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  IGlobalInterfaceTable* git = nullptr;
  ASSERT_EQ(createGlobalInterfaceTable(&git), hr::S_OK_);
  uint32_t gitCookie = 0;
  ASSERT_EQ(git->RegisterInterfaceInGlobal(b.peer, testing::ITestPeer::kIid, &gitCookie), hr::S_OK_);
  HRESULT fromThread = hr::E_FAIL_;
  // The second thread knows only the cookie and gets its own pointer from the table. It is joined
  // before the result is read and before the cookie is revoked.
  std::thread([&] {
    ITestPeer* p = nullptr;
    fromThread = git->GetInterfaceFromGlobal(gitCookie, testing::ITestPeer::kIid, reinterpret_cast<void**>(&p));
    if (p) {
      int32_t pid = 0;
      fromThread = p->ownPid(&pid);
      // Success alone is not enough: the pid must be the child's, which shows that the pointer
      // reached the object there. A mismatch is turned into a failure for the check after the
      // join.
      if (pid != b.child.pid) fromThread = hr::E_FAIL_;
      p->Release();
    }
  }).join();
  EXPECT_EQ(fromThread, hr::S_OK_);
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(gitCookie), hr::S_OK_);
  git->Release();
}

// ---- frames ----

TEST(ObjectCallFrameTest, ReaderChecksEveryLengthAgainstKindAndRemainder) {
  using objcall::Kind;
  struct Case {
    const char* name;
    uint8_t kind;
    // The length the value claims, while the next field says how many bytes really follow. The
    // third case claims 16 but supplies 10, so the length suits the kind and only the remainder is
    // too small.
    uint32_t length;
    size_t actual;
    bool guidRead;  // read as an interface id, else as an export id
  } cases[] = {
      {"interface id of 15 bytes", static_cast<uint8_t>(Kind::Guid), 15, 15, true},
      {"interface id of 17 bytes", static_cast<uint8_t>(Kind::Guid), 17, 17, true},
      {"interface id longer than what remains", static_cast<uint8_t>(Kind::Guid), 16, 10, true},
      {"export id of 7 bytes", static_cast<uint8_t>(Kind::Id), 7, 7, false},
      {"export id of 9 bytes", static_cast<uint8_t>(Kind::Id), 9, 9, false},
      {"export id sent as a number", static_cast<uint8_t>(Kind::I64), 8, 8, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    rawValue(bytes, c.kind, c.length, c.actual);
    objcall::PayloadReader r(bytes.data(), bytes.size());
    GUID g{};
    uint64_t id = 0;
    // Each value is read as the type the case names; the last one has the right size of 8 bytes
    // but the wrong kind, so size alone must not be enough.
    EXPECT_FALSE(c.guidRead ? r.guid(g) : r.id(id)) << c.name;
  }

  struct Blob {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Blob> blobs;
  {
    std::vector<uint8_t> b;
    // One byte short: 100 claimed, 99 present.
    rawValue(b, static_cast<uint8_t>(Kind::Bstr), 100, 99);
    blobs.push_back({"BSTR longer than what remains", b});
  }
  {
    std::vector<uint8_t> b;
    // The largest 32-bit length. A bounds check that added even a few bytes to it in 32 bits would
    // wrap to a small number and let it through.
    rawValue(b, static_cast<uint8_t>(Kind::Bstr), 0xFFFFFFFFu, 3);
    blobs.push_back({"BSTR of 4 GiB", b});
  }
  {
    // An array claiming 2^31-1 texts in a few bytes.
    objcall::PayloadWriter inner;
    // The head of an array is its element type, lower bound and count. It is written through a
    // frame only to get at the encoded bytes, and the frame header is skipped when they are
    // copied.
    inner.i32(VT_BSTR_);
    inner.i32(0);
    inner.i32(std::numeric_limits<int32_t>::max());
    std::vector<uint8_t> in = frame(objcall::FrameType::Call, inner);
    std::vector<uint8_t> b;
    // Claims the length of the head that is appended next, so the array's own length is right and
    // only its element count is false. Reserving memory by that count before checking it would be
    // the danger.
    rawValue(b, static_cast<uint8_t>(Kind::Array), static_cast<uint32_t>(in.size() - objcall::kFrameHeaderBytes), 0);
    b.insert(b.end(), in.begin() + objcall::kFrameHeaderBytes, in.end());
    blobs.push_back({"array count beyond its contents", b});
  }
  {
    objcall::PayloadWriter inner;
    inner.i32(VT_I4_);
    inner.i32(0);
    inner.i32(3);
    std::vector<uint8_t> in = frame(objcall::FrameType::Call, inner);
    std::vector<uint8_t> b;
    // The 5 covers the kind byte and four length bytes of the nested value, the 11 its contents.
    // Three numbers need 3 * 4 = 12 bytes, so the block is one short while the outer length is
    // exact.
    rawValue(b, static_cast<uint8_t>(Kind::Array), static_cast<uint32_t>(in.size() - objcall::kFrameHeaderBytes + 5 + 11), 0);
    b.insert(b.end(), in.begin() + objcall::kFrameHeaderBytes, in.end());
    rawValue(b, static_cast<uint8_t>(Kind::Bstr), 11, 11);
    blobs.push_back({"numbers block of the wrong size", b});
  }
  {
    std::vector<uint8_t> b;
    rawValue(b, static_cast<uint8_t>(Kind::Array), 2, 2);
    blobs.push_back({"array too short for its head", b});
  }
  {
    std::vector<uint8_t> b;
    rawValue(b, static_cast<uint8_t>(Kind::Object), objcall::kObjectRefBytes - 1, objcall::kObjectRefBytes - 1);
    blobs.push_back({"object reference one byte short", b});
  }
  // Each blob goes through all three readers, so it is refused both for its defect and for being
  // of another kind. They share one reader, so the later reads also run after a failed one.
  for (const Blob& blob : blobs) {
    objcall::PayloadReader r(blob.bytes.data(), blob.bytes.size());
    BSTR s = reinterpret_cast<BSTR>(1);
    SAFEARRAY* a = reinterpret_cast<SAFEARRAY*>(1);
    objcall::ObjectRef ref;
    bool present = true;
    EXPECT_FALSE(r.bstr(s)) << blob.name;
    EXPECT_FALSE(r.array(a)) << blob.name;
    EXPECT_FALSE(r.object(ref, present)) << blob.name;
    // A refused read must leave its output alone, or a caller could free a pointer it never
    // received.
    EXPECT_EQ(s, reinterpret_cast<BSTR>(1)) << blob.name;
    EXPECT_EQ(a, reinterpret_cast<SAFEARRAY*>(1)) << blob.name;
  }

  // Headers: only what a writer sends.
  struct Header {
    const char* name;
    // Byte 0 is the type and bytes 4 to 7 hold the length, lowest byte first: {0, 0, 0, 4} is
    // 0x04000000 = 67,108,864, exactly 64 MiB, and {1, 0, 0, 4} is one more. Bytes beyond the nine
    // listed are zero.
    uint8_t bytes[objcall::kFrameHeaderBytes];
    bool valid;
  } headers[] = {
      {"call", {1, 0, 0, 0, 4, 0, 0, 0, 1}, true},
      {"unknown type", {9, 0, 0, 0, 0, 0, 0, 0, 1}, false},
      {"type 0", {0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
      {"flags", {1, 1, 0, 0, 0, 0, 0, 0, 1}, false},
      {"reserved", {1, 0, 0, 1, 0, 0, 0, 0, 1}, false},
      {"64 MiB", {1, 0, 0, 0, 0, 0, 0, 4, 1}, true},
      {"64 MiB + 1", {1, 0, 0, 0, 1, 0, 0, 4, 1}, false},
  };
  for (const Header& h : headers) {
    objcall::FrameHeader out;
    EXPECT_EQ(objcall::decodeHeader(h.bytes, out), h.valid) << h.name;
  }
}


// Speaks raw bytes to this process's own socket: a bad frame must end its own connection, while
// new connections and real peers go on being served.
TEST_F(ObjectCallTest, MalformedFramesCloseTheirConnectionOnly) {
  const std::string path =
      root_.path() + "/run/tvq/objcall/" + std::to_string(::geteuid()) + "/" + std::to_string(::getpid()) + ".sock";
  // Builds the payload of a well-formed call, which the cases below then spoil in one place.
  auto call = [](uint64_t exportId, auto&&... extra) {
    objcall::PayloadWriter w;
    w.id(exportId);
    w.guid(testing::ITestPeer::kIid);
    w.i32(4);
    (extra(w), ...);
    return w;
  };
  std::vector<uint8_t> hugeLength = frame(objcall::FrameType::Call, call(1));
  // Overwrites the four length bytes of the header, giving 4,294,967,295, far above the 64 MiB
  // limit.
  hugeLength[4] = hugeLength[5] = hugeLength[6] = hugeLength[7] = 0xFF;
  std::vector<uint8_t> shortGuid;
  {
    objcall::PayloadWriter w;
    w.id(1);
    shortGuid = frame(objcall::FrameType::Call, w);
    rawValue(shortGuid, static_cast<uint8_t>(objcall::Kind::Guid), 15, 15);
    const uint32_t length = static_cast<uint32_t>(shortGuid.size() - objcall::kFrameHeaderBytes);
    // The header was written before the short value was appended, so its length is brought up to
    // date. Only the interface id is then wrong, not the frame around it.
    std::memcpy(shortGuid.data() + 4, &length, 4);
  }
  std::vector<uint8_t> unknownType = frame(objcall::FrameType::Call, call(1));
  unknownType[0] = 42;
  std::vector<uint8_t> truncated = frame(objcall::FrameType::Call, call(1));
  // Takes three bytes off the last value and then lowers the frame length to match. With the old
  // length the receiver would be left waiting for the missing bytes instead of finding a value cut
  // short.
  for (int i = 0; i < 3; ++i) truncated.pop_back();
  const uint32_t cut = static_cast<uint32_t>(truncated.size() - objcall::kFrameHeaderBytes);
  std::memcpy(truncated.data() + 4, &cut, 4);
  objcall::PayloadWriter zeroRelease;
  zeroRelease.id(1);
  zeroRelease.i32(0);
  objcall::PayloadWriter vouchWithoutStart;
  vouchWithoutStart.i32(1);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"unknown type", unknownType},
      {"length beyond the limit", hugeLength},
      {"interface id of 15 bytes", shortGuid},
      {"value cut short", truncated},
      {"answer to nothing", frame(objcall::FrameType::Return, call(1), 77)},
      {"release of nothing", frame(objcall::FrameType::Release, zeroRelease, 0)},
      {"welcome from a client", frame(objcall::FrameType::Welcome, call(1))},
      {"vouch without its start time", frame(objcall::FrameType::Vouch, vouchWithoutStart)},
  };
  for (const Case& c : cases) {
    // A fresh connection per case, since the one before is expected to be closed.
    RawClient client(path);
    ASSERT_TRUE(client.connected()) << c.name;
    // The welcome is read first; otherwise it would be taken for the answer to the bad frame.
    ASSERT_EQ(client.answer(), hr::S_OK_) << c.name << ": welcome";
    ASSERT_TRUE(client.send(c.bytes)) << c.name;
    EXPECT_EQ(client.answer(), std::nullopt) << c.name << ": connection should be closed";
  }

  // A well-formed call on an object it holds no reference to is answered, and the connection
  // stays; then the endpoint still serves real peers.
  RawClient client(path);
  ASSERT_EQ(client.answer(), hr::S_OK_);
  ASSERT_TRUE(client.send(frame(objcall::FrameType::Call, call(12345))));
  EXPECT_EQ(client.answer(), hr::RPC_E_DISCONNECTED_);
  // Sending the same call again shows that the first refusal left the connection open.
  ASSERT_TRUE(client.send(frame(objcall::FrameType::Call, call(12345))));
  EXPECT_EQ(client.answer(), hr::RPC_E_DISCONNECTED_);

  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  auto* local = new TestPeer;
  BstrOwner text, answer;
  text.s = sysAllocString(u"still here");
  // The callback needs traffic both ways, so it shows that this process still accepts and serves
  // calls after the bad frames.
  EXPECT_EQ(b.peer->callBack(static_cast<ITestPeer*>(local), text.s, &answer.s), hr::S_OK_);
  local->Release();
}

}  // namespace
}  // namespace pal
