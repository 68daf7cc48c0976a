// End to end on two private Xvfb displays over the loopback multicast stand-in: this process is
// the host endpoint on display A (the host plug-in capturing A in mode 0, playing input with
// XTest); the viewer endpoint plays the screen into a toolkit window on display B in a process of
// its own (ViewerEndpointChild.cpp). B's window shows exactly A's pixels, before and after a
// change on A and after A changes back to what it showed first (the host's tile cache on, so the
// returning tiles travel as their earlier packets' ids), and a click and a typed string from the
// viewer arrive in a window on A.
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/image/ZTPlatformUtils.h"
#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalDisplay.h"
#include "pal/desktop/PalInputInjector.h"
#include "pal/desktop/PalKeyboardLayout.h"
#include "pal/desktop/PalX11TestWindow.h"
#include "pal/tests/gui/PalGuiXvfb.h"
#include "screenshare/host/CHostPlugin.h"
#include "screenshare/tests/channels/ChannelsPeer.h"
#include "runtime/tests/LogLines.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqTempFolder.h"

namespace {

struct Server {
  int32_t pid = -1;
  ~Server() {
    if (pid > 0) {
      tvqtest::killProcess(pid);
      tvqtest::reapChild(pid);
    }
  }
};

constexpr const char* kCodes =
    "2: no display, 3: no session, 4: the plug-in failed, 5: the pixels never matched, 6: input failed, 9: timed out";

class ViewerEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    a.pid = -1;
    nameA = pal::x11test::startXvfb("/usr/bin/Xvfb", a.pid, "320x240x24");
    nameB = pal::x11test::startXvfb("/usr/bin/Xvfb", b.pid, "320x240x24");
    ASSERT_FALSE(nameA.empty() || nameB.empty()) << "no Xvfb came up";
    const std::string ready = folder.file("server-ready");
    mcast.pid = tvqtest::spawnProgram(TVQ_SCREENSHARE_MCAST_STANDIN,
                                      {"--port", "0", "--server-id", std::to_string(channelpeer::kServerId),
                                       "--session", std::to_string(channelpeer::kSession), "--ready-file", ready})
                    .pid;
    ASSERT_TRUE(mcast.pid > 0 && channelpeer::awaitValue(ready, port)) << "the multicast stand-in did not start";
  }
  void TearDown() override {
    if (host) host->stopScreenCapture();
    host.reset();
    ZTPlatformUtils::setDisplay(nullptr);
    window.reset();
    if (session) session->leave();
  }

  Server a, b, mcast;
  std::string nameA, nameB;
  int64_t port = 0;
  tvqtest::TempFolder folder{"tvq-viewer-e2e"};
  std::shared_ptr<comm::mcapi::IMSession> session;
  std::unique_ptr<pal::desktop::X11TestWindow> window;
  std::shared_ptr<pal::desktop::InputInjector> injector;
  std::unique_ptr<CHostPlugin> host;
};

TEST_F(ViewerEndToEndTest, TheViewerShowsTheHostsPixelsExactlyAndItsInputArrives) {
  std::shared_ptr<pal::desktop::Display> display = pal::desktop::openX11Display(nameA.c_str());
  ASSERT_TRUE(display);
  ZTPlatformUtils::setDisplay(display);
  window = pal::desktop::X11TestWindow::open(nameA.c_str(), {20, 30, 260, 150});
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->clear({0, 0, 240, 120}));
  ASSERT_TRUE(window->drawText(10, 20, "before"));
  zttest::LogLines log;
  int32_t self = 0;
  const ZTResult joined = channelpeer::join(static_cast<uint16_t>(port), session, self);
  ASSERT_FALSE(joined.isError()) << channelpeer::describe(joined);
  injector = pal::desktop::openX11InputInjector(nameA.c_str());
  ASSERT_TRUE(injector) << "XTest";
  CHostPlugin::Settings settings;
  settings.registryPath = u"Software/tvq-tests/viewer-e2e";
  host = std::make_unique<CHostPlugin>(settings, injector,
      std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")));
  ASSERT_EQ(host->setSession(session, self).getCode(), ZTError::eNoError);
  ASSERT_EQ(host->setCompressionMode(0).getCode(), ZTError::eNoError);

  const tvqtest::Child viewer = tvqtest::spawnProgram(
      TVQ_SCREENSHARE_VIEWER_ENDPOINT_CHILD, {nameA, nameB, std::to_string(port), std::to_string(self), folder.path()});
  ASSERT_GT(viewer.pid, 0);
  int64_t viewerId = 0;
  ASSERT_TRUE(channelpeer::awaitValue(folder.file("viewer-id"), viewerId));
  ASSERT_EQ(host->startScreenCapture().getCode(), ZTError::eNoError);
  ASSERT_EQ(host->addInputter(static_cast<int32_t>(viewerId)).getCode(), ZTError::eNoError);

  int64_t step = 0;
  ASSERT_TRUE(channelpeer::awaitValue(folder.file("shown-1"), step)) << "B never showed A's first screen";
  ASSERT_TRUE(window->clear({0, 0, 240, 120}));
  ASSERT_TRUE(window->drawText(30, 60, "changed on A"));
  channelpeer::writeValue(folder.file("changed"), 1);
  ASSERT_TRUE(channelpeer::awaitValue(folder.file("shown-2"), step)) << "B never showed the change";
  ASSERT_TRUE(window->clear({0, 0, 240, 120}));
  ASSERT_TRUE(window->drawText(10, 20, "before"));
  channelpeer::writeValue(folder.file("changed-back"), 1);
  ASSERT_TRUE(channelpeer::awaitValue(folder.file("shown-3"), step)) << "B never showed the change back";

  window->focus();
  channelpeer::writeValue(folder.file("input"), 1);
  ASSERT_TRUE(channelpeer::awaitValue(folder.file("sent"), step));
  EXPECT_TRUE(tvqtest::eventually([&] { return window->buttonPresses() >= 1; })) << "the click did not arrive";
  EXPECT_TRUE(tvqtest::eventually([&] { return window->typedText() == "hello"; }))
      << "typed on A: '" << window->typedText() << "'";
  channelpeer::writeValue(folder.file("done"), 1);
  EXPECT_EQ(tvqtest::reapChild(viewer.pid), 0) << kCodes;
  host->stopScreenCapture();
  EXPECT_EQ(log.count(u"The cache hit ratio is"), 1);
  EXPECT_EQ(log.count(u"The cache hit ratio is 0.00"), 0) << "no tile came from the cache";
}

}  // namespace
