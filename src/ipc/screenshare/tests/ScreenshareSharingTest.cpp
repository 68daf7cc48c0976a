// Screen sharing across three processes, as session control drives it: the host plug-in in one
// child capturing a private Xvfb display, the viewer plug-in in another, and this process standing
// in for session control, driving both through the Host and View bindings over two sessions it
// joined to the loopback multicast stand-in. The viewer's canvas, read through the binding, shows
// the host's pixels, before and after a change on the host's display.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/screenshare/HostIpc.h"
#include "ipc/screenshare/ViewIpc.h"
#include "pal/desktop/PalX11TestWindow.h"
#include "pal/tests/gui/PalGuiXvfb.h"
#include "screenshare/tests/channels/ChannelsPeer.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using ipctest::narrow;

// Five processes at the test's own priority carry each step here: a plug-in coming up, the first
// capture with its palette table and tiles, the viewer's decoding. On a loaded machine (the test at
// nice 19 beside busy loops on its two cores) one step alone can outlast one window of
// tvqtest::eventually, though nothing is lost; the wait grows to a few windows and stays bounded.
constexpr int kLoadedWindows = 4;

bool eventuallyUnderLoad(const std::function<bool()>& done) {
  for (int window = 0; window < kLoadedWindows; ++window) {
    if (tvqtest::eventually(done)) return true;
  }
  return false;
}

struct Process {
  int32_t pid = -1;
  ~Process() {
    if (pid > 0) {
      tvqtest::killProcess(pid);
      tvqtest::reapChild(pid);
    }
  }
};

// A child serving one plug-in: its services manager, and stdin closed to end it.
struct ServedPlugin {
  tvqtest::Child child;
  std::shared_ptr<IServicesManager> services;
  int end() {
    services.reset();
    if (child.stdinWrite >= 0) std::fclose(fdopen(child.stdinWrite, "w"));
    child.stdinWrite = -1;
    const int code = child.pid > 0 ? tvqtest::reapChild(child.pid) : 0;
    child.pid = -1;
    return code;
  }
};

void serve(const char* role, const std::string& display, ServedPlugin& out) {
  pal::GUID clsid{};
  ASSERT_EQ(pal::createGuid(clsid), 0u);
  out.child = tvqtest::spawnProgram(TVQ_IPC_SCREENSHARE_SHARING_CHILD,
                                    {"serve", narrow(pal::stringFromClsid(clsid).c_str()), role, display}, {}, true);
  ASSERT_GT(out.child.pid, 0);
  void* object = nullptr;
  pal::HRESULT h = pal::hr::S_OK_;
  ASSERT_TRUE(eventuallyUnderLoad([&] {
    h = pal::coGetClassObject(clsid, IServicesManagerIpcAdapter::kIid, &object);
    return h != pal::hr::REGDB_E_CLASSNOTREG_;
  })) << role << " never served";
  ASSERT_EQ(h, pal::hr::S_OK_);
  std::shared_ptr<IRemotable> made;
  const ZTResult r =
      RpcFactory::createClientObject(ServicesManagerIpc::kInterfaceId, made, static_cast<pal::IUnknown*>(object));
  static_cast<pal::IUnknown*>(object)->Release();
  ASSERT_FALSE(r.isError()) << narrow(r.getMessage());
  out.services = std::dynamic_pointer_cast<IServicesManager>(made);
  ASSERT_TRUE(out.services);
}

template <class I>
std::shared_ptr<I> served(ServedPlugin& plugin, const pal::GUID& id) {
  std::shared_ptr<IRemotable> found;
  const ZTResult r = plugin.services->queryService(id, found);
  EXPECT_FALSE(r.isError()) << narrow(r.getMessage());
  return std::dynamic_pointer_cast<I>(found);
}

// The colour of the canvas at (x, y), 0xRRGGBB, through the palette of an 8-bit canvas; -1 when
// there is no such pixel.
int64_t pixelAt(const std::shared_ptr<ZTImage>& image, int32_t x, int32_t y) {
  if (!image || x >= image->getWidth() || y >= image->getHeight()) return -1;
  const uint8_t* line = image->getScanLine(y);
  if (image->getBitsPerPixel() == 8 && image->getColorInfo()) return image->getColorInfo()->colorTable[line[x]] & 0xFFFFFF;
  if (image->getBitsPerPixel() != 32) return -1;
  const uint8_t* p = line + 4 * x;
  return (int64_t{p[2]} << 16) | (int64_t{p[1]} << 8) | p[0];
}

class ScreenSharingAcrossProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    nameA_ = pal::x11test::startXvfb("/usr/bin/Xvfb", a_.pid, "320x240x24");
    nameB_ = pal::x11test::startXvfb("/usr/bin/Xvfb", b_.pid, "320x240x24");
    ASSERT_FALSE(nameA_.empty() || nameB_.empty()) << "no Xvfb came up";
    const std::string ready = folder_.file("server-ready");
    mcast_.pid = tvqtest::spawnProgram(TVQ_IPC_SCREENSHARE_MCAST_STANDIN,
                                       {"--port", "0", "--server-id", std::to_string(channelpeer::kServerId),
                                        "--session", std::to_string(channelpeer::kSession), "--ready-file", ready})
                     .pid;
    ASSERT_TRUE(mcast_.pid > 0 && channelpeer::awaitValue(ready, port_)) << "the multicast stand-in did not start";
    ipctest::ensureRegistries();
    ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
    ASSERT_EQ(pal::startObjectCalls(), pal::hr::S_OK_);
    started_ = true;
  }
  void TearDown() override {
    if (host_) host_->stopScreenCapture();
    if (view_) view_->stopScreenPlayback();
    host_.reset();
    view_.reset();
    EXPECT_EQ(hostPlugin_.end(), 0);
    EXPECT_EQ(viewPlugin_.end(), 0);
    window_.reset();
    for (const auto& session : {hostSession_, viewSession_}) {
      if (session) session->leave();
    }
    if (started_) {
      pal::stopObjectCalls();
      pal::coUninitialize();
    }
  }

  Process a_, b_, mcast_;
  std::string nameA_, nameB_;
  int64_t port_ = 0;
  tvqtest::TempFolder folder_{"tvq-sharing-ipc"};
  tvqtest::SysRoot root_;
  bool started_ = false;
  ServedPlugin hostPlugin_, viewPlugin_;
  std::shared_ptr<IHost> host_;
  std::shared_ptr<IView> view_;
  std::shared_ptr<comm::mcapi::IMSession> hostSession_, viewSession_;
  std::unique_ptr<pal::desktop::X11TestWindow> window_;
};

TEST_F(ScreenSharingAcrossProcessesTest, TheViewersCanvasShowsTheHostsDisplayAndItsChange) {
  // Pure colours: the host quantizes to a fixed palette of 256 in compression mode 0.
  constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000;
  window_ = pal::desktop::X11TestWindow::open(nameA_.c_str(), {20, 30, 260, 150});
  ASSERT_TRUE(window_);
  const std::vector<uint32_t> blue(40 * 20, kBlue), red(40 * 20, kRed);
  ASSERT_TRUE(window_->putImage({10, 10, 50, 30}, blue.data()));

  int32_t hostId = 0, viewId = 0;
  ZTResult joined = channelpeer::join(static_cast<uint16_t>(port_), hostSession_, hostId);
  ASSERT_FALSE(joined.isError()) << channelpeer::describe(joined);
  joined = channelpeer::join(static_cast<uint16_t>(port_), viewSession_, viewId);
  ASSERT_FALSE(joined.isError()) << channelpeer::describe(joined);

  ASSERT_NO_FATAL_FAILURE(serve("host", nameA_, hostPlugin_));
  ASSERT_NO_FATAL_FAILURE(serve("view", nameB_, viewPlugin_));
  host_ = served<IHost>(hostPlugin_, HostIpc::kInterfaceId);
  view_ = served<IView>(viewPlugin_, ViewIpc::kInterfaceId);
  ASSERT_TRUE(host_ && host_->isProxy() && view_ && view_->isProxy());
  EXPECT_NE(host_->getProcessId(), view_->getProcessId());

  ASSERT_EQ(view_->setSession(viewSession_, viewId).getCode(), ZTError::eNoError);
  ASSERT_EQ(view_->startScreenPlayback(hostId).getCode(), ZTError::eNoError);
  ASSERT_EQ(host_->setSession(hostSession_, hostId).getCode(), ZTError::eNoError);
  ASSERT_EQ(host_->setCompressionMode(0).getCode(), ZTError::eNoError);
  ASSERT_EQ(host_->startScreenCapture().getCode(), ZTError::eNoError);

  // Window (20, 30) on A: the block's middle is at (20 + 30, 30 + 20).
  std::shared_ptr<ZTImage> canvas;
  auto shown = [&](uint32_t colour, int32_t x = 50, int32_t y = 50) {
    return eventuallyUnderLoad([&] {
      canvas.reset();
      return !view_->getScreenCanvasImage(canvas).isError() && pixelAt(canvas, x, y) == colour;
    });
  };
  ASSERT_TRUE(shown(kBlue)) << "the viewer never showed the host's screen; pixel " << pixelAt(canvas, 50, 50);
  EXPECT_EQ(canvas->getWidth(), 320);
  EXPECT_EQ(canvas->getHeight(), 240);
  // The tiles of the first picture land one by one: the block's may come before its neighbour's.
  EXPECT_TRUE(shown(0xFFFFFF, 120, 130)) << "the window's white beside the block; pixel " << pixelAt(canvas, 120, 130);
  ASSERT_TRUE(window_->putImage({10, 10, 50, 30}, red.data()));
  EXPECT_TRUE(shown(kRed)) << "the viewer never showed the change; pixel " << pixelAt(canvas, 50, 50);
}

}  // namespace
