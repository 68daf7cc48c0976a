// The viewer plug-in "View" as the session UI drives it, and the events it raises. The session
// UI's process hosts the viewer beside it; a binding carries these calls where the two run
// apart. Every operation answers 2021 while the viewer is not set up.
#pragma once

#include <cstdint>
#include <memory>

#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"

class IViewListener : public IIdentifiedRemotable {
 public:
  // "DisplayBPP", "DisplaySizeX", "DisplaySizeY".
  virtual ZTResult displayChangeEvent(const ZTContainer& display) = 0;
  virtual ZTResult firstScreenReadyEvent() = 0;
  virtual ZTResult newThumbnailEvent(int32_t epoch) = 0;
  virtual ZTResult startScreenPlaybackEvent(int32_t presenter) = 0;
  virtual ZTResult stopScreenPlaybackEvent() = 0;
  virtual ZTResult pauseScreenPlaybackEvent() = 0;
  virtual ZTResult resumeScreenPlaybackEvent() = 0;
  virtual ZTResult adjacentFocusStateEvent(const ZTContainer& state) = 0;
  virtual ZTResult minimapParameterChangeEvent(const ZTContainer& parameters) = 0;
};

class IView : public IIdentifiedRemotable {
 public:
  // 0, 1 or 2.
  virtual ZTResult setScaleMode(int32_t mode) = 0;
  virtual ZTResult setScale(double scale) = 0;
  virtual ZTResult getScale(double& scale) = 0;
  virtual ZTResult setThumbnailsEnabled(bool enabled) = 0;
  virtual ZTResult setThumbnailHeight(int32_t height) = 0;
  virtual ZTResult setThumbnailMinUpdateInterval(int32_t milliseconds) = 0;
  virtual ZTResult startScreenPlayback(int32_t presenter) = 0;
  virtual ZTResult stopScreenPlayback() = 0;
  virtual ZTResult startSendingInput() = 0;
  virtual ZTResult stopSendingInput() = 0;
  virtual ZTResult useFocusRect(int32_t monitor, bool first, bool second, bool third) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IViewListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IViewListener>& listener) = 0;
};

// {5B0C61E2-9D7A-4F3B-A1C6-2E8F04D7B913}: the id under which the viewer plug-in answers IView.
inline constexpr pal::GUID kViewInterfaceId = {0x5B0C61E2, 0x9D7A, 0x4F3B, {0xA1, 0xC6, 0x2E, 0x8F, 0x04, 0xD7, 0xB9, 0x13}};
