// The numbered-dispatch bindings within one process: the adapter's guards on what arrives raw,
// its life after dispose, the listener registration's bookkeeping.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "ipc/core/tests/IpcTestSupport.h"
#include "ipc/customer/tests/CustomerFakes.h"
#include "ipc/customer/tests/CustomerFeatureFakes.h"
#include "runtime/tests/LogRecorder.h"

namespace {

using custtest::FakeSessionControl;
using custtest::RecordingListener;
using ipctest::narrow;

// An adapter around a fake and the raw component-object interface to it.
class DispatchAdapterTest : public ::testing::Test {
 protected:
  // A fatal assertion here skips the test body, so the tests can use com_ without checking it. Two
  // references are held afterwards, one from createInstance and one from QueryInterface.
  void SetUp() override {
    ipctest::ensureRegistries();
    ASSERT_FALSE(CSessionControlCustomerIpcAdapter::createInstance(&unknown_, impl_).isError());
    void* typed = nullptr;
    ASSERT_EQ(unknown_->QueryInterface(ISessionControlCustomerIpcAdapter::kIid, &typed), pal::hr::S_OK_);
    com_ = static_cast<ISessionControlCustomerIpcAdapter*>(typed);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped halfway, in which case either pointer may still be
    // null.
    if (com_) com_->Release();
    if (unknown_) unknown_->Release();
  }
  // Builds a BSTR from raw bytes, which lets a test send lengths that the typed proxy could not
  // produce. It returns void because the fatal gtest assertions need that.
  static void bytes(IpcBstr& b, const void* data, uint32_t length) {
    ASSERT_FALSE(RpcComTranslators::toBstrBuffer(data, length, b.out()).isError());
  }
  // Calls the dispose slot directly and returns the code it wrote, leaving the fixture's
  // references in place, so a test can go on calling the disposed adapter.
  int32_t dispose() {
    int32_t code = 0;
    IpcBstr message;
    com_->m24(&code, message.out());
    return code;
  }

  // Kept beside the adapter so that a test can read the fake's counters and tell a refused call
  // from one that was forwarded.
  std::shared_ptr<FakeSessionControl> impl_ = std::make_shared<FakeSessionControl>();
  pal::IUnknown* unknown_ = nullptr;
  ISessionControlCustomerIpcAdapter* com_ = nullptr;
};

TEST_F(DispatchAdapterTest, ACommandIdOfAnyLengthButFourIsRefusedUncalled) {
  // The first four bytes read as little-endian 27. The lengths 3, 5 and 8 cut or extend the same
  // data, so the length alone decides between refusal and success.
  const uint8_t raw[8] = {27, 0, 0, 0, 1, 2, 3, 4};
  for (const uint32_t length : {0u, 3u, 5u, 8u}) {
    IpcBstr id;
    bytes(id, raw, length);
    int32_t code = 0;
    IpcBstr message;
    // The HRESULT is S_OK even for a refused call; the refusal is in code. A check of the HRESULT
    // alone would miss it.
    EXPECT_EQ(com_->m0(id.get(), 0, 0, &code, message.out()), pal::hr::S_OK_);
    EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed) << length;
    int32_t out = 0;
    IpcBstr queryMessage;
    com_->m7(id.get(), &out, 0, 0, &code, queryMessage.out());
    EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed) << length;
  }
  // Checked before the well-formed call below, which does reach the fake and would raise the
  // count.
  EXPECT_EQ(impl_->calls, 0);
  IpcBstr four;
  bytes(four, raw, 4);
  int32_t code = 0;
  IpcBstr message;
  com_->m0(four.get(), 0, 0, &code, message.out());
  EXPECT_EQ(code, ZTError::eNoError);
  // The fake reports what it received in its message, so the text proves that id 27 arrived with
  // no value. The message is passed as an argument to %s and not as the format, which keeps a
  // percent sign in it harmless.
  EXPECT_EQ(narrow(ZTResult(code, u"%s", message.get())), "27 none");
}

TEST_F(DispatchAdapterTest, ASetOfRaggedLengthIsRefusedUncalled) {
  const int32_t idValue = 5;
  IpcBstr id;
  bytes(id, &idValue, 4);
  const uint8_t raw[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  // A set is packed as four bytes per member, and 1, 5 and 9 bytes each leave a remainder of one.
  // With 5 bytes the first member, 1, would be readable, yet the whole set is refused and not cut
  // down to its complete members.
  for (const uint32_t length : {1u, 5u, 9u}) {
    IpcBstr set;
    bytes(set, raw, length);
    int32_t code = 0;
    IpcBstr message;
    // m5 is the command form with a set and m17 the query form, so both directions of use share
    // the length check.
    com_->m5(id.get(), set.get(), 0, 0, &code, message.out());
    EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed) << length;
    IpcBstr out;
    IpcBstr queryMessage;
    com_->m17(id.get(), set.get(), out.out(), 0, 0, &code, queryMessage.out());
    EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed) << length;
  }
  EXPECT_EQ(impl_->calls, 0);
}

TEST_F(DispatchAdapterTest, AContainerThatDoesNotParseIsRefusedUncalledAndAnyNonZeroFlagIsTrue) {
  const int32_t idValue = 8;
  IpcBstr id;
  bytes(id, &idValue, 4);
  IpcBstr garbage;
  // The BSTR itself is valid text, so the conversion succeeds and the refusal can come only from
  // reading it as a container.
  ASSERT_FALSE(RpcComTranslators::toBstr(ZTString(u"<not a container"), garbage.out()).isError());
  int32_t code = 0;
  IpcBstr message;
  com_->m6(id.get(), garbage.get(), 0, 0, &code, message.out());
  EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed);
  IpcBstr out;
  IpcBstr queryMessage;
  com_->m18(id.get(), garbage.get(), out.out(), 0, 0, &code, queryMessage.out());
  EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed);
  EXPECT_EQ(impl_->calls, 0);
  IpcBstr flagMessage;
  // The flag crosses as an integer. The value 7 shows that the adapter tests for non-zero and does
  // not compare with 1; the fake then sees true.
  com_->m3(id.get(), 7, 0, 0, &code, flagMessage.out());
  EXPECT_EQ(narrow(ZTResult(code, u"%s", flagMessage.get())), "8 bool true");
}

TEST_F(DispatchAdapterTest, AfterDisposeEveryOperationAnswers12501AndCloneHandsOutNothing) {
  // The fixture still holds its references, so the adapter object exists during the calls below
  // and can answer them, although it no longer forwards to the implementation.
  ASSERT_EQ(dispose(), ZTError::eNoError);
  const int32_t idValue = 1;
  IpcBstr id;
  bytes(id, &idValue, 4);
  int32_t code = 0;
  IpcBstr message;
  EXPECT_EQ(com_->m1(id.get(), 3, 0, 0, &code, message.out()), pal::hr::S_OK_);
  EXPECT_EQ(code, ZTCCLError::eDeadObject);
  IpcBstr stopMessage;
  com_->m19(0, 0, &code, stopMessage.out());
  EXPECT_EQ(code, ZTCCLError::eDeadObject);
  // Starts as a non-null dummy so that the null found afterwards proves the adapter cleared the
  // output. A caller that releases whatever it finds there would otherwise use a stale pointer.
  pal::IUnknown* clone = reinterpret_cast<pal::IUnknown*>(0x1);
  IpcBstr cloneMessage;
  com_->m23(&clone, &code, cloneMessage.out());
  EXPECT_EQ(code, ZTCCLError::eDeadObject);
  EXPECT_EQ(clone, nullptr);
  // The sum is zero only if both counters are, so it covers the command through m1 and the stop
  // through m19.
  EXPECT_EQ(impl_->calls + impl_->stops, 0);
}

TEST_F(DispatchAdapterTest, AClonedAdapterOutlivesTheDisposeOfItsOrigin) {
  pal::IUnknown* clone = nullptr;
  int32_t code = 0;
  IpcBstr message;
  com_->m23(&clone, &code, message.out());
  ASSERT_EQ(code, ZTError::eNoError);
  ASSERT_NE(clone, nullptr);
  // Disposing the first adapter has to leave the clone's hold on the implementation intact,
  // otherwise the command at the end would answer eDeadObject.
  ASSERT_EQ(dispose(), ZTError::eNoError);
  std::shared_ptr<ISessionControlCustomer> proxy;
  ASSERT_FALSE(CSessionControlCustomerIpcProxy::createInstance(proxy, clone).isError());
  // Gives up the test's reference before the call, so the command works only if the proxy took a
  // reference of its own.
  clone->Release();
  // The braces fix the type to int32_t and with it the overload that carries an integer.
  EXPECT_EQ(proxy->dispatchCommand(4, int32_t{9}).getCode(), ZTError::eNoError);
}

TEST(SessionControlProxyTest, AnUnboundProxyAnswers12500ForEveryKindAndSendsNothing) {
  // Built without createInstance, so it has no adapter behind it.
  CSessionControlCustomerIpcProxy proxy;
  ISessionControlCustomer& p = proxy;
  ZTContainer c;
  std::set<int32_t> s;
  ZTString t;
  bool b = false;
  // One call for several shapes of argument and answer, plus the calls outside dispatch.
  // registerListener gets a null listener on purpose: a bound proxy answers ePreconditionFailed to
  // that, so eNullIpcAdapter here shows that the missing adapter is noticed first. isAlive gives
  // the same error and no yes or no.
  const ZTResult results[] = {p.dispatchCommand(1),  p.dispatchCommand(1, true),  p.dispatchCommand(1, s),
                              p.dispatchQuery(1, b), p.dispatchQuery(1, t),       p.dispatchQuery(1, s, c),
                              p.stopListening(),     p.registerListener(nullptr), p.isAlive()};
  for (const ZTResult& r : results) {
    EXPECT_EQ(r.getCode(), ZTCCLError::eNullIpcAdapter);
    // The proxy makes this error itself, and the text shows that it adds the place of the return
    // to it.
    EXPECT_NE(narrow(r).find("Error returned at"), std::string::npos);
  }
}

// A peer whose container answers do not parse: both query forms with a container output answer
// "<not a container", with 7002 "query failed" for command id 98 and 2000 otherwise.
class UnparsableAnswerAdapter final : public CSessionControlCustomerIpcAdapter {
 public:
  // The form without an input value; m13 below takes an integer as well and ignores it, since the
  // answer depends on the id alone.
  pal::HRESULT m12(pal::BSTR id, pal::BSTR* out, int32_t, int32_t, int32_t* code, pal::BSTR* message) override {
    return answer(id, out, code, message);
  }
  pal::HRESULT m13(pal::BSTR id, int32_t, pal::BSTR* out, int32_t, int32_t, int32_t* code,
                   pal::BSTR* message) override {
    return answer(id, out, code, message);
  }

 private:
  // Writes the unreadable container in both cases, so with id 98 the caller has two reasons to
  // fail and the test can see which one it reports.
  static pal::HRESULT answer(pal::BSTR id, pal::BSTR* out, int32_t* code, pal::BSTR* message) {
    int32_t value = 0;
    IpcCallContext context;
    // Reads the id with the same translator the real adapter uses. A failed read would leave value
    // at 0, which counts as the succeeding case.
    IpcArg<const int32_t&>::take(id, value, context);
    RpcComTranslators::toBstr(ZTString(u"<not a container"), out);
    *code = value == 98 ? 7002 : int32_t(ZTError::eNoError);
    RpcComTranslators::toBstr(ZTString(value == 98 ? u"query failed" : u""), message);
    return pal::hr::S_OK_;
  }
};

class ContainerRoadTest : public ::testing::Test {
 protected:
  void SetUp() override { ipctest::ensureRegistries(); }
  // The recorder is installed for the whole process, so it is taken out here lest later tests log
  // into it.
  void TearDown() override { zttest::LogRecorder::uninstall(); }
  // The call's result and whether it logged an error (on a fresh logger, which has seen no line
  // that it would hold back as a repeat).
  template <class Call>
  ZTResult logged(Call call, bool& error) {
    const auto log = zttest::LogRecorder::install();
    const ZTResult r = call();
    error = false;
    // Collects over all recorded lines, so one error line among others is enough. The flag is
    // reset above and can be reused between calls.
    for (const auto& t : log->texts()) error = error || t.level == ZTLogLevel::eError;
    return r;
  }
};

TEST_F(ContainerRoadTest, AContainerAnswerThatDoesNotParseTurnsASuccessInto12505AndIsLogged) {
  auto* adapter = new UnparsableAnswerAdapter();
  // Holds the adapter through init and the making of the proxy. After the Release below, the
  // proxy's reference keeps it alive.
  adapter->AddRef();
  ASSERT_FALSE(adapter->init(std::make_shared<FakeSessionControl>()).isError());
  std::shared_ptr<ISessionControlCustomer> proxy;
  ASSERT_FALSE(CSessionControlCustomerIpcProxy::createInstance(proxy, adapter->unknown()).isError());
  adapter->Release();
  // Both query overloads with a container output run through the same checks. The int32_t{3}
  // selects the one with an integer input, which ends up in m13.
  const std::pair<const char*, std::function<ZTResult(ISessionControlCustomer&, int32_t, ZTContainer&)>> forms[] = {
      {"container output", [](auto& p, int32_t id, ZTContainer& out) { return p.dispatchQuery(id, out); }},
      {"with input", [](auto& p, int32_t id, ZTContainer& out) { return p.dispatchQuery(id, int32_t{3}, out); }},
  };
  for (const auto& [name, query] : forms) {
    SCOPED_TRACE(name);
    ZTContainer out;
    bool error = false;
    // The init capture gives the lambda its own name for query, because C++17 does not let a
    // lambda capture a structured binding directly. Id 5 makes the peer report success, and the
    // proxy still has to return 12505 because the caller would otherwise trust an unfilled
    // container.
    const ZTResult succeeded = logged([&, &query = query] { return query(*proxy, 5, out); }, error);
    EXPECT_EQ(succeeded.getCode(), ZTCCLError::eParamUnserializationFailed) << narrow(succeeded);
    EXPECT_NE(narrow(succeeded).find("Error returned at"), std::string::npos);
    EXPECT_TRUE(error) << "the failed reading is logged";
    // Here the peer already failed with 7002. The unreadable container is a second problem and
    // must not replace the code and text that explain the first.
    const ZTResult failed = logged([&, &query = query] { return query(*proxy, 98, out); }, error);
    EXPECT_EQ(failed.getCode(), 7002) << "the peer's failure stands";
    EXPECT_NE(narrow(failed).find("query failed"), std::string::npos) << narrow(failed);
    EXPECT_TRUE(error);
  }
}

TEST_F(ContainerRoadTest, AContainerInputThatCannotBeWrittenIs12504AndNothingIsSent) {
  auto impl = std::make_shared<FakeSessionControl>();
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(CSessionControlCustomerIpcAdapter::createInstance(&adapter, impl).isError());
  std::shared_ptr<ISessionControlCustomer> proxy;
  ASSERT_FALSE(CSessionControlCustomerIpcProxy::createInstance(proxy, adapter).isError());
  adapter->Release();
  ZTContainer unwritable;
  // A key containing < cannot be written in the container's text form. Setting it succeeds, so the
  // error appears only when the proxy serializes the container.
  unwritable.setInt32(u"a<b", 1);
  ZTContainer out;
  EXPECT_EQ(proxy->dispatchCommand(6, unwritable).getCode(), ZTCCLError::eParamSerializationFailed);
  EXPECT_EQ(proxy->dispatchQuery(6, unwritable, out).getCode(), ZTCCLError::eParamSerializationFailed);
  // Covers the command and the query together: both stop in the proxy before anything reaches the
  // fake.
  EXPECT_EQ(impl->calls, 0);
}

// A listener event whose record does not parse in the listener's process reaches no listener.
TEST(SessionControlListenerTest, AnEventRecordThatDoesNotParseIs12505AndTheListenerIsNotCalled) {
  ipctest::ensureRegistries();
  auto listener = std::make_shared<RecordingListener>();
  IpcUnknownHolder adapter;
  ASSERT_FALSE(CSessionControlCustomerListenerIpcAdapter::createInstance(adapter.out(), listener).isError());
  void* typed = nullptr;
  // QueryInterface adds a reference of its own, which com->Release gives back below; the holder
  // takes care of the first one.
  ASSERT_EQ(adapter.get()->QueryInterface(ISessionControlCustomerListenerIpcAdapter::kIid, &typed), pal::hr::S_OK_);
  auto* com = static_cast<ISessionControlCustomerListenerIpcAdapter*>(typed);
  IpcBstr garbage;
  ASSERT_FALSE(RpcComTranslators::toBstr(ZTString(u"<not a container"), garbage.out()).isError());
  int32_t code = 0;
  IpcBstr settings, secret, expert;
  // Three events that carry a container, at slots 5, 0 and 12, each with its own message string.
  // The same unreadable text is refused before the listener is called.
  com->m5(garbage.get(), 0, 0, &code, settings.out());
  EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed);
  com->m0(garbage.get(), 0, 0, &code, secret.out());
  EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed);
  com->m12(garbage.get(), 0, 0, &code, expert.out());
  EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed);
  com->Release();
  // The listener's record is guarded by its mutex because events may arrive on other threads, so
  // the test takes the lock to read it.
  std::lock_guard<std::mutex> lock(listener->mutex);
  EXPECT_TRUE(listener->last.empty()) << "no event was heard";
}

TEST(CustomerValueTest, ASetCrossesAsFourLittleEndianBytesPerMemberAscendingAndEmptyAsNull) {
  IpcCallContext context;
  IpcBstr b;
  // Given as 3, 1, 2, the members leave as 1, 2, 3 because std::set iterates in ascending order.
  // Three members make twelve bytes, the lowest byte of each first.
  ASSERT_FALSE(IpcArg<const std::set<int32_t>&>::send({3, 1, 2}, b, context).isError());
  EXPECT_EQ(ipctest::bytesOf(b.get()), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
  IpcBstr empty;
  ASSERT_FALSE(IpcArg<const std::set<int32_t>&>::send({}, empty, context).isError());
  EXPECT_EQ(empty.get(), nullptr);
  // Filled with 9 beforehand, so an empty result proves that reading null clears the set and does
  // not merely leave it alone.
  std::set<int32_t> back{9};
  EXPECT_FALSE(IpcArg<const std::set<int32_t>&>::take(nullptr, back, context).isError());
  EXPECT_TRUE(back.empty());
  IpcBstr id;
  // Four different bytes make the byte order visible: 0x01020304 leaves as 4, 3, 2, 1.
  ASSERT_FALSE(IpcArg<const int32_t&>::send(0x01020304, id, context).isError());
  EXPECT_EQ(ipctest::bytesOf(id.get()), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(SessionControlListenerTest, ALocalListenerRegisteredTwiceReachesTheImplementationAsItself) {
  ipctest::ensureRegistries();
  auto impl = std::make_shared<FakeSessionControl>();
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(CSessionControlCustomerIpcAdapter::createInstance(&adapter, impl).isError());
  std::shared_ptr<ISessionControlCustomer> proxy;
  ASSERT_FALSE(CSessionControlCustomerIpcProxy::createInstance(proxy, adapter).isError());
  adapter->Release();
  auto listener = std::make_shared<RecordingListener>();
  ASSERT_EQ(proxy->registerListener(listener).getCode(), ZTError::eNoError);
  // Registering again is accepted and forwarded, so the implementation sees two calls with the
  // same pointer, and no second wrapper is made for the listener.
  ASSERT_EQ(proxy->registerListener(listener).getCode(), ZTError::eNoError);
  ASSERT_EQ(impl->registered.size(), 2u);
  EXPECT_EQ(impl->registered[0], impl->registered[1]);
  // The cast to the interface comes before the one to void. With several base classes the
  // interface part can have another address than the whole object, and the fake recorded the
  // interface pointer.
  EXPECT_EQ(impl->registered[0],
            static_cast<const void*>(static_cast<ISessionControlCustomerListener*>(listener.get())));
  EXPECT_EQ(proxy->unregisterListener(listener).getCode(), ZTError::eNoError);
  // A new listener that was not registered. The fake accepts the call, so the error comes from the
  // binding's own bookkeeping, which found nothing to release.
  const ZTResult again = proxy->unregisterListener(std::make_shared<RecordingListener>());
  EXPECT_EQ(again.getCode(), ZTCCLError::eNotRetained) << "the implementation succeeded, the live manager held none";
  EXPECT_EQ(proxy->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
}

// A proxy of binding Desc on a new adapter of `impl`, the adapter disposed of under it.
template <class Desc, class Proxy>
std::shared_ptr<typename Desc::Interface> disposedUnder(const std::shared_ptr<typename Desc::Interface>& impl) {
  IpcUnknownHolder adapter;
  // Non-fatal checks are used because gtest's fatal ones cannot return from a function with a
  // result.
  EXPECT_FALSE(CIpcAdapter<Desc>::createInstance(adapter.out(), impl).isError());
  std::shared_ptr<typename Desc::Interface> proxy;
  EXPECT_FALSE(Proxy::createInstance(proxy, adapter.get()).isError());
  void* typed = nullptr;
  EXPECT_EQ(adapter.get()->QueryInterface(IpcComInterface<Desc>::kIid, &typed), pal::hr::S_OK_);
  auto* com = static_cast<IpcComInterface<Desc>*>(typed);
  // The dispose slot follows the operations of the binding, so its index is the operation count
  // plus an offset. Computing it lets one helper serve bindings of different sizes, where the
  // fixture above can name m24 directly.
  int32_t code = 0;
  IpcBstr message;
  (com->*ipcSlotPointer<Desc, ipcOpCount<Desc> + eIpcDispose>())(&code, message.out());
  // Returns the reference from QueryInterface, and the holder drops the other at the end. The
  // proxy's own reference keeps the disposed adapter reachable for the caller.
  com->Release();
  EXPECT_EQ(code, ZTError::eNoError);
  return proxy;
}

TEST(FeatureAdapterTest, AfterDisposeTheForwardedOperationsAnswer12501AndIsAliveStill1001) {
  ipctest::ensureRegistries();
  const auto clipboard = disposedUnder<ClipboardIpc, CClipboardIpcProxy>(std::make_shared<custtest::FakeClipboard>());
  const auto control = disposedUnder<FileTransferControlIpc, CFileTransferControlIpcProxy>(
      std::make_shared<custtest::FakeFileTransferControl>());
  const auto transfer =
      disposedUnder<FileTransferIpc, CFileTransferIpcProxy>(std::make_shared<custtest::FakeFileTransfer>());
  // A failed helper may return a null proxy; stopping here keeps the calls below from
  // dereferencing it.
  ASSERT_TRUE(clipboard && control && transfer);
  int32_t cookie = -1;
  // The calls run while the array is built and the codes are compared afterwards, with the name
  // telling which one differed. Several pass a null listener, and eDeadObject is expected there
  // too, so the disposed state counts before the argument.
  const std::pair<const char*, ZTResult> calls[] = {
      {"initialize", clipboard->initialize(true)},
      {"setClipboardData", clipboard->setClipboardData(ZTContainer())},
      {"clearClipboard", clipboard->clearClipboard()},
      {"clipboard registerListener", clipboard->registerListener(nullptr)},
      {"control initialize", control->initialize(nullptr)},
      {"connectTo", control->connectTo(7)},
      {"participantLeft", control->participantLeft(7)},
      {"sendFiles", transfer->sendFiles({u"a.txt"}, 5, cookie)},
      {"setTargetDirectory", transfer->setTargetDirectory(u"/tmp", 5, 101)},
      {"abortTransfer", transfer->abortTransfer(true)},
      {"transfer unregisterListener", transfer->unregisterListener(nullptr)},
  };
  for (const auto& [name, r] : calls) EXPECT_EQ(r.getCode(), ZTCCLError::eDeadObject) << name << " " << narrow(r);
  // Disposal does not change this answer, so isAlive cannot be used to find out whether the
  // implementation is still attached.
  EXPECT_EQ(clipboard->isAlive().getCode(), ZTStatus::eYes);
  EXPECT_EQ(transfer->isAlive().getCode(), ZTStatus::eYes);
}

// A caller of the requesting side's interface brings its own proxy: the system registers none.
class DiagnosticsClientTestProxy final : public CIpcProxy<DiagnosticsClientIpc> {
 public:
  // The slot numbers follow the order of operations in DiagnosticsClientIpc: commands first, then
  // registering and unregistering.
  ZTResult collectDiagnostics(const ZTContainer& commands) override { return call<0>(commands); }
  ZTResult registerListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return call<1>(l); }
  ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return call<2>(l); }
};

class RequestListener final : public CRemotableObject<IDiagnosticsListener> {
 public:
  ZTResult diagnosticsStartedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsStoppedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t) override { return ZTError::eNoError; }
  // Puts the received action into its result text. As the fake hands that result back, the answer
  // to collectDiagnostics shows that the container went out to the implementation and on to the
  // listener.
  ZTResult diagnosticsRequestedEvent(const ZTContainer& commands) override {
    ZTString action;
    commands.getString(u"Action", action);
    return ZTResult(ZTError::eNoError, u"requested %s", action.c_str());
  }
  ZTResult diagnosticsShowEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsPostedEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsRemovedEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsAvailableEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsFailedEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult diagnosticsTooBigEvent(const ZTContainer&) override { return ZTError::eNoError; }
};

TEST(DiagnosticsClientTest, TheClientIsServedWithoutAClientFactoryAndItsAdapterForwardsTheCommands) {
  ipctest::ensureRegistries();
  auto impl = std::make_shared<custtest::FakeDiagnosticsClient>();
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(RpcFactory::createServerObject(DiagnosticsClientIpc::kInterfaceId, impl, &adapter).isError());
  ASSERT_NE(adapter, nullptr);
  adapter->AddRef();
  std::shared_ptr<IRemotable> none;
  // The id is known to the server side alone, so asking for a client object fails with eNotFound
  // and leaves the output empty, even though the adapter is valid.
  EXPECT_EQ(RpcFactory::createClientObject(DiagnosticsClientIpc::kInterfaceId, none, adapter).getCode(),
            ZTError::eNotFound);
  EXPECT_FALSE(none);
  std::shared_ptr<DiagnosticsClientTestProxy> proxy;
  // Bypasses the factory and binds the test's own proxy class to the adapter directly.
  ASSERT_FALSE(ipcCreateProxy<DiagnosticsClientTestProxy>(proxy, adapter).isError());
  adapter->Release();
  auto listener = std::make_shared<RequestListener>();
  ASSERT_EQ(proxy->registerListener(listener).getCode(), ZTError::eNoError);
  ZTContainer commands;
  commands.setString(u"Action", u"ReqGatherAndSend");
  // The action text comes back inside the result of the call, after passing the proxy, the
  // adapter, the fake and the listener.
  EXPECT_EQ(narrow(proxy->collectDiagnostics(commands)), "requested ReqGatherAndSend");
  EXPECT_EQ(proxy->unregisterListener(listener).getCode(), ZTError::eNoError);
  // With the listener gone the same command finds nobody to ask, which shows that unregistering
  // reached the implementation and not just the binding's list.
  EXPECT_EQ(proxy->collectDiagnostics(commands).getCode(), ZTError::eNotFound);
}

}  // namespace
