// The StatusNotifierItem against a real bus: a private dbus-daemon, a stand-in watcher that takes
// the item's registration, and host calls that come back to the owner window.
#include "pal/gui/PalGuiStatusNotifier.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/process/PalArgvChild.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqTempFolder.h"

namespace pal {
namespace {

constexpr uint32_t kNotifierMessage = 0x8458;

struct NotifierGot {
  uint64_t wParam = 0;
  int64_t lParam = 0;
  int count = 0;
};
NotifierGot gNotifierGot;

int64_t notifierOwnerProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == kNotifierMessage) {
    gNotifierGot = {wParam, lParam, gNotifierGot.count + 1};
    return 0;
  }
  return defWindowProc(window, message, wParam, lParam);
}

// org.kde.StatusNotifierWatcher as a panel runs it, served on a thread of its own.
class StandInWatcher {
 public:
  explicit StandInWatcher(const std::string& address) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    ok_ = sd_bus_start(bus_) >= 0 &&
          sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", table(),
                                   this) >= 0 &&
          sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0) >= 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        sd_bus_wait(bus_, 20000);
      }
    });
  }
  ~StandInWatcher() {
    stop_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return ok_; }
  std::string registered() {
    std::lock_guard guard(lock_);
    return registered_;
  }

 private:
  static const sd_bus_vtable* table() {
    static const sd_bus_vtable t[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &StandInWatcher::onRegister, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    return t;
  }
  static int onRegister(sd_bus_message* call, void* data, sd_bus_error*) {
    const char* service = nullptr;
    if (sd_bus_message_read(call, "s", &service) < 0) return -EINVAL;
    auto* self = static_cast<StandInWatcher*>(data);
    std::lock_guard guard(self->lock_);
    self->registered_ = service;
    return sd_bus_reply_method_return(call, "");
  }

  sd_bus* bus_ = nullptr;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string registered_;
  std::thread thread_;
};

struct StatusNotifierBus : ::testing::Test {
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    const std::string socket = folder.file("bus");
    address = "unix:path=" + socket;
    // A bus of the test's own, with no services to start on demand.
    const std::string config = std::string("<busconfig><type>session</type><listen>") + address +
                               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
                               "</policy></busconfig>";
    folder.write("bus.conf", std::vector<uint8_t>(config.begin(), config.end()));
    daemon = tvqtest::spawnProgram("/usr/bin/dbus-daemon",
                                   {"--config-file=" + folder.file("bus.conf"), "--nofork", "--nopidfile"})
                 .pid;
    ASSERT_GT(daemon, 0);
    // The socket appears at bind, a moment before the daemon listens: wait for a connection.
    ASSERT_TRUE(tvqtest::eventually([&] { return busAnswers(); }));
    static const bool registered = [] {
      WindowClassInfo info;
      info.name = u"PalGuiStatusNotifierTest";
      info.procedure = &notifierOwnerProc;
      return registerClass(info);
    }();
    ASSERT_TRUE(registered);
    CreateWindowArgs args;
    args.className = u"PalGuiStatusNotifierTest";
    owner = createWindowEx(args);
    gNotifierGot = {};
  }
  void TearDown() override {
    if (owner) destroyWindow(owner);
    if (daemon > 0) {
      tvqtest::killProcess(daemon);
      tvqtest::reapChild(daemon);
    }
  }
  bool busAnswers() const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    const bool ok = sd_bus_start(bus) >= 0;
    sd_bus_flush_close_unref(bus);
    return ok;
  }
  // A host's call on the item, from a connection of its own.
  bool hostCalls(const std::string& service, const char* method) {
    sd_bus* bus = nullptr;
    sd_bus_new(&bus);
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    bool ok = sd_bus_start(bus) >= 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ok = ok && sd_bus_call_method(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                  &error, nullptr, "ii", 12, 34) >= 0;
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return ok;
  }
  std::string titleOf(const std::string& service) {
    sd_bus* bus = nullptr;
    sd_bus_new(&bus);
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    char* title = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_start(bus) >= 0)
      sd_bus_get_property_string(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title",
                                 &error, &title);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    std::string out = title ? title : "";
    free(title);
    return out;
  }
  // The first pixmap's width and height; its bytes must be four (ARGB) a pixel.
  bool pixmapOf(const std::string& service, int32_t& width, int32_t& height) {
    sd_bus* bus = nullptr;
    sd_bus_new(&bus);
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    bool ok = sd_bus_start(bus) >= 0 &&
              sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                  "IconPixmap", &error, &reply, "a(iiay)") >= 0;
    const void* bytes = nullptr;
    size_t size = 0;
    ok = ok && sd_bus_message_enter_container(reply, 'a', "(iiay)") > 0 &&
         sd_bus_message_enter_container(reply, 'r', "iiay") > 0 &&
         sd_bus_message_read(reply, "ii", &width, &height) > 0 &&
         sd_bus_message_read_array(reply, 'y', &bytes, &size) > 0 && size == static_cast<size_t>(width * height * 4);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return ok;
  }
  void pumpOwner() {
    Message m;
    while (peekMessage(m)) dispatchMessage(m);
  }

  tvqtest::TempFolder folder;
  std::string address;
  int32_t daemon = -1;
  WindowHandle owner = 0;
};

TEST_F(StatusNotifierBus, TheItemRegistersAndHostCallsReachTheOwner) {
  StandInWatcher watcher(address);
  ASSERT_TRUE(watcher.ok());
  auto item = StatusNotifierItem::open(address, owner, 5, kNotifierMessage, 0, u"Remote support");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(watcher.registered(), item->serviceName());
  EXPECT_EQ(titleOf(item->serviceName()), "Remote support");
  item->update(0, u"Connected");
  EXPECT_EQ(titleOf(item->serviceName()), "Connected");

  ASSERT_TRUE(hostCalls(item->serviceName(), "ContextMenu"));
  EXPECT_TRUE(tvqtest::eventually([&] {
    pumpOwner();
    return gNotifierGot.count == 1;
  }));
  EXPECT_EQ(gNotifierGot.lParam, win32::WM_CONTEXTMENU_);
  EXPECT_EQ(gNotifierGot.wParam, 12u | (34u << 16)) << "the anchor point";
  ASSERT_TRUE(hostCalls(item->serviceName(), "Activate"));
  EXPECT_TRUE(tvqtest::eventually([&] {
    pumpOwner();
    return gNotifierGot.count == 2;
  }));
  EXPECT_EQ(gNotifierGot.lParam, win32::NIN_SELECT_);
}

TEST_F(StatusNotifierBus, TheIconsPixelsAreOffered) {
  StandInWatcher watcher(address);
  ASSERT_TRUE(watcher.ok());
  const IconHandle icon = loadSystemIcon(win32::IDI_APPLICATION_);
  ASSERT_NE(icon, 0u);
  Size size;
  ASSERT_TRUE(getIconSize(icon, size));
  auto item = StatusNotifierItem::open(address, owner, 6, kNotifierMessage, icon, u"x");
  ASSERT_NE(item, nullptr);
  int32_t width = 0, height = 0;
  ASSERT_TRUE(pixmapOf(item->serviceName(), width, height));
  EXPECT_EQ(width, size.cx);
  EXPECT_EQ(height, size.cy);
}

TEST_F(StatusNotifierBus, WithoutAWatcherThereIsNoItem) {
  EXPECT_EQ(StatusNotifierItem::open(address, owner, 5, kNotifierMessage, 0, u"x"), nullptr);
  EXPECT_EQ(StatusNotifierItem::open("unix:path=" + folder.file("none"), owner, 5, kNotifierMessage, 0, u"x"), nullptr);
}

}  // namespace
}  // namespace pal
