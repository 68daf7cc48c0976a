// CSessionUI: the session as the session UI's windows show it: its state, the session
// information and code, the expert and the customer, the expert's capabilities. The plug-in
// writes it from its inter-process threads; the windows read it on the UI thread and hear of
// every change through the model's notification. Requests of the windows go to the plug-in's
// event sink.
//
// Session states: 0 unattended and no expert yet, 14 a request of the UI is being raised, 15
// attended and no expert yet, 17 expert connected, 20 and 21 connected; connected means
// 16 < state <= 24. While the state-23 flag is set the state reads 23.
#pragma once

#include <cstdint>
#include <memory>

#include "customerui/session/CUnattendedSetupUI.h"
#include "customerui/session/FeatureNotificationSource.h"
#include "customerui/session/IUIEventSink.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class CSessionUI : public customerui::CFeatureNotificationSource {
 public:
  explicit CSessionUI(IUIEventSink* sink);
  ~CSessionUI() override;

  void* getEventObject() override { return this; }

  // "Amid" as digits grouped with dashes: 12345 gives 123-45, 1234567 gives 123-456-7.
  static ZTString formatSessionCode(uint64_t amid);

  // Written by the plug-in; each notifies after the lock is released.
  ZTResult setSessionInfo(const ZTContainer& info);
  ZTResult setExpertJoined(const ZTContainer& expertInfo);
  ZTResult setCapabilities(const ZTContainer& capabilities);
  ZTResult setRunningAsService(bool service);
  ZTResult setStateOverride(bool on);
  // Command 20: connected. Command 21: back to 17 from 20 only (no notification otherwise).
  ZTResult command20();
  ZTResult command21();

  // Read by the windows.
  int32_t getState() const;
  ZTString getSessionCode() const;
  int64_t getAmid() const;
  ZTString getJoinUrl() const;
  ZTString getCustomerName() const;
  bool isConnected() const;
  bool isExpertJoinedState() const;
  bool isRunningAsService() const;
  bool isUnattended() const;
  ZTContainer getSessionInfo() const;
  ZTContainer getCapabilities() const;
  bool hasCapabilities() const;
  bool getNameFlag() const;

  ZTResult setCustomerName(const ZTString& name);
  // The text formatted with the model's instance number (one more than the models made before).
  ZTResult formatCustomerName(const ZTString& format);
  ZTResult appendCustomerName(const ZTString& text);

  // Forwarded to the sink; 2007 without one.
  ZTResult leave();
  ZTResult rebootCustomer(bool safeMode);
  // The state becomes 14, then the text goes to the sink.
  ZTResult raiseRequest(const ZTString& text);

  ZTResult setConnected21();
  ZTResult setExpertConnected();
  bool isState21() const;

  // 2008 when absent, leaving the output unchanged.
  ZTResult getLocalExpertEmail(ZTString& out) const;
  ZTResult getLocalParticipantId(int32_t& out) const;
  void setExpertId(int32_t id);
  int32_t getExpertId() const;
  ZTResult getExpertDisplayName(ZTString& out) const;
  ZTResult getExpertNames(ZTString& first, ZTString& last) const;
  ZTResult getExpertName(ZTString& out) const;
  ZTResult getExpertEmail(ZTString& out) const;
  ZTResult getExpertParticipantId(int32_t& out) const;

  // The unattended-setup model of this session, made with the sink on first request and kept
  // as long as this model.
  std::shared_ptr<CUnattendedSetupUI> getUnattendedSetupUI();

  ZTResult setRequest(int32_t value, const ZTString& text);
  void getRequest(int32_t& value, ZTString& text) const;

 private:
  // Lock held: the state as read (23 under the override).
  int32_t stateLocked() const;
  ZTResult notifyAt(const char16_t* file, int32_t line, const char* function);

  int32_t instance_;
  bool runningAsService_ = false;
  int32_t state_ = 0;
  bool stateOverride_ = false;
  IUIEventSink* sink_;
  std::shared_ptr<CUnattendedSetupUI> unattendedSetup_;
  ZTContainer sessionInfo_;
  bool hasSessionInfo_ = false;
  ZTString sessionCode_;
  ZTContainer expertInfo_;
  ZTContainer capabilities_;
  bool capabilitiesReceived_ = false;
  int32_t expertId_ = 0;
  ZTString customerName_;
  bool nameFlag_ = true;
  ZTString localExpertFirst_;
  ZTString localExpertLast_;
  int32_t requestValue_ = 0;
  ZTString requestText_;
};
