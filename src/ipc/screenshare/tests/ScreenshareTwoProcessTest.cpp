// The host and chat bindings between two processes: this process plays session control and the
// chat view, the child (ScreenshareIpcChild) serves a recording host and a fake chat.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/screenshare/ActivitySubjectExIpc.h"
#include "ipc/screenshare/ChatIpc.h"
#include "ipc/screenshare/HostIpc.h"
#include "ipc/screenshare/tests/ScreenshareFakes.h"
#include "pal/objcall/PalObjectOwner.h"

namespace {

using ipctest::narrow;

std::string message(const ZTResult& r) { return narrow(r.getMessage()); }

class ScreenshareTwoProcessTest : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_SCREENSHARE_CHILD; }
  void SetUp() override {
    ipctest::TwoProcessTest::SetUp();
    if (HasFatalFailure()) return;
    host_ = service<IHost>(HostIpc::kInterfaceId);
    ASSERT_TRUE(host_ && host_->isProxy());
    chat_ = service<IChat>(ChatIpc::kInterfaceId);
    ASSERT_TRUE(chat_ && chat_->isProxy());
  }
  void TearDown() override {
    host_.reset();
    chat_.reset();
    ipctest::TwoProcessTest::TearDown();
  }
  std::shared_ptr<IChatChannel> channel22() {
    std::shared_ptr<IChatChannel> channel;
    const ZTResult r = chat_->getChannel(22, channel);
    EXPECT_EQ(r.getCode(), ZTError::eNoError) << message(r);
    return channel;
  }
  std::shared_ptr<IHost> host_;
  std::shared_ptr<IChat> chat_;
};

// One host operation: how to call it, what the host records, what comes back out.
struct HostCase {
  const char* name;
  std::function<ZTResult(IHost&, std::string& out)> call;
  std::string recorded;
  std::string out;
};

std::vector<HostCase> hostCases(const std::shared_ptr<IHostListener>& listener) {
  const ZTCloakList three = {ZTCloakInfo{{1, 2, 3, 4}, {5, 6, 7, 8}, sstest::smallPaletteImage(), nullptr, 9, 10, true},
                             ZTCloakInfo{{11, 12, 13, 14}, {15, 16, 17, 18}, nullptr, nullptr, 19, 20, false},
                             ZTCloakInfo{{21, 22, 23, 24}, {25, 26, 27, 28}, nullptr, nullptr, 29, 30, true}};
  const std::string threeText = "3{[1 2 3 4] [5 6 7 8] 9 10 true none}{[11 12 13 14] [15 16 17 18] 19 20 false none}"
                                "{[21 22 23 24] [25 26 27 28] 29 30 true none}";
  auto n = [](int32_t v) { return std::to_string(v); };
  auto f = [](bool v) { return std::string(v ? "true" : "false"); };
  return {
      {"setChannelOffset", [](IHost& h, std::string&) { return h.setChannelOffset(3, -4); }, "setChannelOffset 3 -4", ""},
      {"setCaptureRect", [](IHost& h, std::string&) { return h.setCaptureRect(ZTRect{10, 20, 110, 220}); },
       "setCaptureRect [10 20 110 220]", ""},
      {"getCaptureRect",
       [n](IHost& h, std::string& o) {
         int32_t l = 0, t = 0, r = 0, b = 0;
         const ZTResult res = h.getCaptureRect(l, t, r, b);
         o = n(l) + " " + n(t) + " " + n(r) + " " + n(b);
         return res;
       },
       "getCaptureRect", "10 20 110 220"},
      {"getCompressionMode",
       [n](IHost& h, std::string& o) {
         int32_t m = 0;
         const ZTResult res = h.getCompressionMode(m);
         o = n(m);
         return res;
       },
       "getCompressionMode", "3"},
      {"getCaptureLocalCursor",
       [f](IHost& h, std::string& o) {
         bool v = false;
         const ZTResult res = h.getCaptureLocalCursor(v);
         o = f(v);
         return res;
       },
       "getCaptureLocalCursor", "true"},
      {"getCaptureTransparency",
       [f](IHost& h, std::string& o) {
         bool v = false;
         const ZTResult res = h.getCaptureTransparency(v);
         o = f(v);
         return res;
       },
       "getCaptureTransparency", "true"},
      {"setCacheTiles", [](IHost& h, std::string&) { return h.setCacheTiles(true); }, "setCacheTiles true", ""},
      {"getCacheTiles",
       [f](IHost& h, std::string& o) {
         bool v = false;
         const ZTResult res = h.getCacheTiles(v);
         o = f(v);
         return res;
       },
       "getCacheTiles", "true"},
      {"setBlockRemoteKeyInput", [](IHost& h, std::string&) { return h.setBlockRemoteKeyInput(false); },
       "setBlockRemoteKeyInput false", ""},
      {"addCloakInfo",
       [three, n](IHost& h, std::string& o) {
         int32_t id = 0;
         const ZTResult res = h.addCloakInfo(three, id);
         o = n(id);
         return res;
       },
       "addCloakInfo " + threeText, "77"},
      {"addCloakInfo empty",
       [n](IHost& h, std::string& o) {
         int32_t id = 0;
         const ZTResult res = h.addCloakInfo({}, id);
         o = n(id);
         return res;
       },
       "addCloakInfo 0", "77"},
      {"updateCloakInfo", [three](IHost& h, std::string&) { return h.updateCloakInfo(5, three); },
       "updateCloakInfo 5 " + threeText, ""},
      {"removeCloakInfo", [](IHost& h, std::string&) { return h.removeCloakInfo(6); }, "removeCloakInfo 6", ""},
      {"enableCloak", [](IHost& h, std::string&) { return h.enableCloak(7); }, "enableCloak 7", ""},
      {"disableCloak", [](IHost& h, std::string&) { return h.disableCloak(8); }, "disableCloak 8", ""},
      {"moveCloak", [](IHost& h, std::string&) { return h.moveCloak(9, -10, 11); }, "moveCloak 9 -10 11", ""},
      {"setLocalAnnotationTool", [](IHost& h, std::string&) { return h.setLocalAnnotationTool(2); },
       "setLocalAnnotationTool 2", ""},
      {"eraseAnnotations", [](IHost& h, std::string&) { return h.eraseAnnotations(12); }, "eraseAnnotations 12", ""},
      {"restoreAnnotations", [](IHost& h, std::string&) { return h.restoreAnnotations(); }, "restoreAnnotations", ""},
      {"initLocalAnnotator",
       [](IHost& h, std::string&) { return h.initLocalAnnotator(13, 0xFF00FF, u"Ann \u00e9%s", 0x1234); },
       "initLocalAnnotator 13 16711935 Ann \xe9%s 4660", ""},
      {"alwaysAskBeforeSendingScreenUpdates",
       [](IHost& h, std::string&) { return h.alwaysAskBeforeSendingScreenUpdates(true); },
       "alwaysAskBeforeSendingScreenUpdates true", ""},
      {"sendReplyToRequestToTestScreenRectForIntruder",
       [](IHost& h, std::string&) { return h.sendReplyToRequestToTestScreenRectForIntruder(14, true); },
       "sendReplyToRequestToTestScreenRectForIntruder 14 true", ""},
      {"setSession", [](IHost& h, std::string&) { return h.setSession(nullptr, 15); }, "setSession null 15", ""},
      {"startScreenCapture", [](IHost& h, std::string&) { return h.startScreenCapture(); }, "startScreenCapture", ""},
      {"stopScreenCapture", [](IHost& h, std::string&) { return h.stopScreenCapture(); }, "stopScreenCapture", ""},
      {"pauseScreenCapture", [](IHost& h, std::string&) { return h.pauseScreenCapture(); }, "pauseScreenCapture", ""},
      {"resumeScreenCapture", [](IHost& h, std::string&) { return h.resumeScreenCapture(); }, "resumeScreenCapture",
       ""},
      {"setCompressionMode", [](IHost& h, std::string&) { return h.setCompressionMode(4); }, "setCompressionMode 4", ""},
      {"setCaptureLocalCursor", [](IHost& h, std::string&) { return h.setCaptureLocalCursor(true); },
       "setCaptureLocalCursor true", ""},
      {"setCaptureTransparency", [](IHost& h, std::string&) { return h.setCaptureTransparency(false); },
       "setCaptureTransparency false", ""},
      {"sendCtrlAltDel", [](IHost& h, std::string&) { return h.sendCtrlAltDel(); }, "sendCtrlAltDel", ""},
      {"addInputter", [](IHost& h, std::string&) { return h.addInputter(16); }, "addInputter 16", ""},
      {"removeInputter", [](IHost& h, std::string&) { return h.removeInputter(17); }, "removeInputter 17", ""},
      {"addAnnotator", [](IHost& h, std::string&) { return h.addAnnotator(18, 19, u"Bob"); }, "addAnnotator 18 19 Bob",
       ""},
      {"removeAnnotator", [](IHost& h, std::string&) { return h.removeAnnotator(20); }, "removeAnnotator 20", ""},
      {"setUseThumbnailCache", [](IHost& h, std::string&) { return h.setUseThumbnailCache(true); },
       "setUseThumbnailCache true", ""},
      {"setThumbnailMaxSize", [](IHost& h, std::string&) { return h.setThumbnailMaxSize(21); },
       "setThumbnailMaxSize 21", ""},
      {"setThumbnailSize", [](IHost& h, std::string&) { return h.setThumbnailSize(ZTSize{160, 120}, 0xFFFFFFFFu); },
       "setThumbnailSize [160 120] 4294967295", ""},
      {"setThumbnailMinUpdateInterval", [](IHost& h, std::string&) { return h.setThumbnailMinUpdateInterval(500); },
       "setThumbnailMinUpdateInterval 500", ""},
      {"getThumbnail",
       [n](IHost& h, std::string& o) {
         std::shared_ptr<ZTImage> image;
         const ZTResult res = h.getThumbnail(1, image);
         o = image ? n(image->getBitsPerPixel()) + " " + n(image->getWidth()) + "x" + n(image->getHeight()) +
                         (image->getColorInfo()->colorTableEquals(sstest::smallPaletteImage()->getColorInfo().get())
                              ? " same table"
                              : " other table")
                   : "none";
         return res;
       },
       "getThumbnail 1", "8 4x2 same table"},
      {"drawThumbnail", [](IHost& h, std::string&) { return h.drawThumbnail(0x4321, 22, ZTRect{1, 2, 3, 4}); },
       "drawThumbnail 17185 22 [1 2 3 4]", ""},
      {"purgeThumbnails", [](IHost& h, std::string&) { return h.purgeThumbnails(23); }, "purgeThumbnails 23", ""},
      {"getMostRecentThumbnailEpochID",
       [n](IHost& h, std::string& o) {
         int32_t e = 0;
         const ZTResult res = h.getMostRecentThumbnailEpochID(e);
         o = n(e);
         return res;
       },
       "getMostRecentThumbnailEpochID", "9"},
      {"setInactivityTimeout", [](IHost& h, std::string&) { return h.setInactivityTimeout(24); },
       "setInactivityTimeout 24", ""},
      {"getInactivityTimeout",
       [n](IHost& h, std::string& o) {
         int32_t s = 0;
         const ZTResult res = h.getInactivityTimeout(s);
         o = n(s);
         return res;
       },
       "getInactivityTimeout", "300"},
      {"logonUser", [](IHost& h, std::string&) { return h.logonUser(u"user", u"domain", u"pass word"); },
       "logonUser user domain pass word true", ""},
      {"registerListener", [listener](IHost& h, std::string&) { return h.registerListener(listener); },
       "registerListener proxy 2000", ""},
      {"unregisterListener", [listener](IHost& h, std::string&) { return h.unregisterListener(listener); },
       "unregisterListener proxy", ""},
      {"setMouseDistanceThreshold", [](IHost& h, std::string&) { return h.setMouseDistanceThreshold(25); },
       "setMouseDistanceThreshold 25", ""},
  };
}

TEST_F(ScreenshareTwoProcessTest, EveryHostOperationCarriesItsValuesInAndOut) {
  auto listener = std::make_shared<sstest::RecordingHostListener>();
  const auto cases = hostCases(listener);
  EXPECT_EQ(cases.size(), 49u) << "the 48 operations, the cloak list also empty";
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const ZTResult r = c.call(*host_, out);
    EXPECT_EQ(r.getCode(), ZTError::eNoError) << message(r);
    EXPECT_EQ(message(r), c.recorded);
    EXPECT_EQ(out, c.out);
  }
  EXPECT_EQ(narrow(listener->last().c_str()), "selectControllerEvent 5")
      << "the host's event reached the listener of this process";
}

TEST_F(ScreenshareTwoProcessTest, AThumbnailThatIsNotThereFailsAndLeavesTheCallersImage) {
  const auto kept = sstest::smallPaletteImage();
  std::shared_ptr<ZTImage> image = kept;
  const ZTResult empty = host_->getThumbnail(2, image);
  EXPECT_EQ(empty.getCode(), ZTCCLError::eParamSerializationFailed) << message(empty);
  EXPECT_EQ(image, kept);
  const ZTResult failed = host_->getThumbnail(3, image);
  EXPECT_EQ(failed.getCode(), 7004);
  EXPECT_NE(message(failed).find("no thumbnail 3"), std::string::npos) << message(failed);
  EXPECT_EQ(image, kept);
}

TEST_F(ScreenshareTwoProcessTest, AHostListenerIsKeptUntilUnregisteredAndASecondUnregistrationIs12502) {
  auto listener = std::make_shared<sstest::RecordingHostListener>();
  ASSERT_EQ(host_->registerListener(listener).getCode(), ZTError::eNoError);
  ASSERT_EQ(host_->registerListener(listener).getCode(), ZTError::eNoError) << "twice: one proxy, two entries";
  EXPECT_EQ(listener->count(), 2);
  EXPECT_EQ(host_->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->unregisterListener(listener).getCode(), ZTError::eNoError);
  const ZTResult third = host_->unregisterListener(listener);
  EXPECT_EQ(third.getCode(), ZTCCLError::eNotRetained) << message(third);
}

TEST_F(ScreenshareTwoProcessTest, ChatViewFetchesChannel22RegistersSendsAndHearsItsLine) {
  const auto channel = channel22();
  ASSERT_TRUE(channel && channel->isProxy());
  EXPECT_EQ(channel->getProcessId(), child_.pid);
  auto listener = std::make_shared<sstest::RecordingChatListener>();
  const ZTResult registered = channel->registerListener(listener);
  EXPECT_EQ(registered.getCode(), ZTError::eNoError) << message(registered);
  EXPECT_EQ(listener->all(), (std::vector<ZTString>{u"refreshEvent 0"})) << "an empty history arrives empty";
  const ZTResult sent = channel->sendMessage(u"50% off %d %s");
  ASSERT_EQ(sent.getCode(), ZTError::eNoError) << message(sent);
  EXPECT_EQ(message(sent), "1 1 0 1 2000/2000") << "one listener, kept once, its events answered";
  EXPECT_EQ(listener->all(), (std::vector<ZTString>{u"refreshEvent 0", u"messageSentEvent",
                                                    u"messageReceivedEvent 50% off %d %s 7"}));
  auto late = std::make_shared<sstest::RecordingChatListener>();
  ASSERT_EQ(channel->registerListener(late).getCode(), ZTError::eNoError);
  EXPECT_EQ(late->last(), u"refreshEvent 1 50% off %d %s");

  EXPECT_EQ(endChild(), 0);
  const ZTResult gone = channel->sendMessage(u"anyone?");
  EXPECT_EQ(gone.getCode(), ZTCCLError::eServerException) << message(gone);
  EXPECT_EQ(message(gone).rfind("Method \"sendMessage\" returned HRESULT", 0), 0u) << message(gone);
}

TEST_F(ScreenshareTwoProcessTest, AListenerThatWentAnswers12501AndTheChatSideLetsGoOfItsProxy) {
  const auto channel = channel22();
  ASSERT_TRUE(channel);
  auto listener = std::make_shared<sstest::RecordingChatListener>();
  ASSERT_EQ(channel->registerListener(listener).getCode(), ZTError::eNoError);
  listener.reset();
  const ZTResult sent = channel->sendMessage(u"hello?");
  EXPECT_EQ(message(sent), "0 0 0 0 12501/12501")
      << "the channel dropped it, neither live manager of the chat's process holds its proxy";
  auto stranger = std::make_shared<sstest::RecordingChatListener>();
  const ZTResult never = channel->unregisterListener(stranger);
  EXPECT_EQ(never.getCode(), ZTCCLError::eNotRetained) << message(never);
  EXPECT_EQ(message(channel->sendMessage(u"count")).substr(0, 7), "0 0 1 0") << "the channel was asked first";
}

TEST_F(ScreenshareTwoProcessTest, TheChatCarriesSetsNumbersAndMessagesAsTheyAre) {
  const ZTResult opened = chat_->openChannel(30, {}, {5, 1, 3}, 20480);
  EXPECT_EQ(message(opened), "openChannel 30 | 1 3 5 | 20480") << "an empty set arrives empty";
  bool open = false;
  EXPECT_EQ(chat_->isOpen(30, open).getCode(), ZTError::eNoError);
  EXPECT_TRUE(open);
  open = true;
  EXPECT_EQ(chat_->isOpen(99, open).getCode(), ZTError::eNoError);
  EXPECT_FALSE(open);
  const ZTResult closed = chat_->closeChannel(30);
  EXPECT_EQ(message(closed), "100% closed %d %s %%") << "a message with % arrives unchanged";
  EXPECT_EQ(message(chat_->initialize(nullptr)), "initialize null");

  const auto first = channel22();
  std::shared_ptr<IChatChannel> second;
  ASSERT_EQ(chat_->getChannel(22, second).getCode(), ZTError::eNoError);
  EXPECT_EQ(first.get(), second.get()) << "the proxy already alive for that channel";
  std::shared_ptr<IChatChannel> untouched = first;
  EXPECT_EQ(chat_->getChannel(23, untouched).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(untouched, first) << "no channel leaves the caller's pointer as it was";
}

TEST_F(ScreenshareTwoProcessTest, AProxyHandedOnCarriesAFreshAdapterOfTheOriginAndComesHomeAsItself) {
  const auto channel = channel22();
  ASSERT_TRUE(channel);
  IpcUnknownHolder pointer;
  int32_t processId = 0, objectId = 0;
  ASSERT_FALSE(ipcSendObject(channel, pointer.out(), processId, objectId).isError());
  ASSERT_NE(pointer.get(), nullptr);
  EXPECT_EQ(pal::objectOwner(pointer.get()), child_.pid) << "an adapter in the chat's process, not one around the proxy";
  EXPECT_EQ(processId, child_.pid);
  EXPECT_EQ(objectId, channel->getObjectId());
  std::shared_ptr<IChatChannel> back;
  ASSERT_FALSE(ipcReceiveObject(pointer.get(), processId, objectId, back).isError());
  EXPECT_EQ(back.get(), channel.get());

  auto listener = std::make_shared<sstest::RecordingChatListener>();
  IpcUnknownHolder own;
  ASSERT_FALSE(ipcSendObject(std::shared_ptr<IChatChannelListener>(listener), own.out(), processId, objectId).isError());
  std::shared_ptr<IChatChannelListener> home;
  ASSERT_FALSE(ipcReceiveObject(own.get(), processId, objectId, home).isError());
  EXPECT_EQ(home.get(), listener.get()) << "an object of this process comes home as itself";
}

TEST_F(ScreenshareTwoProcessTest, AnActivitySubjectAnswersItsIdleSecondsAndItsOwnersIds) {
  const auto subject = service<IActivitySubjectEx>(ActivitySubjectExIpc::kInterfaceId);
  ASSERT_TRUE(subject && subject->isProxy());
  EXPECT_EQ(subject->getProcessId(), child_.pid);
  EXPECT_LT(subject->getObjectId(), -1) << "ids count down from -2";
  int32_t seconds = 0;
  EXPECT_EQ(subject->getTimeSinceActivity(seconds).getCode(), ZTError::eNoError);
  EXPECT_EQ(seconds, 42);
  EXPECT_EQ(subject->isAlive().getCode(), ZTStatus::eYes);
}

}  // namespace
