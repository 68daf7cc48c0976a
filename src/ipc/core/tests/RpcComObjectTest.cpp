/*
 * Checks the building blocks under the IPC bindings: reference counting and delegation in
 * IUnknownImpl, object ids and identity keys, the thread name during a call, the COM pointer
 * holders and the string holder. Two helpers carry most of it. CTestAdapter reports its own
 * deletion, while FakeObject lives on the stack and lets a test read its count after each step.
 * Several tests change process-wide state, such as the thread pool, the first-chance switch or the
 * string free function, and put it back before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "ipc/core/BstrHolder.h"
#include "ipc/core/IUnknownImpl.h"
#include "ipc/core/RpcComGitPtr.h"
#include "ipc/core/RpcComPtr.h"
#include "ipc/core/RpcObjectId.h"
#include "ipc/core/RpcThreadName.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/exception/PalException.h"
#include "runtime/threads/ZTGlobalThreadPool.h"
#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/tests/TestSupport.h"

namespace {

// The destructor is protected and not virtual, so nobody can delete an object through this
// interface; lifetime goes through Release.
class ITestIpcAdapter : public pal::IUnknown {
 public:
  static constexpr pal::GUID kIid = {0x5a1c0e01, 0x7d2b, 0x4c3e, {0x9f, 1, 2, 3, 4, 5, 6, 7}};
  virtual int32_t ping() = 0;

 protected:
  ~ITestIpcAdapter() = default;
};

constexpr pal::GUID kOtherIid = {0x5a1c0e02, 0x7d2b, 0x4c3e, {0x9f, 1, 2, 3, 4, 5, 6, 8}};

// An adapter that tells its test when it is destroyed.
class CTestAdapter : public IUnknownImpl<ITestIpcAdapter> {
 public:
  // The flag is written from the destructor, so it has to outlive the adapter.
  explicit CTestAdapter(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~CTestAdapter() override {
    if (destroyed_) *destroyed_ = true;
  }
  int32_t ping() override { return 7; }

 private:
  bool* destroyed_;
};

// A plain counting object that answers IUnknown, the test interface or kOtherIid as configured;
// it is never deleted by its count, so tests can read the count at any time.
class FakeObject : public ITestIpcAdapter {
 public:
  explicit FakeObject(const pal::GUID& iid = ITestIpcAdapter::kIid) : iid_(iid) {}
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    queriedOn.store(std::this_thread::get_id());
    // A fake built with kOtherIid refuses ITestIpcAdapter::kIid although it implements that
    // interface; tests use this to provoke E_NOINTERFACE.
    if (IsEqualGUID(iid, pal::IID_IUnknown_) || IsEqualGUID(iid, iid_)) {
      *object = static_cast<ITestIpcAdapter*>(this);
      // The reference handed out belongs to the caller, as COM requires.
      AddRef();
      return pal::hr::S_OK_;
    }
    *object = nullptr;
    return pal::hr::E_NOINTERFACE_;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
  uint32_t Release() override {
    // Lowered before the exception is raised, so the count is right even when Release does not
    // return.
    const int32_t n = --refs;
    if (raiseOnRelease) pal::raiseException(0xE0001234, 0, 0, nullptr);
    return static_cast<uint32_t>(n);
  }
  int32_t ping() override { return 1; }

  // Starts at 1 for the test itself. A holder's reference therefore shows as 2, and a return to 1
  // means that nothing leaked.
  std::atomic<int32_t> refs{1};
  bool raiseOnRelease = false;
  // The thread of the latest QueryInterface, atomic because a pool thread may write it.
  std::atomic<std::thread::id> queriedOn{};

 private:
  pal::GUID iid_;
};

TEST(IUnknownImpl, ReleaseHidesTheCountAndTheLastOneDeletes) {
  bool destroyed = false;
  auto* adapter = new CTestAdapter(&destroyed);
  // A new adapter starts with a count of 0, so its creator has to take the first reference.
  EXPECT_EQ(adapter->AddRef(), 1u);
  EXPECT_EQ(adapter->AddRef(), 2u);
  EXPECT_EQ(adapter->AddRef(), 3u);
  // Release answers 1 as long as references remain and 0 for the last one, whereas AddRef gives
  // the true count. The tests below therefore read the count with an extra AddRef.
  EXPECT_EQ(adapter->Release(), 1u) << "from 3";
  EXPECT_EQ(adapter->Release(), 1u) << "from 2";
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(adapter->Release(), 0u) << "from 1";
  EXPECT_TRUE(destroyed);
}

TEST(IUnknownImpl, QueryInterfaceAnswersItsOwnIdsAndAsksTheDelegateForOthers) {
  bool destroyed = false;
  auto* adapter = new CTestAdapter(&destroyed);
  // Keeps the adapter alive through the queries; without it, giving back a query's reference would
  // delete it.
  adapter->AddRef();

  for (const pal::GUID& iid : {pal::IID_IUnknown_, ITestIpcAdapter::kIid}) {
    void* p = nullptr;
    ASSERT_EQ(adapter->QueryInterface(iid, &p), pal::hr::S_OK_);
    EXPECT_EQ(p, static_cast<ITestIpcAdapter*>(adapter));
    // One reference of the test, one of the query and one of this AddRef make 3. The two releases
    // below undo the last two.
    EXPECT_EQ(adapter->AddRef(), 3u) << "the query added one reference";
    adapter->Release();
    adapter->Release();
  }

  // A value other than null, to show that the failed query clears it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(adapter->QueryInterface(kOtherIid, &p), pal::hr::E_NOINTERFACE_);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(adapter->QueryInterface(kOtherIid, nullptr), pal::hr::E_POINTER_);

  FakeObject inner(kOtherIid);
  adapter->setInnerDelegate(&inner);
  ASSERT_EQ(adapter->QueryInterface(kOtherIid, &p), pal::hr::S_OK_);
  EXPECT_EQ(p, static_cast<ITestIpcAdapter*>(&inner));
  // One from the start and one from the query: setInnerDelegate itself added none.
  EXPECT_EQ(inner.refs.load(), 2);
  inner.Release();
  ASSERT_EQ(adapter->QueryInterface(ITestIpcAdapter::kIid, &p), pal::hr::S_OK_);
  EXPECT_EQ(p, static_cast<ITestIpcAdapter*>(adapter)) << "own ids are answered before the delegate";
  adapter->Release();

  adapter->Release();
  EXPECT_TRUE(destroyed);
}

TEST(IUnknownImpl, AnOuterObjectTakesAllThreeCalls) {
  bool destroyed = false;
  auto* adapter = new CTestAdapter(&destroyed);
  FakeObject outer(kOtherIid);
  adapter->setOuter(&outer);

  // This is the outer object's count, 1 + 1. The adapter's own count stays at 0 while an outer
  // object is set.
  EXPECT_EQ(adapter->AddRef(), 2u);
  EXPECT_EQ(adapter->Release(), 1u);
  void* p = nullptr;
  ASSERT_EQ(adapter->QueryInterface(kOtherIid, &p), pal::hr::S_OK_);
  EXPECT_EQ(p, static_cast<ITestIpcAdapter*>(&outer));
  outer.Release();
  // The non-delegating query still answers for the adapter itself.
  ASSERT_EQ(adapter->nonDelegatingQueryInterface(ITestIpcAdapter::kIid, &p), pal::hr::S_OK_);
  EXPECT_EQ(p, static_cast<ITestIpcAdapter*>(adapter));
  EXPECT_EQ(outer.refs.load(), 2) << "its reference is counted by the outer object";
  outer.Release();
  EXPECT_FALSE(destroyed);

  // Without an outer object the adapter counts for itself again, so the pair below goes from 0 to
  // 1 and back to 0, which deletes it.
  adapter->setOuter(nullptr);
  adapter->AddRef();
  adapter->Release();
  EXPECT_TRUE(destroyed);
}

TEST(RpcObjectId, IdsGoDownFromMinusTwoAndStayUniqueAcrossThreads) {
  const int32_t first = rpcNewObjectId();
  // Not compared with -2 exactly, because other code in this process may have taken ids before.
  EXPECT_LE(first, -2);
  EXPECT_EQ(rpcNewObjectId(), first - 1);

  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<int32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      // Each thread appends to its own vector, so no lock is needed; the vectors are merged after
      // the join.
      for (int i = 0; i < kEach; ++i) taken[t].push_back(rpcNewObjectId());
    });
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& v : taken) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
  // The largest id of the threads. Since first - 1 was taken above, even this one has to lie below
  // it.
  EXPECT_LT(*all.rbegin(), first - 1);
}

TEST(RpcObjectId, IdentityKeyPutsTheProcessHighAndTheObjectUnsignedLow) {
  struct Case {
    int32_t process;
    int32_t object;
    uint64_t key;
  };
  // The first key is 420 * 4294967296 + 4294967294, as -2 read as unsigned is 4294967294. Sign
  // extension of the object id would overwrite the process half, which the case 0/-1 would show.
  const Case cases[] = {
      {420, -2, 1808181231614ull},
      {1, 0, 0x100000000ull},
      {0, -1, 0xFFFFFFFFull},
      {-1, 5, 0xFFFFFFFF00000005ull},
  };
  for (const Case& c : cases) EXPECT_EQ(rpcIdentityKey(c.process, c.object), c.key) << c.process << "/" << c.object;
}

TEST(RpcThreadName, NamesTheThreadForTheCallOnly) {
  zttest::LogCaptureScope log;
  ztShowLogContext(true);
  // The switch is process-wide, so its old value is kept and put back below.
  const bool suppressed = ztExchangeFirstChanceSuppressed(false);
  ASSERT_FALSE(ztHasThreadLogContext());
  // The name is expected to end in the current process id: in process 420 it would be
  // "RPCThread:ILogging.log_420".
  const ZTString expected = [] {
    ZTString s;
    s.format(u"RPCThread:ILogging.log_%d", static_cast<int32_t>(pal::coGetCurrentProcess()));
    return s;
  }();
  {
    RpcThreadName name(u"RPCThread:ILogging.log", 0, 0);
    EXPECT_TRUE(ztIsFirstChanceSuppressed());
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"inside the call");
  }
  EXPECT_FALSE(ztHasThreadLogContext());
  EXPECT_TRUE(ztIsFirstChanceSuppressed()) << "the switch is process-wide and stays on";
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"after the call");
  ztExchangeFirstChanceSuppressed(suppressed);

  bool inside = false, after = false;
  for (const auto& line : log.capture->lines()) {
    if (line.find(u"inside the call") != std::u16string::npos) {
      inside = true;
      EXPECT_NE(line.find(expected.c_str()), std::u16string::npos) << zttest::narrow(line);
    }
    if (line.find(u"after the call") != std::u16string::npos) {
      after = true;
      EXPECT_EQ(line.find(u"RPCThread:"), std::u16string::npos) << zttest::narrow(line);
    }
  }
  // Guards the loop above, which checks nothing when a line is missing from the log.
  EXPECT_TRUE(inside && after);
}

TEST(C_ComPtr, AssignCountsAttachTakesOverAndTheHolderGivesBack) {
  FakeObject a, b;
  {
    C_ComPtr<ITestIpcAdapter> p;
    EXPECT_FALSE(p);
    p.assign(&a);
    EXPECT_EQ(a.refs.load(), 2);
    p.assign(&a);
    EXPECT_EQ(a.refs.load(), 2) << "assigning the held pointer again keeps one reference";
    p.assign(&b);
    EXPECT_EQ(a.refs.load(), 1);
    EXPECT_EQ(b.refs.load(), 2);
    EXPECT_EQ(p->ping(), 1);

    b.AddRef();  // the caller's reference, handed over
    p.attach(&b);
    // The count went from 2 to 3 with the AddRef above, and attach gave back the reference p held
    // before, leaving 2. Attaching the held pointer must not drop both.
    EXPECT_EQ(b.refs.load(), 2) << "attach adds none and gives back the old one";

    C_ComPtr<ITestIpcAdapter> moved(std::move(p));
    EXPECT_FALSE(p);
    EXPECT_EQ(moved.get(), &b);
    EXPECT_EQ(b.refs.load(), 2);
  }
  EXPECT_EQ(a.refs.load(), 1);
  EXPECT_EQ(b.refs.load(), 1);
}

TEST(C_ComPtr, AReleaseThatRaisesIsReportedAndSwallowed) {
  zttest::LogCaptureScope log;
  FakeObject broken;
  broken.raiseOnRelease = true;
  {
    C_ComPtr<ITestIpcAdapter> p;
    p.assign(&broken);
  }
  // Release raised inside the destructor of p, but the count had already gone from 2 back to 1. An
  // exception that escaped the destructor would have ended the process.
  EXPECT_EQ(broken.refs.load(), 1);
  EXPECT_TRUE(log.capture->contains(u"MDUMP")) << "the crash dump reports the exception";
}

TEST(C_GIT_ComPtr, PutGetAndReleaseKeepTheTableReferenceOnly) {
  FakeObject object;
  C_GIT_ComPtr<ITestIpcAdapter> git;
  EXPECT_FALSE(git);
  EXPECT_FALSE(git.get()) << "nothing registered";

  ASSERT_EQ(git.put(&object).getCode(), ZTError::eNoError);
  EXPECT_TRUE(git);
  EXPECT_EQ(object.refs.load(), 2) << "the table holds one reference";
  {
    C_ComPtr<ITestIpcAdapter> p = git.get();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ping(), 1);
    EXPECT_EQ(object.refs.load(), 3);
  }
  EXPECT_EQ(object.refs.load(), 2);

  const uint32_t first = git.cookie();
  ASSERT_EQ(git.put(&object).getCode(), ZTError::eNoError);
  // Even the same object gets a new cookie, so a cookie read before a put must not be used
  // afterwards.
  EXPECT_NE(git.cookie(), first) << "the old registration was revoked";
  EXPECT_EQ(object.refs.load(), 2);

  git.release();
  EXPECT_FALSE(git);
  EXPECT_EQ(object.refs.load(), 1);

  ASSERT_EQ(git.assign(&object).getCode(), ZTError::eNoError);
  // assign queries the object for the interface, unlike put, and hands the result to the table.
  // Just the table's reference remains.
  EXPECT_EQ(object.refs.load(), 2) << "the queried reference is given back";
  ASSERT_EQ(git.assign(nullptr).getCode(), ZTError::eNoError);
  EXPECT_FALSE(git);
  EXPECT_EQ(object.refs.load(), 1);

  // Does not answer the interface's id, so the query inside assign fails with E_NOINTERFACE,
  // 0x80004002, and nothing is registered.
  FakeObject other(kOtherIid);
  const ZTResult r = git.assign(&other);
  EXPECT_TRUE(r.isError());
  EXPECT_NE(std::u16string_view(r.getMessage()).find(u"Method \"QueryInterface\" returned HRESULT [0X80004002]"),
            std::u16string_view::npos)
      << zttest::narrow(r.getMessage());
  EXPECT_FALSE(git);
  EXPECT_EQ(other.refs.load(), 1);
}

TEST(C_GIT_ComPtr, MovesItsRegistrationOntoAPoolThread) {
  // The pool is one per process; a running one would make the "no pool" step below meaningless.
  ASSERT_FALSE(ZTGlobalThreadPool::getInstance()) << "another test left the pool running";
  FakeObject object;
  C_GIT_ComPtr<ITestIpcAdapter> git;
  ASSERT_EQ(git.put(&object).getCode(), ZTError::eNoError);
  EXPECT_EQ(git.moveIntoThreadPoolApartment().getCode(), ZTError::ePreconditionFailed) << "no pool";
  EXPECT_TRUE(git) << "the registration stays";

  // The task alone, without an owner to work on, answers an error and does not crash.
  EXPECT_EQ(C_GIT_ComPtr<ITestIpcAdapter>::MoveIntoThreadPoolApartmentTask(nullptr).run(nullptr).getCode(),
            ZTError::eNullPointer);

  ASSERT_EQ(ZTGlobalThreadPool::init().getCode(), ZTError::eNoError);
  const uint32_t before = git.cookie();
  ASSERT_EQ(git.moveIntoThreadPoolApartment().getCode(), ZTError::eNoError);
  EXPECT_NE(git.cookie(), before);
  EXPECT_NE(object.queriedOn.load(), std::this_thread::get_id()) << "registered again from the pool";
  // The move leaves no reference behind: one for the test and one for the new registration.
  EXPECT_EQ(object.refs.load(), 2);
  EXPECT_TRUE(git.get());
  // Stopped here so that a later test finds no pool, as this one demanded at its start.
  ZTGlobalThreadPool::shutdown();

  git.release();
  EXPECT_EQ(object.refs.load(), 1);
}

TEST(BstrHolder, WipedHoldersZeroTheirBytesBeforeFreeing) {
  // Static because the free function below is a lambda without captures and can reach nothing
  // else.
  static std::vector<uint8_t> seen;
  static bool freed;
  const auto previous = BstrHolder::setFreeFunction([](pal::BSTR s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s);
    // The bytes have to be copied before sysFreeString, after which the memory must not be read.
    seen.assign(p, p + pal::sysStringByteLen(s));
    freed = true;
    pal::sysFreeString(s);
  });
  struct Case {
    bool wipe;
    bool zeroed;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    seen.clear();
    freed = false;
    {
      BstrHolder secret(u"hunter2", c.wipe);
      EXPECT_EQ(secret.wipe(), c.wipe);
    }
    ASSERT_TRUE(freed);
    // Seven characters of two bytes each; the length survives the wipe.
    ASSERT_EQ(seen.size(), 14u);
    const bool allZero = std::all_of(seen.begin(), seen.end(), [](uint8_t b) { return b == 0; });
    EXPECT_EQ(allZero, c.zeroed) << "wipe " << c.wipe;
  }

  freed = false;
  {
    BstrHolder none(nullptr, true);
    EXPECT_TRUE(none.isNull());
  }
  EXPECT_FALSE(freed) << "null text stays null";

  BstrHolder reused(u"a");
  // Reset after the construction, so that the check below sees just the free done by out().
  freed = false;
  *reused.out() = pal::sysAllocString(u"b");
  EXPECT_TRUE(freed) << "out() frees what was held";
  EXPECT_EQ(std::u16string(reused.get()), u"b");
  reused.release();
  EXPECT_TRUE(reused.isNull());
  // The function is shared by the holders of the whole process, and the lambda must not stay
  // behind for other tests.
  BstrHolder::setFreeFunction(previous);
}

}  // namespace
