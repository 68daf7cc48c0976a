// Every dialog template of the toolkit and of the installer, shown in a dialog frame by the
// frame factory: each control lies inside the dialog's client area and below its caption bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pal/gui/PalGuiProgress.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/dialog/DialogFrame.h"
#include "uilib/tests/UilibDialogTemplates.h"
#include "uilib/tests/dialog/DialogTestSupport.h"

namespace {

// The name serves only the failure trace; the text is what goes into the resource folder.
struct NamedTemplate {
  std::string name;
  std::string text;
};

std::vector<NamedTemplate> allTemplates() {
  std::vector<NamedTemplate> all = {
      {"message", uilibtest::dialogTemplate("0x90C80000", true)},
      {"sizable message", uilibtest::dialogTemplate("0x90CF0000", true)},
      {"wait", uilibtest::kWaitDialogTemplate},
      {"zoom", uilibtest::kZoomDialogTemplate},
      {"edit", uilibtest::kEditDialogTemplate},
      {"edit tip", uilibtest::kEditTipTemplate},
      {"html message", uilibtest::htmlDialogTemplate()},
  };
  // Each entry of the folder is taken as a template, so a dialog added to the installer is tested
  // without a change here.
  for (const auto& entry : std::filesystem::directory_iterator(TVQ_APP_DIALOGS_DIR)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all.push_back({"installer " + entry.path().filename().string(), text.str()});
  }
  return all;
}

class DialogLayoutTest : public uilibtest::DialogTest {};

TEST_F(DialogLayoutTest, EveryControlLiesInsideItsDialogAndBelowTheCaption) {
  useFrames();
  // Has to come before the first dialog is created, since a template with a progress bar needs
  // that window class.
  pal::initCommonControlsEx(pal::win32::ICC_PROGRESS_CLASS_);  // as the installer does
  const std::vector<NamedTemplate> templates = allTemplates();
  // Seven templates are built in above, so at least three must come from the installer's folder;
  // an empty folder fails here instead of passing unnoticed.
  ASSERT_GE(templates.size(), 10u);
  for (const NamedTemplate& t : templates) {
    SCOPED_TRACE(t.name);
    // Each pass overwrites the one file that id 9100 names, so the test relies on the template
    // being read again for each new dialog.
    folder.writeText("ui.dialogs/9100.dialog", t.text);  // as shipped: most name no window class
    uilibtest::ProbeDialog dialog(9100);
    const pal::WindowHandle window = dialog.createModeless(0, 0);
    ASSERT_NE(window, 0u);
    // Proves that the factory made a frame, and gives access to the caption bar measured below.
    auto* frame = dynamic_cast<uilib::DialogFrame*>(dialog.getDialogWindow().get());
    ASSERT_NE(frame, nullptr);
    pal::Rect client, bar;
    pal::getClientRect(window, client);
    pal::Point origin{0, 0};
    // Window rectangles are in screen coordinates, the client rectangle is not. With the client
    // area's corner at screen (43, 66), a control whose left edge is at 53 lies at 10 inside the
    // dialog. The comparison with the caption bar needs no such step, as both sides are screen
    // values.
    pal::clientToScreen(window, origin);
    pal::getWindowRect(frame->captionBar().getHwnd(), bar);
    int controls = 0;
    for (pal::WindowHandle child : pal::childWindows(window)) {
      // The caption bar is itself a child window and cannot lie below its own bottom edge.
      if (child == frame->captionBar().getHwnd()) continue;
      ++controls;
      pal::Rect r;
      pal::getWindowRect(child, r);
      const int32_t id = static_cast<int32_t>(pal::getWindowLongPtr(child, pal::win32::GWLP_ID_));
      EXPECT_GE(r.left - origin.x, client.left) << "control " << id;
      EXPECT_GE(r.top, bar.bottom) << "control " << id << " under the caption bar";
      EXPECT_LE(r.right - origin.x, client.right) << "control " << id;
      EXPECT_LE(r.bottom - origin.y, client.bottom) << "control " << id;
    }
    // Without a control the loop would have checked nothing.
    EXPECT_GT(controls, 0);
  }
}

}  // namespace
