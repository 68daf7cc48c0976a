// What session control uses of the feature plug-ins it starts (Host, View, Chat, FILETRANSFER,
// DIAGNOSTICS): only the operations it calls, declared here because those plug-ins and their
// bindings are built after session control. The process that hosts session control installs an
// IFeaturePlugins that finds each plug-in by its registered name and session index and wraps its
// interface; tests install fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "session/mcapi/IMSession.h"

using SessionPtr = std::shared_ptr<comm::mcapi::IMSession>;

// The side of session control that hears the Host plug-in.
class IHostPortListener {
 public:
  virtual ~IHostPortListener() = default;
  // The credential provider's status on the logon screen.
  virtual ZTResult credentialProviderStatusEvent(int32_t status) = 0;
};

class IHostPort {
 public:
  virtual ~IHostPort() = default;
  virtual ZTResult setChannelOffset(int32_t offset, int32_t sender) = 0;
  virtual ZTResult setLocalAnnotationTool(int32_t tool) = 0;
  virtual ZTResult eraseAnnotations(int32_t participant) = 0;
  virtual ZTResult setSession(const SessionPtr& session, int32_t localParticipant) = 0;
  virtual ZTResult startScreenCapture() = 0;
  virtual ZTResult stopScreenCapture() = 0;
  virtual ZTResult pauseScreenCapture() = 0;
  virtual ZTResult resumeScreenCapture() = 0;
  virtual ZTResult setCompressionMode(int32_t mode) = 0;
  virtual ZTResult setCaptureLocalCursor(bool flag) = 0;
  virtual ZTResult setCaptureTransparency(bool flag) = 0;
  virtual ZTResult addInputter(int32_t participant) = 0;
  virtual ZTResult removeInputter(int32_t participant) = 0;
  virtual ZTResult addAnnotator(int32_t participant, int32_t colour, const ZTString& text) = 0;
  virtual ZTResult removeAnnotator(int32_t participant) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IHostPortListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IHostPortListener>& listener) = 0;
  virtual ZTResult setMouseDistanceThreshold(int32_t pixels) = 0;
  virtual ZTResult sendCtrlAltDel() = 0;
  virtual ZTResult logonUser(const ZTString& user, const ZTString& domain, const ZTString& password) = 0;
};

class IViewPort {
 public:
  virtual ~IViewPort() = default;
  virtual ZTResult setChannelOffset(int32_t offset) = 0;
  virtual ZTResult setLocalAnnotationMode(int32_t mode) = 0;
  virtual ZTResult setSession(const SessionPtr& session, int32_t localParticipant) = 0;
  virtual ZTResult stopScreenPlayback() = 0;
  virtual ZTResult pauseScreenPlayback() = 0;
  virtual ZTResult resumeScreenPlayback() = 0;
  virtual ZTResult stopSendingInput() = 0;
  virtual ZTResult pauseSendingInput() = 0;
  virtual ZTResult resumeSendingInput() = 0;
  virtual ZTResult setCanAnnotate(bool flag) = 0;
  virtual ZTResult setUseFocusRect(bool use, bool show) = 0;
};

class IChatPort {
 public:
  virtual ~IChatPort() = default;
  virtual ZTResult initialize(const SessionPtr& session) = 0;
  virtual ZTResult openChannel(int32_t channelNumber, const std::set<int32_t>& readers,
                               const std::set<int32_t>& writers, int32_t size) = 0;
  virtual ZTResult closeChannel(int32_t channelNumber) = 0;
  virtual ZTResult isOpen(int32_t channelNumber, bool& open) = 0;
};

class IFileTransferPort {
 public:
  virtual ~IFileTransferPort() = default;
  virtual ZTResult initialize(const SessionPtr& session) = 0;
  virtual ZTResult connectTo(int32_t participant) = 0;
  virtual ZTResult participantLeft(int32_t participant) = 0;
};

class IDiagnosticsPort {
 public:
  virtual ~IDiagnosticsPort() = default;
  virtual ZTResult initialize(const SessionPtr& session) = 0;
  virtual ZTResult connect(int32_t participant, int64_t sessionId, int32_t parameter) = 0;
};

// Starts (on the first request) and finds the plug-in of a session index: 1 or more asks for the
// indexed instance, anything else for the instance without index. Each failure with its location.
class IFeaturePlugins {
 public:
  virtual ~IFeaturePlugins() = default;
  virtual ZTResult getHost(int32_t sessionIndex, std::shared_ptr<IHostPort>& out) = 0;
  virtual ZTResult getView(int32_t sessionIndex, std::shared_ptr<IViewPort>& out) = 0;
  virtual ZTResult getChat(int32_t sessionIndex, std::shared_ptr<IChatPort>& out) = 0;
  virtual ZTResult getFileTransfer(int32_t sessionIndex, std::shared_ptr<IFileTransferPort>& out) = 0;
  virtual ZTResult getDiagnostics(int32_t sessionIndex, std::shared_ptr<IDiagnosticsPort>& out) = 0;
};
