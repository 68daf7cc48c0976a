// The screen-sharing host "Host" as session control drives it (in the host process or through a
// binding), and the events it raises to the objects registered with it. The operations keep the
// order in which the binding numbers them; every value means what the host plug-in makes of it.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/cloak/ZTCloakingDevice.h"
#include "capture/image/ZTGeometry.h"
#include "capture/image/ZTImage.h"
#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "session/mcapi/IMSession.h"

// {D68324A4-79A3-C6F2-3207-939177F4D420}: the id under which the host plug-in answers IHost.
inline constexpr pal::GUID kHostInterfaceId = {0xD68324A4, 0x79A3, 0xC6F2, {0x32, 0x07, 0x93, 0x91, 0x77, 0xF4, 0xD4, 0x20}};
inline constexpr const char16_t* kHostPluginInterfaceName = u"Host";

// What the host tells session control. Every event has an empty default that answers success, so
// that an in-process listener names only the events it watches.
class IHostListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult selectControllerEvent(int32_t) { return ZTError::eNoError; }
  virtual ZTResult inactivityTimeoutEvent(int32_t) { return ZTError::eNoError; }
  virtual ZTResult desktopActivatedEvent(int32_t) { return ZTError::eNoError; }
  virtual ZTResult credentialProviderStatusEvent(int32_t) { return ZTError::eNoError; }
  virtual ZTResult annotationRightClickEvent() { return ZTError::eNoError; }
  virtual ZTResult annotationEscapePressedEvent() { return ZTError::eNoError; }
  // Answered through IHost::sendReplyToRequestToTestScreenRectForIntruder, not by the result.
  virtual ZTResult requestToTestScreenRectForIntruderEvent() { return ZTError::eNoError; }
  virtual ZTResult startScreenCaptureEvent() { return ZTError::eNoError; }
  virtual ZTResult stopScreenCaptureEvent() { return ZTError::eNoError; }
  virtual ZTResult pauseScreenCaptureEvent() { return ZTError::eNoError; }
  virtual ZTResult resumeScreenCaptureEvent() { return ZTError::eNoError; }
};

class IHost : public IIdentifiedRemotable {
 public:
  virtual ZTResult setChannelOffset(int32_t offset, int32_t participantId) = 0;
  virtual ZTResult setCaptureRect(ZTRect rect) = 0;
  virtual ZTResult getCaptureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) = 0;
  virtual ZTResult getCompressionMode(int32_t& mode) = 0;
  virtual ZTResult getCaptureLocalCursor(bool& on) = 0;
  virtual ZTResult getCaptureTransparency(bool& on) = 0;
  virtual ZTResult setCacheTiles(bool on) = 0;
  virtual ZTResult getCacheTiles(bool& on) = 0;
  virtual ZTResult setBlockRemoteKeyInput(bool on) = 0;
  // The cloak images of the records stay in the caller's process: the host gets none.
  virtual ZTResult addCloakInfo(const ZTCloakList& records, int32_t& cloakId) = 0;
  virtual ZTResult updateCloakInfo(int32_t cloakId, const ZTCloakList& records) = 0;
  virtual ZTResult removeCloakInfo(int32_t cloakId) = 0;
  virtual ZTResult enableCloak(int32_t cloakId) = 0;
  virtual ZTResult disableCloak(int32_t cloakId) = 0;
  virtual ZTResult moveCloak(int32_t cloakId, int32_t dx, int32_t dy) = 0;
  virtual ZTResult setLocalAnnotationTool(int32_t tool) = 0;
  virtual ZTResult eraseAnnotations(int32_t participantId) = 0;
  virtual ZTResult restoreAnnotations() = 0;
  virtual ZTResult initLocalAnnotator(int32_t participantId, int32_t colour, const ZTString& name, int32_t window) = 0;
  virtual ZTResult alwaysAskBeforeSendingScreenUpdates(bool on) = 0;
  virtual ZTResult sendReplyToRequestToTestScreenRectForIntruder(int32_t value, bool intruder) = 0;
  virtual ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) = 0;
  virtual ZTResult startScreenCapture() = 0;
  virtual ZTResult stopScreenCapture() = 0;
  virtual ZTResult pauseScreenCapture() = 0;
  virtual ZTResult resumeScreenCapture() = 0;
  virtual ZTResult setCompressionMode(int32_t mode) = 0;
  virtual ZTResult setCaptureLocalCursor(bool on) = 0;
  virtual ZTResult setCaptureTransparency(bool on) = 0;
  virtual ZTResult sendCtrlAltDel() = 0;
  virtual ZTResult addInputter(int32_t participantId) = 0;
  virtual ZTResult removeInputter(int32_t participantId) = 0;
  virtual ZTResult addAnnotator(int32_t participantId, int32_t colour, const ZTString& name) = 0;
  virtual ZTResult removeAnnotator(int32_t participantId) = 0;
  virtual ZTResult setUseThumbnailCache(bool on) = 0;
  virtual ZTResult setThumbnailMaxSize(int32_t size) = 0;
  virtual ZTResult setThumbnailSize(const ZTSize& size, uint32_t colour) = 0;
  virtual ZTResult setThumbnailMinUpdateInterval(int32_t ms) = 0;
  // An epoch without a thumbnail is an error: success always comes with an image.
  virtual ZTResult getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) = 0;
  // The window is the caller's, as its 32-bit handle.
  virtual ZTResult drawThumbnail(int32_t window, int32_t epoch, ZTRect rect) = 0;
  virtual ZTResult purgeThumbnails(int32_t epoch) = 0;
  virtual ZTResult getMostRecentThumbnailEpochID(int32_t& epoch) = 0;
  virtual ZTResult setInactivityTimeout(int32_t seconds) = 0;
  virtual ZTResult getInactivityTimeout(int32_t& seconds) = 0;
  virtual ZTResult logonUser(const ZTString& user, const ZTString& domain, const ZTString& password) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IHostListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IHostListener>& listener) = 0;
  virtual ZTResult setMouseDistanceThreshold(int32_t pixels) = 0;
};
