// The session window's golden scenes, shown the same way on the headless display and on X11:
// compact while connecting, compact once connected, unattended with its link, the chat with three lines, the typing line
// and the banner, the approve question and the diagnostics consent. `look` is given the windows
// of each scene, bottom first, while they are up. No GoogleTest: the X11 child uses it too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "customerui/session/tests/MainWindowStage.h"
#include "pal/gui/PalGuiDialog.h"

namespace customerui::test {

using SceneLook = std::function<void(const std::vector<pal::WindowHandle>&)>;

struct SessionScene {
  const char* name;
  void (*show)(MainWindowStage& stage, const SceneLook& look);
};

inline void lookInFront(MainWindowStage& stage, const SceneLook& look) {
  pal::setForegroundWindow(stage.hwnd());
  MainWindowStage::pump();
  look({stage.hwnd()});
}

inline void connected(MainWindowStage& stage) {
  stage.attended();
  stage.expertJoins();
  MainWindowStage::pump();
}

inline const std::vector<SessionScene>& sessionScenes() {
  static const std::vector<SessionScene> all = {
      {"session-compact-connecting",
       [](MainWindowStage& stage, const SceneLook& look) {
         stage.attended();
         MainWindowStage::pump();
         stage.holdSpinner(4);
         lookInFront(stage, look);
       }},
      {"session-compact-connected",
       [](MainWindowStage& stage, const SceneLook& look) {
         connected(stage);
         lookInFront(stage, look);
       }},
      {"session-compact-unattended",
       [](MainWindowStage& stage, const SceneLook& look) {
         stage.attended(true);
         stage.expertJoins();
         MainWindowStage::pump();
         lookInFront(stage, look);
       }},
      {"session-full-chat",
       [](MainWindowStage& stage, const SceneLook& look) {
         connected(stage);
         pal::sendMessage(stage.hwnd(), 40985, 0, 0);
         stage.window_->onCommand(36234, 0);
         stage.chat_->refreshEvent({chatMessage(9, u"Hello Carla, I am Ann."), chatMessage(5, u"Hi, my printer is off."),
                                    chatMessage(9, u"Let us look at it together.")});
         stage.chat_->setRemoteTypingStatus(1);
         MainWindowStage::pump();
         lookInFront(stage, look);
       }},
      {"session-approve",
       [](MainWindowStage& stage, const SceneLook& look) {
         connected(stage);
         ModalAnswer yes(stage.hwnd(), pal::win32::IDYES_,
                         [&](pal::WindowHandle dialog) {
                           pal::setForegroundWindow(dialog);
                           MainWindowStage::pump();
                           look({stage.hwnd(), dialog});
                         });
         pal::sendMessage(stage.hwnd(), 40960, 0, 0);
       }},
      {"session-diagnostics-consent",
       [](MainWindowStage& stage, const SceneLook& look) {
         connected(stage);
         ModalAnswer no(stage.hwnd(), pal::win32::IDNO_,
                        [&](pal::WindowHandle dialog) {
                          pal::setForegroundWindow(dialog);
                          MainWindowStage::pump();
                          look({stage.hwnd(), dialog});
                        });
         stage.window_->askDiagnosticsConsent();
       }},
  };
  return all;
}

}  // namespace customerui::test
