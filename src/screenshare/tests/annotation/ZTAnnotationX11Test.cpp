// Annotation on a private Xvfb: a remote stroke lands on the screen's pixels over the windows
// (the highlighter's dots on an 8-bit screen), an erase repaints them, the stamp lets clicks through to the window below it, a local drag
// with a tool is kept from the windows, and the host draws what an annotator's stream carries.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>
#include <thread>

#include "capture/image/ZTPlatformUtils.h"
#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalDisplay.h"
#include "pal/desktop/PalInputInjector.h"
#include "pal/desktop/PalKeyboardLayout.h"
#include "pal/desktop/PalKeyboardMonitor.h"
#include "pal/desktop/PalX11TestWindow.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "screenshare/annotation/ZTAnnotationEngine.h"
#include "screenshare/host/CHostPlugin.h"
#include "screenshare/tests/host/CaptureHarness.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

// An annotation command or a marked mouse event of participant 5.
ZTInputEvent event(int32_t type, int32_t x, int32_t y, uint8_t cmd, uint8_t data) {
  ZTInputEvent e;
  e._eventType = type;
  e.x = x;
  e.y = y;
  e.mouseFlags = type == ZTInputEvent::eMouse ? ZTInputEvent::kMouseLButton | ZTInputEvent::kMouseAnnotation : 0;
  e.participantId = 5;
  e.annotationCommand = cmd;
  e.annotationData = data;
  return e;
}

class ZTAnnotationX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    server_ = std::make_unique<capturetest::XvfbServer>("320x240x24");
    ASSERT_FALSE(server_->display().empty()) << "no Xvfb came up";
    window_ = pal::desktop::X11TestWindow::open(server_->display().c_str(), {0, 0, kWidth, kHeight});
    ASSERT_TRUE(window_);
    screen_ = pal::openX11ScreenOverlay(server_->display(), [slot = slot_](const pal::OverlayEvent& e) {
      if (auto engine = slot->lock()) engine->handleOverlayEvent(e);
    });
    ASSERT_TRUE(screen_);
    display_ = pal::desktop::openX11Display(server_->display().c_str());
    ASSERT_TRUE(display_);
    engine_ = std::make_shared<ZTAnnotationEngine>(screen_);
    ASSERT_FALSE(engine_->init({}).isError());
    *slot_ = engine_;
    ASSERT_FALSE(engine_->addRemoteAnnotator(5, 0x0000FF, u"Expert").isError());
  }
  void TearDown() override {
    engine_.reset();
    screen_.reset();
    display_.reset();
    window_.reset();
    server_.reset();
  }
  uint32_t pixel(int32_t x, int32_t y) {
    uint32_t p = 0;
    EXPECT_TRUE(display_->capture({x, y, x + 1, y + 1}, reinterpret_cast<uint8_t*>(&p), 4));
    return p & 0xFFFFFF;
  }
  void send(const ZTInputEvent& e) { ASSERT_FALSE(engine_->handleInputEvent(e).isError()); }

  std::unique_ptr<capturetest::XvfbServer> server_;
  std::unique_ptr<pal::desktop::X11TestWindow> window_;
  std::shared_ptr<pal::ScreenOverlay> screen_;
  std::shared_ptr<pal::desktop::Display> display_;
  std::shared_ptr<ZTAnnotationEngine> engine_;
  std::shared_ptr<std::weak_ptr<ZTAnnotationEngine>> slot_ = std::make_shared<std::weak_ptr<ZTAnnotationEngine>>();
};

template <typename Done>
bool eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return done();
}

TEST_F(ZTAnnotationX11Test, ARemoteStrokeIsOnTheScreenUntilErased) {
  ASSERT_EQ(pixel(100, 50), 0xFFFFFFu) << "the white test window";
  send(event(ZTInputEvent::eAnnotation, 0, 0, 16, 1));
  send(event(ZTInputEvent::eMouse, 40, 50, 0, 0));
  send(event(ZTInputEvent::eMouse, 200, 50, 0, 0));
  send(event(ZTInputEvent::eAnnotation, 0, 0, 17, 0));
  EXPECT_EQ(pixel(100, 50), 0xFF0000u) << "the pen's red over the window";
  EXPECT_EQ(pixel(100, 51), 0xFF0000u) << "3 pixels wide";
  EXPECT_EQ(pixel(100, 60), 0xFFFFFFu);
  // The highlighter masks what it covers with 0xF7FD00 and ors 0x202000 in: white becomes
  // 0xF7FD00, the red stroke 0xF72000.
  send(event(ZTInputEvent::eAnnotation, 0, 0, 16, 2));
  send(event(ZTInputEvent::eMouse, 100, 30, 0, 0));
  send(event(ZTInputEvent::eMouse, 100, 80, 0, 0));
  send(event(ZTInputEvent::eAnnotation, 0, 0, 17, 0));
  EXPECT_EQ(pixel(100, 50), 0xF72000u);
  EXPECT_EQ(pixel(100, 40), 0xF7FD00u);
  engine_->eraseAnnotations(-1);
  EXPECT_TRUE(eventually([&] { return pixel(100, 50) == 0xFFFFFFu; })) << "the window's background painted again";
}

TEST_F(ZTAnnotationX11Test, TheStampShowsAndLetsClicksThrough) {
  send(event(ZTInputEvent::eAnnotation, 0, 0, 16, 4));
  send(event(ZTInputEvent::eMouse, 150, 100, 0, 0));
  send(event(ZTInputEvent::eAnnotation, 0, 0, 17, 0));
  // The stamp's tip at (150, 100): its window starts at (117, 85); (127, 99) is inside the arrow.
  EXPECT_EQ(pixel(147, 100), 0xFF0000u) << "the arrow in the owner's colour";
  EXPECT_EQ(pixel(117, 86), 0xFFFFFFu) << "outside the arrow's shape the window below shows";
  auto injector = pal::desktop::openX11InputInjector(server_->display().c_str());
  ASSERT_TRUE(injector);
  const int32_t before = window_->buttonPresses();
  injector->moveTo(140, 100);
  injector->sendButton(1, true);
  injector->sendButton(1, false);
  injector->flush();
  EXPECT_TRUE(eventually([&] { return window_->buttonPresses() == before + 1; }))
      << "the click on the stamp reached the window below";
}

// The local user's drag while a tool is selected draws and reaches no window; Escape comes to
// the engine; without a tool the pointer is the desktop's again.
TEST_F(ZTAnnotationX11Test, ALocalDragWithAToolDrawsAndIsKeptFromTheWindows) {
  std::vector<bool> escapes;
  std::mutex escapesLock;
  engine_->setEscapeHandler([&](bool release) {
    std::lock_guard hold(escapesLock);
    escapes.push_back(release);
  });
  engine_->initLocalAnnotator(1, 0x00FF00, u"Me", 0);
  engine_->setCaptureRect({});
  ASSERT_FALSE(engine_->setLocalAnnotationTool(ztannotation::ePen).isError());
  auto injector = pal::desktop::openX11InputInjector(server_->display().c_str());
  ASSERT_TRUE(injector);
  const int32_t before = window_->buttonPresses();
  injector->moveTo(50, 150);
  injector->sendButton(1, true);
  injector->moveTo(120, 150);
  injector->moveTo(200, 150);
  injector->sendButton(1, false);
  injector->flush();
  EXPECT_TRUE(eventually([&] { return pixel(160, 150) == 0x00FF00u; })) << "the stroke in the local colour";
  ASSERT_TRUE(pal::desktop::injectX11Key(server_->display().c_str(), 0x1B));
  EXPECT_TRUE(eventually([&] {
    std::lock_guard hold(escapesLock);
    return escapes == std::vector<bool>{false, true};
  })) << "Escape's press and release";
  EXPECT_EQ(window_->buttonPresses(), before) << "the grabbed pointer's press reached no window";
  ASSERT_FALSE(engine_->setLocalAnnotationTool(ztannotation::eNone).isError());
  injector->sendButton(1, true);
  injector->sendButton(1, false);
  injector->flush();
  EXPECT_TRUE(eventually([&] { return window_->buttonPresses() == before + 1; })) << "no tool: the desktop's pointer";
}

// An 8-bit (palette) screen: the remote highlighter's stroke stamps the bundle's dotted bitmap,
// yellow on the squares whose x + y is odd and the window's white left on the others.
TEST(ZTAnnotationEightBitX11Test, TheHighlighterStampsItsDotsOnAPaletteScreen) {
  if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  capturetest::XvfbServer server("320x240x8");
  ASSERT_FALSE(server.display().empty());
  auto window = pal::desktop::X11TestWindow::open(server.display().c_str(), {0, 0, kWidth, kHeight});
  ASSERT_TRUE(window);
  auto display = pal::desktop::openX11Display(server.display().c_str());
  ASSERT_TRUE(display);
  auto screen = pal::openX11ScreenOverlay(server.display(), nullptr);
  ASSERT_TRUE(screen) << "the overlay opens on a palette screen";
  ASSERT_EQ(screen->bitsPerPixel(), 8);
  auto rgb = [&](int32_t x, int32_t y) {
    const pal::desktop::PixelFormat format = display->format();
    uint8_t index = 0;
    EXPECT_TRUE(display->capture({x, y, x + 1, y + 1}, &index, 1));
    return format.hasPalette ? format.palette[index] : 0u;
  };
  ASSERT_EQ(rgb(100, 50), 0xFFFFFFu) << "the white test window";
  ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(TVQ_APP_STRINGS).c_str()).isError());
  {
    auto engine = std::make_shared<ZTAnnotationEngine>(screen);
    ASSERT_FALSE(engine->init(CHostPlugin::Settings{}.annotation).isError());
    ASSERT_FALSE(engine->addRemoteAnnotator(5, 0x0000FF, u"Expert").isError());
    for (const ZTInputEvent& e : {event(ZTInputEvent::eAnnotation, 0, 0, 16, 2),
                                  event(ZTInputEvent::eMouse, 40, 50, 0, 0),
                                  event(ZTInputEvent::eMouse, 200, 50, 0, 0),
                                  event(ZTInputEvent::eAnnotation, 0, 0, 17, 0)})
      EXPECT_FALSE(engine->handleInputEvent(e).isError());
  }
  ZTResourceLibrary::unloadForTesting();
  for (int32_t x = 96; x < 104; ++x)
    for (int32_t y = 46; y < 54; ++y)
      EXPECT_EQ(rgb(x, y), (x + y) % 2 ? 0xF7FD00u : 0xFFFFFFu) << x << "," << y;
  EXPECT_EQ(rgb(101, 70), 0xFFFFFFu) << "below the stroke";
}

}  // namespace

namespace {

std::vector<uint8_t> message(uint8_t kind, std::vector<uint8_t> fields) {
  std::vector<uint8_t> bytes{kind};
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(5000ull >> shift));
  bytes.insert(bytes.end(), fields.begin(), fields.end());
  return bytes;
}

std::vector<uint8_t> markedMouse(int16_t x, int16_t y) {
  return message(3, {static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), static_cast<uint8_t>(y >> 8),
                     static_cast<uint8_t>(y), ZTInputEvent::kMouseLButton | ZTInputEvent::kMouseAnnotation, 0, 0});
}

// The host draws on its own screen: an annotator's stroke read from its input stream shows on
// the display's pixels, offset onto the capture rectangle.
TEST(ZTAnnotationHostX11Test, AnAnnotatorsStrokeFromItsStreamIsOnTheHostsScreen) {
  if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  capturetest::XvfbServer server("320x240x24");
  ASSERT_FALSE(server.display().empty());
  auto window = pal::desktop::X11TestWindow::open(server.display().c_str(), {0, 0, kWidth, kHeight});
  ASSERT_TRUE(window);
  auto display = pal::desktop::openX11Display(server.display().c_str());
  ASSERT_TRUE(display);
  ZTPlatformUtils::setDisplay(display);
  channeltest::FakeNet net;
  auto session = std::make_shared<capturehost::StoreSession>(net);
  CHostPlugin::Settings settings;
  settings.registryPath = u"Software/tvq-tests/host-annotation";
  settings.drawAnnotations = true;
  settings.annotationDisplay = server.display();
  {
    CHostPlugin host(settings, std::shared_ptr<pal::desktop::InputInjector>(
                                   pal::desktop::openX11InputInjector(server.display().c_str())),
                     std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")));
    ASSERT_EQ(host.setCaptureRect(20, 10, 300, 230).getCode(), ZTError::eNoError);
    ASSERT_EQ(host.setSession(session, 7).getCode(), ZTError::eNoError);
    ASSERT_EQ(host.startScreenCapture().getCode(), ZTError::eNoError);
    ASSERT_EQ(host.addAnnotator(9, 0xFF0000, u"Expert").getCode(), ZTError::eNoError);
    auto send = [&](const std::vector<uint8_t>& bytes) {
      host.handleRecvInputEvent(9, ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size())));
    };
    send(message(5, {16, 1}));
    send(markedMouse(20, 100));
    send(markedMouse(200, 100));
    send(message(5, {17, 0}));
    uint32_t p = 0;
    ASSERT_TRUE(display->capture({120, 110, 121, 111}, reinterpret_cast<uint8_t*>(&p), 4));
    EXPECT_EQ(p & 0xFFFFFF, 0x0000FFu) << "blue at (100, 100) of the capture rectangle";
    EXPECT_EQ(host.eraseAnnotations(-1).getCode(), ZTError::eNoError);
    host.stopScreenCapture();
  }
  ZTPlatformUtils::setDisplay(nullptr);
}

}  // namespace
