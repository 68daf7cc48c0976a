// CHost: the host plug-in as IHost, the form in which session control drives it, in this process
// or through the binding. It forwards each operation to the CHostPlugin it shares, turning the
// interface's forms into the plug-in's: a rectangle into its four coordinates, a cloak list into
// the list the cloaking device keeps, the logon texts into the plug-in's order (domain first).
#pragma once

#include <memory>

#include "screenshare/host/CHostPlugin.h"
#include "screenshare/host/IHost.h"
#include "sessioncontrol/plugin/IActivitySubjectEx.h"

class CHost final : public CRemotableObject<IHost> {
 public:
  explicit CHost(std::shared_ptr<CHostPlugin> host) : host_(std::move(host)) {}

  ZTResult setChannelOffset(int32_t offset, int32_t participantId) override;
  ZTResult setCaptureRect(ZTRect rect) override;
  ZTResult getCaptureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override;
  ZTResult getCompressionMode(int32_t& mode) override;
  ZTResult getCaptureLocalCursor(bool& on) override;
  ZTResult getCaptureTransparency(bool& on) override;
  ZTResult setCacheTiles(bool on) override;
  ZTResult getCacheTiles(bool& on) override;
  ZTResult setBlockRemoteKeyInput(bool on) override;
  ZTResult addCloakInfo(const ZTCloakList& records, int32_t& cloakId) override;
  ZTResult updateCloakInfo(int32_t cloakId, const ZTCloakList& records) override;
  ZTResult removeCloakInfo(int32_t cloakId) override;
  ZTResult enableCloak(int32_t cloakId) override;
  ZTResult disableCloak(int32_t cloakId) override;
  ZTResult moveCloak(int32_t cloakId, int32_t dx, int32_t dy) override;
  ZTResult setLocalAnnotationTool(int32_t tool) override;
  ZTResult eraseAnnotations(int32_t participantId) override;
  ZTResult restoreAnnotations() override;
  ZTResult initLocalAnnotator(int32_t participantId, int32_t colour, const ZTString& name, int32_t window) override;
  ZTResult alwaysAskBeforeSendingScreenUpdates(bool on) override;
  ZTResult sendReplyToRequestToTestScreenRectForIntruder(int32_t value, bool intruder) override;
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) override;
  ZTResult startScreenCapture() override;
  ZTResult stopScreenCapture() override;
  ZTResult pauseScreenCapture() override;
  ZTResult resumeScreenCapture() override;
  ZTResult setCompressionMode(int32_t mode) override;
  ZTResult setCaptureLocalCursor(bool on) override;
  ZTResult setCaptureTransparency(bool on) override;
  ZTResult sendCtrlAltDel() override;
  ZTResult addInputter(int32_t participantId) override;
  ZTResult removeInputter(int32_t participantId) override;
  ZTResult addAnnotator(int32_t participantId, int32_t colour, const ZTString& name) override;
  ZTResult removeAnnotator(int32_t participantId) override;
  ZTResult setUseThumbnailCache(bool on) override;
  ZTResult setThumbnailMaxSize(int32_t size) override;
  ZTResult setThumbnailSize(const ZTSize& size, uint32_t colour) override;
  ZTResult setThumbnailMinUpdateInterval(int32_t ms) override;
  ZTResult getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) override;
  // The host draws no thumbnails into windows: unexpected (2020).
  ZTResult drawThumbnail(int32_t window, int32_t epoch, ZTRect rect) override;
  ZTResult purgeThumbnails(int32_t epoch) override;
  ZTResult getMostRecentThumbnailEpochID(int32_t& epoch) override;
  ZTResult setInactivityTimeout(int32_t seconds) override;
  ZTResult getInactivityTimeout(int32_t& seconds) override;
  ZTResult logonUser(const ZTString& user, const ZTString& domain, const ZTString& password) override;
  ZTResult registerListener(const std::shared_ptr<IHostListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IHostListener>& listener) override;
  ZTResult setMouseDistanceThreshold(int32_t pixels) override;

  CHostPlugin& plugin() { return *host_; }

 private:
  std::shared_ptr<CHostPlugin> host_;
};

// The host plug-in as an activity subject of session control's inactivity monitor: whole seconds
// since remote input was last played.
class CHostActivity final : public CRemotableObject<IActivitySubjectEx> {
 public:
  explicit CHostActivity(std::shared_ptr<CHostPlugin> host) : host_(std::move(host)) {}
  ZTResult getTimeSinceActivity(int32_t& seconds) override { return host_->getTimeSinceActivity(seconds); }

 private:
  std::shared_ptr<CHostPlugin> host_;
};
