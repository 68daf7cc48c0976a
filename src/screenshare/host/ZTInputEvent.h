// ZTInputEvent: the input event that every input handler chain passes on, viewer and host alike.
// Fields that the event's kind does not use are 0.
#pragma once

#include <cstdint>

struct ZTInputEvent {
  enum Type : int32_t {
    eAllKeysAndButtonsUp = 0,
    eKeydown = 1,
    eKeyup = 2,
    eMouse = 3,
    eRoundTripProbe = 4,
    eAnnotation = 5,
  };
  // Key flags (kinds 0-2).
  static constexpr uint32_t kKeyShift = 0x01, kKeyCtrl = 0x02, kKeyAlt = 0x04, kKeyWin = 0x08;
  static constexpr uint32_t kKeyAction = 0x10, kKeyExtended = 0x20, kKeyToggleOn = 0x40, kKeyToggleOff = 0x80;
  // Mouse flags (kind 3).
  static constexpr uint32_t kMouseShift = 0x01, kMouseCtrl = 0x02, kMouseAlt = 0x04;
  static constexpr uint32_t kMouseLButton = 0x10, kMouseMButton = 0x20, kMouseRButton = 0x40, kMouseAnnotation = 0x80;

  int32_t _eventType = 0;
  uint32_t keyFlags = 0;
  // A virtual key with kKeyAction, else a UTF-16 character.
  uint16_t keyCode = 0;
  uint32_t mouseFlags = 0;
  int32_t x = 0;
  int32_t y = 0;
  int16_t wheelDelta = 0;
  // 0 for events captured locally; the sender for events the host received.
  int32_t participantId = 0;
  uint8_t annotationCommand = 0;
  uint8_t annotationData = 0;

  bool operator==(const ZTInputEvent&) const = default;
};
