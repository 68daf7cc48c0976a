// Golden images of the toolkit's dialogs: the scenes the headless test and the X11 run both show
// (each dialog as a user meets it, in a dialog frame), images of what is on the screen, and
// their comparison with a tolerance. Text is drawn in DejaVu Sans, whose antialiasing may differ
// by a little from one build of the font stack, or one display, to the next: a pixel counts as
// different only beyond a per-channel tolerance, and a few such pixels are allowed, fewer than a
// missing button makes. No GoogleTest here: the X11 child program uses it too.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalResources.h"
#include "pal/wait/PalWait.h"
#include "pal/wait/PalWaitTestHooks.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/tests/UilibDialogTemplates.h"
#include "uilib/validate/ValidationUtil.h"
#include "uilib/wait/WaitDialog.h"
#include "uilib/window/WindowHelpers.h"
#include "uilib/zoom/CustomZoomDialog.h"

namespace uilibtest::golden {

inline constexpr int kChannelTolerance = 48;  // per colour channel
// Of all pixels: a missing button of the zoom dialog changes 0.9% of them.
inline constexpr double kDifferentShare = 0.0025;

struct Image {
  std::vector<uint32_t> pixels;  // top-down 0x00RRGGBB
  pal::Size size;
};

inline int channelDistance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

inline size_t differingPixels(const Image& a, const Image& b) {
  size_t different = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    different += channelDistance(a.pixels[i], b.pixels[i]) > kChannelTolerance;
  return different;
}

inline bool alike(const Image& a, const Image& b) {
  return a.size == b.size &&
         static_cast<double>(differingPixels(a, b)) <= kDifferentShare * static_cast<double>(a.pixels.size());
}

// The screen rectangle the windows cover together.
inline pal::Rect coveredRect(const std::vector<pal::WindowHandle>& windows) {
  pal::Rect all{};
  for (size_t i = 0; i < windows.size(); ++i) {
    pal::Rect r;
    pal::getWindowRect(windows[i], r);
    all = i == 0 ? r
                 : pal::Rect{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                             std::max(all.bottom, r.bottom)};
  }
  return all;
}

// A window of another thread paints on that thread, from the paints its own queue holds: its
// pixels are read once that thread is back waiting for messages, none left to handle (a read
// while it paints sees the erased background and only part of what it draws).
inline void waitUntilItsThreadIsIdle(pal::WindowHandle window) {
  const uint32_t thread = pal::windowThreadId(window);
  if (thread == 0 || thread == pal::currentThreadId()) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pal::detail::queueWaiterForTest(thread) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The windows' own (headless) images, after everything due is painted, placed where they are on
// the screen, each later one over the earlier ones where its region (a frame's rounded corners)
// shows it; black where none is.
inline Image composed(const std::vector<pal::WindowHandle>& windows) {
  const pal::Rect area = coveredRect(windows);
  Image out;
  out.size = pal::Size{area.width(), area.height()};
  out.pixels.assign(static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()), 0);
  for (pal::WindowHandle window : windows) {
    waitUntilItsThreadIsIdle(window);
    uilib::redrawWindow(window, pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
    waitUntilItsThreadIsIdle(window);
    std::vector<uint32_t> pixels;
    pal::Size size;
    pal::Rect r;
    if (!pal::windowPixels(window, pixels, size) || !pal::getWindowRect(window, r)) continue;
    const pal::RegionHandle region = pal::createRectRgn(0, 0, 0, 0);
    const bool shaped = pal::getWindowRgn(window, region);
    for (int32_t y = 0; y < size.cy; ++y)
      for (int32_t x = 0; x < size.cx; ++x)
        if (!shaped || pal::ptInRegion(region, x, y))
          out.pixels[static_cast<size_t>(r.top - area.top + y) * static_cast<size_t>(area.width()) +
                     static_cast<size_t>(r.left - area.left + x)] = pixels[y * size.cx + x] & 0xFFFFFFu;
    pal::deleteObject(region);
  }
  return out;
}

inline bool savePng(const Image& image, const std::string& path) {
  const pal::DcHandle dc = pal::createCompatibleDC(0);
  uint32_t* bits = nullptr;
  const pal::BitmapHandle bitmap =
      pal::createDIBSection(dc, pal::DibHeader{image.size.cx, -image.size.cy}, reinterpret_cast<void**>(&bits));
  for (size_t i = 0; bits && i < image.pixels.size(); ++i) bits[i] = image.pixels[i] | 0xFF000000u;
  const bool saved = bits && pal::saveBitmapPng(bitmap, path);
  pal::deleteObject(bitmap);
  pal::deleteDC(dc);
  return saved;
}

// The golden image `name` (tests/data/golden), read by the resource module's PNG reader: copied
// in as bitmap `id` of a module beside `stringsPath`.
inline bool loadGolden(const std::string& goldenFolder, const std::string& stringsPath, const std::string& name,
                       uint32_t id, Image& out) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::path(stringsPath).parent_path() / "ui.bitmaps";
  std::filesystem::create_directories(target, error);
  target /= std::to_string(id) + ".png";
  if (!std::filesystem::copy_file(std::filesystem::path(goldenFolder) / (name + ".png"), target,
                                  std::filesystem::copy_options::overwrite_existing, error))
    return false;
  const auto module = pal::ResourceModule::load(stringsPath);
  const pal::BitmapHandle bitmap = pal::loadBitmapResource(module.get(), id, 0, 0);
  if (!bitmap) return false;
  pal::BitmapInfo info;
  pal::getBitmapInfo(bitmap, info);
  out.size = pal::Size{info.width, info.height};
  out.pixels.assign(static_cast<size_t>(info.width) * static_cast<size_t>(info.height), 0);
  const pal::DcHandle dc = pal::createCompatibleDC(0);
  pal::getDIBits(dc, bitmap, 0, static_cast<uint32_t>(info.height), out.pixels.data(),
                 pal::DibHeader{info.width, -info.height});
  pal::deleteDC(dc);
  pal::deleteObject(bitmap);
  for (uint32_t& p : out.pixels) p &= 0xFFFFFFu;
  return true;
}

// Empty when `now` looks like golden image `name` of `dataFolder` (tests/data), read through a
// module beside `stringsPath`; else what differs. With `mayUpdate` and TVQ_UPDATE_GOLDENS=<folder>, `now` is written there
// instead; TVQ_GOLDEN_ARTEFACTS=<folder> keeps it there as well.
inline std::string checkGolden(const Image& now, const std::string& name, const std::string& dataFolder,
                               const std::string& stringsPath, bool mayUpdate) {
  static uint32_t nextId = 7000;  // the module reads each bitmap id once
  const char* update = mayUpdate ? std::getenv("TVQ_UPDATE_GOLDENS") : nullptr;
  if (update) return savePng(now, std::string(update) + "/" + name + ".png") ? "" : name + ": not written";
  if (const char* artefacts = std::getenv("TVQ_GOLDEN_ARTEFACTS"))
    savePng(now, std::string(artefacts) + "/" + name + ".png");
  Image expected;
  if (!loadGolden(dataFolder + "/golden", stringsPath, name, ++nextId, expected))
    return name + ": no golden image";
  if (!(now.size == expected.size))
    return name + ": " + std::to_string(now.size.cx) + "x" + std::to_string(now.size.cy) + " against " +
           std::to_string(expected.size.cx) + "x" + std::to_string(expected.size.cy);
  if (!alike(now, expected)) return name + ": " + std::to_string(differingPixels(now, expected)) + " pixels differ";
  return "";
}

// What the scenes need of the resource library beside its strings file: the templates, and the
// warning icon of the tip (icon 900) from `dataFolder` (tests/data).
inline constexpr const char* kSceneStrings = "193=Remote Help\n38111=Pick a <b>zoom</b> between 50 and 400 percent.\n";
inline bool writeSceneResources(const std::string& stringsPath, const std::string& dataFolder) {
  const std::filesystem::path folder = std::filesystem::path(stringsPath).parent_path();
  const std::pair<const char*, std::string> templates[] = {{"9001", dialogTemplate("0x90C80000", true)},
                                                           {"9004", htmlDialogTemplate()},
                                                           {"13202", kZoomDialogTemplate},
                                                           {"13026", kWaitDialogTemplate},
                                                           {"9005", kEditDialogTemplate},
                                                           {"10004", kEditTipTemplate}};
  std::error_code error;
  std::filesystem::create_directories(folder / "ui.dialogs", error);
  std::filesystem::create_directories(folder / "ui.icons", error);
  for (const auto& [id, text] : templates) {
    std::ofstream out(folder / "ui.dialogs" / (std::string(id) + ".dialog"), std::ios::binary);
    out << text;
    if (!out) return false;
  }
  return std::filesystem::copy_file(std::filesystem::path(dataFolder) / "icons" / "warning.png",
                                    folder / "ui.icons" / "900.png", std::filesystem::copy_options::overwrite_existing,
                                    error);
}

// Shows what `look` is given, bottom window first.
using Look = std::function<void(const std::vector<pal::WindowHandle>&)>;

struct Scene {
  const char* name;  // of its golden image
  bool (*show)();    // hands its windows to the current look while they are up
};

namespace detail {

inline Look& currentLook() {
  static auto* look = new Look;
  return *look;
}

inline bool& looked() {
  static bool done = false;
  return done;
}

inline void lookAt(const std::vector<pal::WindowHandle>& windows) {
  looked() = true;
  // As the user sees them in front: an inactive frame is tinted, and what ran before may hold the
  // foreground.
  pal::setForegroundWindow(windows.back());
  pal::Message m;
  while (pal::peekMessage(m)) pal::dispatchMessage(m);
  currentLook()(windows);
}

template <typename Dialog>
bool showModeless(Dialog& dialog) {
  if (!dialog.createModeless(0, 0)) return false;
  lookAt({dialog.getHandle()});
  return true;
}

struct WaitLook : uilib::IWaitWork {
  explicit WaitLook(uilib::WaitDialog& d) : dialog(d) {}
  ZTResult run() override {
    lookAt({dialog.getHandle()});
    dialog.closeWithResult(1);
    return ZTResultCode(ZTError::eNoError);
  }
  uilib::WaitDialog& dialog;
};

// The form whose typed password the validation rejects.
class EditForm : public uilib::CDialog {
 public:
  EditForm() : CDialog(kEditDialog, true, 0) {}
  bool onInitialize() override {
    pal::setWindowText(edit(), u"abc");
    return true;
  }
  pal::WindowHandle edit() const { return uilib::findChildById(getHandle(), 100); }
};

inline pal::WindowHandle& formWindow() {
  static pal::WindowHandle form = 0;
  return form;
}

// Runs inside the tip's modal loop, once the tip is in front; gives up after 1,000 ticks.
inline void lookAtTip(pal::WindowHandle, uint32_t, uint64_t id, uint32_t) {
  static int ticks = 0;
  const pal::WindowHandle tip = pal::foregroundWindow();
  if ((!tip || tip == formWindow()) && ++ticks < 1000) return;
  ticks = 0;
  pal::killTimer(formWindow(), id);
  if (!tip || tip == formWindow()) {
    uilib::CDialog::closeAllOfThread();
    return;
  }
  lookAt({formWindow(), tip});
  pal::sendMessage(tip, pal::win32::WM_COMMAND_, pal::win32::IDOK_, 0);
}

}  // namespace detail

inline const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all = {
      {"message-plain",
       [] {
         // Its own texts, not the plain dialog's process-wide ones that other tests leave behind.
         uilib::CMessageDialogEx dialog(9001, true, 0);
         return detail::showModeless(dialog);
       }},
      {"message-html",
       [] {
         uilib::CMessageDialogEx dialog(9004, false, 0);
         dialog.setTitle(u"Session request");
         dialog.setMessage(u"The expert <b>Ann</b> asks to <i>see your screen</i>.");
         return detail::showModeless(dialog);
       }},
      {"zoom",
       [] {
         uilib::CustomZoomDialog dialog(nullptr);
         return detail::showModeless(dialog);
       }},
      {"wait",
       [] {
         uilib::WaitDialog dialog;
         auto work = std::make_shared<detail::WaitLook>(dialog);
         return dialog.run(0, work, u"Setting up", u"Please wait while the service starts...", 0).getCode() == 1;
       }},
      {"edit-tip",
       [] {
         detail::EditForm form;
         if (!form.createModeless(0, 0)) return false;
         detail::formWindow() = form.getHandle();
         pal::setTimer(form.getHandle(), 1, 10, &detail::lookAtTip);
         uilib::ValidationUtil::showEditTip(form.getHandle(), form.edit(),
                                            u"Use more than five characters, with letters and digits.",
                                            u"Password", 3);
         pal::killTimer(form.getHandle(), 1);
         return true;
       }},
  };
  return all;
}

// Shows the scene and closes it again; false when `look` was not reached.
inline bool showScene(const Scene& scene, const Look& look) {
  detail::looked() = false;
  detail::currentLook() = look;
  const bool shown = scene.show();
  detail::currentLook() = nullptr;
  return shown && detail::looked();
}

}  // namespace uilibtest::golden
