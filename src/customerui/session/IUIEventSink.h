// IUIEventSink: what the feature UI models of the session UI ask of the session UI plug-in. The
// plug-in turns each request into an event of its listeners; the requests it does not serve
// answer 2018 (ZTError::eNotImplemented).
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IUIEventSink {
 public:
  virtual ~IUIEventSink() = default;
  // The customer leaves the session.
  virtual ZTResult leaveEvent() = 0;
  virtual ZTResult rebootCustomer(bool safeMode) = 0;
  // A request of the UI with its text.
  virtual ZTResult raiseRequest(const ZTString& text) = 0;
  // The two view-menu actions of the viewer (0: the first, 1: the second).
  virtual ZTResult viewMenuAction(int32_t which) = 0;
  virtual ZTResult stopScreenSharingEvent() = 0;
  virtual ZTResult pauseScreenSharingEvent() = 0;
  virtual ZTResult resumeScreenSharingEvent() = 0;
  virtual ZTResult startAnnotatingEvent(int32_t tool) = 0;
  virtual ZTResult stopAnnotatingEvent() = 0;
  virtual ZTResult clearAnnotationsEvent() = 0;
  virtual ZTResult requestChatEvent() = 0;
  virtual ZTResult typeStatusChangedEvent(int32_t status) = 0;
  // The customer wants to transfer files with the expert.
  virtual ZTResult requestFileTransferEvent() = 0;
  // The answers of the unattended-support set-up during a session: the login, the nickname, the
  // access code, the company (each with the model's payload), its end and its cancel (the reason).
  virtual ZTResult unattendedLoginEvent(const ZTContainer& login) = 0;
  virtual ZTResult unattendedNicknameEvent(const ZTContainer& setup) = 0;
  virtual ZTResult unattendedAccessCodeEvent(const ZTContainer& setup) = 0;
  virtual ZTResult unattendedCompanyEvent(const ZTContainer& setup) = 0;
  virtual ZTResult unattendedFinishEvent() = 0;
  virtual ZTResult unattendedCancelEvent(int32_t reason) = 0;
};
