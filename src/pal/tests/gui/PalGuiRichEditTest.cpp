#include "pal/gui/PalGuiRichEdit.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/modules/PalModules.h"

namespace pal {
namespace {

std::vector<uint64_t>* gRichCommands = nullptr;

int64_t richParentProc(WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
  if (m == win32::WM_COMMAND_ && gRichCommands) gRichCommands->push_back(wp);
  return defWindowProc(w, m, wp, lp);
}

class GuiRichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRichCommands = &commands;
    WindowClassInfo info;
    info.name = u"GuiRichEditTest.Parent";
    info.procedure = &richParentProc;
    registerClass(info);
    CreateWindowArgs args;
    args.className = info.name;
    args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
    args.x = 6700;
    args.width = 200;
    args.height = 100;
    parent = createWindowEx(args);
    args.className = u"RICHEDIT20W";
    args.text = u"ab";
    args.style = win32::WS_CHILD_ | win32::WS_VISIBLE_;
    args.x = 10;
    args.y = 10;
    args.width = 150;
    args.height = 30;
    args.parent = parent;
    args.id = 55;
    box = createWindowEx(args);
    ASSERT_NE(box, 0u) << "the system registers the class";
  }
  void TearDown() override {
    destroyWindow(parent);
    gRichCommands = nullptr;
  }
  // The box's colour near its right end, clear of the text and the frame.
  uint32_t groundShown() {
    updateWindow(box);
    std::vector<uint32_t> pixels;
    Size size;
    EXPECT_TRUE(windowPixels(parent, pixels, size));
    return pixels[static_cast<size_t>(25 * size.cx + 150)] & 0xFFFFFFu;
  }
  std::u16string text() {
    char16_t buffer[64] = {};
    getWindowText(box, buffer, 64);
    return buffer;
  }

  std::vector<uint64_t> commands;
  WindowHandle parent = 0;
  WindowHandle box = 0;
};

TEST_F(GuiRichEditTest, TheLibraryLoadsFromTheSystemFolder) {
  const ModuleHandle library = loadModule(systemDirectory() + u"\\RICHED20.dll");
  ASSERT_TRUE(library);
  EXPECT_NE(moduleProc(library, "REExtendedRegisterClass"), nullptr);
}

TEST_F(GuiRichEditTest, ChangesAreToldOnlyWithTheChangeEvent) {
  sendMessage(box, win32::WM_CHAR_, u'c', 1);
  EXPECT_EQ(text(), u"abc") << "it types as the edit box";
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(sendMessage(box, win32::EM_SETEVENTMASK_, 0, win32::ENM_CHANGE_), 0);
  EXPECT_EQ(sendMessage(box, win32::EM_GETEVENTMASK_, 0, 0), win32::ENM_CHANGE_);
  sendMessage(box, win32::WM_CHAR_, u'\b', 1);
  EXPECT_EQ(text(), u"ab");
  EXPECT_EQ(commands, std::vector<uint64_t>{(uint64_t{win32::EN_CHANGE_} << 16) | 55});
}

TEST_F(GuiRichEditTest, TheBackgroundColourIsPaintedAndTheSystemColourComesBack) {
  const Color window = getSysColor(win32::COLOR_WINDOW_);
  const uint32_t windowRgb = (redOf(window) << 16) | (greenOf(window) << 8) | blueOf(window);
  EXPECT_EQ(groundShown(), windowRgb);
  EXPECT_EQ(sendMessage(box, win32::EM_SETBKGNDCOLOR_, 0, rgb(200, 30, 40)), static_cast<int64_t>(window));
  EXPECT_EQ(groundShown(), 0xC81E28u);
  EXPECT_EQ(sendMessage(box, win32::EM_SETBKGNDCOLOR_, 1, 0), static_cast<int64_t>(rgb(200, 30, 40)));
  EXPECT_EQ(groundShown(), windowRgb);
}

}  // namespace
}  // namespace pal
