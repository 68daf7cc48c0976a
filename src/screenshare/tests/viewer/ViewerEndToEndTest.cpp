// End to end on two private Xvfb displays over the loopback multicast stand-in: this process is
// the host endpoint on display A (the host plug-in capturing A in each compression mode, playing
// input with XTest and drawing annotations on A); the viewer endpoint plays the screen into a
// toolkit window on display B in a process of its own (ViewerEndpointChild.cpp). B's window shows
// A's pixels (exactly in mode 0, within the lossy codecs' bound in modes 1 and 3), before and
// after a change on A and after A changes back to what it showed first (the host's tile cache on,
// so the returning tiles travel as their earlier packets' ids); a click and a typed string from
// the viewer arrive in a window on A, and a pen stroke the viewer drags lands on A's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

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

// The annotator's colour as the host is given it (red, green, blue from the low byte up) and the
// pixel the pen leaves on A.
constexpr int32_t kStrokeColour = 0xFF0000;
constexpr uint32_t kStrokePixel = 0x0000FF;

class ViewerEndToEndTest : public ::testing::TestWithParam<int32_t> {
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

TEST_P(ViewerEndToEndTest, TheViewerShowsTheHostsScreenAndItsInputAndStrokeArrive) {
  const int32_t mode = GetParam();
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
  settings.drawAnnotations = true;
  settings.annotationDisplay = nameA;
  host = std::make_unique<CHostPlugin>(settings, injector,
      std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")));
  ASSERT_EQ(host->setSession(session, self).getCode(), ZTError::eNoError);
  ASSERT_EQ(host->setCompressionMode(mode).getCode(), ZTError::eNoError);

  const tvqtest::Child viewer =
      tvqtest::spawnProgram(TVQ_SCREENSHARE_VIEWER_ENDPOINT_CHILD, {nameA, nameB, std::to_string(port),
                                                                    std::to_string(self), folder.path(),
                                                                    std::to_string(mode)});
  ASSERT_GT(viewer.pid, 0);
  int64_t viewerId = 0;
  ASSERT_TRUE(channelpeer::awaitValue(folder.file("viewer-id"), viewerId));
  ASSERT_EQ(host->startScreenCapture().getCode(), ZTError::eNoError);
  ASSERT_EQ(host->addInputter(static_cast<int32_t>(viewerId)).getCode(), ZTError::eNoError);
  ASSERT_EQ(host->addAnnotator(static_cast<int32_t>(viewerId), kStrokeColour, u"Expert").getCode(), ZTError::eNoError);

  int64_t step = 0;
  ASSERT_TRUE(channelpeer::awaitValue(folder.file("shown-1"), step)) << "B never showed A's first screen";
  ASSERT_TRUE(window->clear({0, 0, 240, 120}));
  ASSERT_TRUE(window->drawText(30, 60, "changed on A"));
  // Beside the text in the lossy modes, a patch of photograph-like colours that they code as
  // such (mode 0 sends the standard palette's colours, in which the text is exact).
  if (mode != 0) {
    std::vector<uint32_t> photo(96 * 48);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 96; ++x) {
        const int32_t grain = ((x * 7919 + y * 104729) >> 3) % 23;
        photo[y * 96 + x] = static_cast<uint32_t>(std::min(255, x * 2 + grain) << 16 | (y * 4 + grain) << 8 | (160 - grain));
      }
    ASSERT_TRUE(window->putImage({130, 68, 226, 116}, photo.data()));
  }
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

  // The viewer drags the pen across A's window at y = 140 (below its text).
  auto pixelOnA = [&](int32_t x, int32_t y) {
    uint32_t p = 0;
    return display->capture({x, y, x + 1, y + 1}, reinterpret_cast<uint8_t*>(&p), 4) ? p & 0xFFFFFF : 0xFFFFFFFF;
  };
  const uint32_t under = pixelOnA(120, 140), beside = pixelOnA(120, 144);
  ASSERT_NE(under, kStrokePixel);
  channelpeer::writeValue(folder.file("annotate"), 1);
  ASSERT_TRUE(channelpeer::awaitValue(folder.file("annotated"), step));
  EXPECT_TRUE(tvqtest::eventually([&] { return pixelOnA(120, 140) == kStrokePixel; }))
      << "the viewer's stroke is not on A: " << std::hex << pixelOnA(120, 140);
  EXPECT_EQ(pixelOnA(120, 144), beside) << "a pen stroke is 3 pixels wide";
  channelpeer::writeValue(folder.file("done"), 1);
  EXPECT_EQ(tvqtest::reapChild(viewer.pid), 0) << kCodes;
  host->stopScreenCapture();
  EXPECT_EQ(log.count(u"The cache hit ratio is"), 1);
  EXPECT_EQ(log.count(u"The cache hit ratio is 0.00"), 0) << "no tile came from the cache";
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewerEndToEndTest, ::testing::Values(0, 1, 3),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

}  // namespace
