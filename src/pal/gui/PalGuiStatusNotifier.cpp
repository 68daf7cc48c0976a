/*
 * Publishes one notification icon as an object on D-Bus through sd-bus and turns a panel's calls
 * on it into window messages. Opening connects to the bus, fills the state, exports the object,
 * takes a bus name and registers that name with the watcher; the bus server starts after that.
 * Property reads then arrive through static callbacks while the owner may be replacing the pixels
 * and the tip, so those two sit behind a mutex. Later updates replace that state first and then
 * signal the host, which reads the properties again.
 */
#include "pal/gui/PalGuiStatusNotifier.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiBusInternal.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/text/PalText.h"

namespace pal {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// ARGB32 in network byte order, as the protocol carries icon pixels.
struct NotifierPixmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;
};

// A null icon, an icon without a colour bitmap or a failed read gives the empty pixmap (0 by 0, no
// bytes), which appendPixmaps sends as an empty array.
NotifierPixmap notifierPixmap(IconHandle icon) {
  NotifierPixmap p;
  IconInfo info;
  if (!icon || !getIconInfo(icon, info) || !info.color) return p;
  BitmapInfo bitmap;
  if (getBitmapInfo(info.color, bitmap) && bitmap.width > 0 && bitmap.height > 0) {
    std::vector<uint32_t> pixels(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height));
    const DcHandle dc = createCompatibleDC(0);
    // By the Windows convention a negative height asks for the rows from the top down, the order
    // in which they are sent.
    const DibHeader header{bitmap.width, -bitmap.height};
    if (getDIBits(dc, info.color, 0, static_cast<uint32_t>(bitmap.height), pixels.data(), header) > 0) {
      p.width = bitmap.width;
      p.height = bitmap.height;
      // Shifting instead of copying memory puts alpha first on a host of either byte order:
      // 0x80112233 becomes 80 11 22 33.
      for (uint32_t px : pixels)
        for (int shift : {24, 16, 8, 0}) p.bytes.push_back(static_cast<uint8_t>(px >> shift));
    }
    deleteDC(dc);
  }
  // The bitmaps handed out by getIconInfo are deleted here whether or not their pixels could be
  // read.
  deleteObject(info.color);
  if (info.mask) deleteObject(info.mask);
  return p;
}

// Writes an array of no or one pixmap. After a failure the remaining steps are skipped and the
// negative sd-bus error is returned.
int appendPixmaps(sd_bus_message* reply, const NotifierPixmap& p) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  if (r >= 0 && !p.bytes.empty()) {
    r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", p.width, p.height);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', p.bytes.data(), p.bytes.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  return r >= 0 ? sd_bus_message_close_container(reply) : r;
}

// Owns the bus connection it is given. sd-bus holds this object's address as the callbacks' user
// data, so the object must not move while it is exported.
class SdBusNotifierItem final : public StatusNotifierItem {
 public:
  SdBusNotifierItem(sd_bus* bus, WindowHandle window, uint32_t id, uint32_t message)
      : bus_(bus), window_(window), id_(id), message_(message) {}
  // The server stops first, so that no callback runs on a half-destroyed item; then the object is
  // withdrawn and the connection closed. This also runs when start failed early, with slot_
  // possibly null and the server not started.
  ~SdBusNotifierItem() override {
    server_.stop();
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
  }

  // The order matters: the state is ready before a host can read it, the name is owned before the
  // watcher hears of it, and the server starts only once the blocking registration call is done
  // with the bus. On false the destructor does the clean-up.
  bool start(IconHandle icon, const char16_t* tip) {
    setState(icon, tip);
    // Process 4321 with id 7 gives org.kde.StatusNotifierItem-4321-7. A second live item with the
    // same id fails at the name request.
    service_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(id_);
    if (sd_bus_add_object_vtable(bus_, &slot_, kItemPath, kItemInterface, vtable(), this) < 0) return false;
    if (sd_bus_request_name(bus_, service_.c_str(), 0) < 0) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                     "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", &error, nullptr,
                                     "s", service_.c_str());
    sd_bus_error_free(&error);
    if (r < 0) return false;
    server_.start(bus_);
    return true;
  }

  // The signals carry no data, so the new state must be in place before they go out. setState has
  // released stateLock_ before the server's lock is taken; the two are not nested here.
  void update(IconHandle icon, const char16_t* tip) override {
    setState(icon, tip);
    std::lock_guard guard(server_.lock);
    sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewIcon", "");
    sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewToolTip", "");
    sd_bus_flush(bus_);
  }
  std::string serviceName() const override { return service_; }

 private:
  // sd-bus keeps a pointer to the table, hence the static storage. The CONST flag lets clients
  // cache a value, so it is absent from Title, IconPixmap and ToolTip, which update can change.
  static const sd_bus_vtable* vtable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", &SdBusNotifierItem::constant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", &SdBusNotifierItem::constant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", &SdBusNotifierItem::title, 0, 0),
        SD_BUS_PROPERTY("Status", "s", &SdBusNotifierItem::constant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconName", "s", &SdBusNotifierItem::constant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("ItemIsMenu", "b", &SdBusNotifierItem::itemIsMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", &SdBusNotifierItem::pixmap, 0, 0),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", &SdBusNotifierItem::toolTip, 0, 0),
        SD_BUS_METHOD("ContextMenu", "ii", "", &SdBusNotifierItem::contextMenu, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Activate", "ii", "", &SdBusNotifierItem::activate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", &SdBusNotifierItem::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Scroll", "is", "", &SdBusNotifierItem::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_VTABLE_END};
    return table;
  }

  static SdBusNotifierItem* self(void* data) { return static_cast<SdBusNotifierItem*>(data); }

  // Serves several properties by name. IconName falls through to the empty string, which leaves
  // the host with IconPixmap. service_ needs no lock, as it is set before the object is exported.
  static int constant(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    const std::string name = property;
    if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (name == "Id") return sd_bus_message_append(reply, "s", self(data)->service_.c_str());
    if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
    return sd_bus_message_append(reply, "s", "");
  }
  static int itemIsMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
  }
  static int title(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
    std::lock_guard guard(self(data)->stateLock_);
    return sd_bus_message_append(reply, "s", self(data)->tip_.c_str());
  }
  static int pixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
    std::lock_guard guard(self(data)->stateLock_);
    return appendPixmaps(reply, self(data)->pixmap_);
  }
  // The four fields are icon name, pixmaps, title and description; the tip goes out as the title
  // and the others stay empty.
  static int toolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
    SdBusNotifierItem* item = self(data);
    std::lock_guard guard(item->stateLock_);
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "");
    if (r >= 0) r = appendPixmaps(reply, NotifierPixmap{});
    if (r >= 0) r = sd_bus_message_append(reply, "ss", item->tip_.c_str(), "");
    return r >= 0 ? sd_bus_message_close_container(reply) : r;
  }
  static int tell(sd_bus_message* call, void* data, uint32_t event) {
    int32_t x = 0, y = 0;
    const int r = sd_bus_message_read(call, "ii", &x, &y);
    if (r < 0) return r;
    SdBusNotifierItem* item = self(data);
    // The casts to 16 bits keep the sign of a negative x from spilling into y: x = -5, y = 300
    // gives 0x012CFFFB.
    const uint64_t anchor =
        static_cast<uint64_t>(static_cast<uint16_t>(x)) | (static_cast<uint64_t>(static_cast<uint16_t>(y)) << 16);
    postWindowMessage(item->window_, item->message_, anchor, static_cast<int64_t>(event));
    return sd_bus_reply_method_return(call, "");
  }
  static int contextMenu(sd_bus_message* call, void* data, sd_bus_error*) {
    return tell(call, data, win32::WM_CONTEXTMENU_);
  }
  static int activate(sd_bus_message* call, void* data, sd_bus_error*) { return tell(call, data, win32::NIN_SELECT_); }
  // Answers with an empty success, so that a host sending a middle click or a scroll gets no
  // error.
  static int ignore(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

  // The pixels are converted before the lock is taken, so a property read waits only for the move
  // and the tip's conversion. A null tip becomes an empty one.
  void setState(IconHandle icon, const char16_t* tip) {
    NotifierPixmap p = notifierPixmap(icon);
    std::lock_guard guard(stateLock_);
    pixmap_ = std::move(p);
    tip_ = tip ? utf16ToUtf8(tip) : std::string();
  }

  sd_bus* bus_;
  sd_bus_slot* slot_ = nullptr;
  WindowHandle window_;
  uint32_t id_;
  uint32_t message_;
  std::string service_;
  // Guards pixmap_ and tip_; the other data fields keep their values once start has succeeded.
  std::mutex stateLock_;
  NotifierPixmap pixmap_;
  std::string tip_;
  BusServer server_;
};

}  // namespace

std::unique_ptr<StatusNotifierItem> StatusNotifierItem::open(const std::string& busAddress, WindowHandle window,
                                                             uint32_t id, uint32_t callbackMessage, IconHandle icon,
                                                             const char16_t* tip) {
  sd_bus* bus = openSessionBusAt(busAddress);
  if (bus == nullptr) return nullptr;
  // From here the item owns the bus, so a failed start closes the connection through the
  // destructor.
  auto item = std::make_unique<SdBusNotifierItem>(bus, window, id, callbackMessage);
  if (!item->start(icon, tip)) return nullptr;
  return item;
}

}  // namespace pal
