// CAction: one thing the launcher is asked to do: its kind, how it was triggered, the download
// mode, the support key and further keys, and the arguments it was built from, which it writes
// back as a command line for a process it starts.
#pragma once

#include <cstdint>
#include <map>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class CAction {
 public:
  enum Kind : int32_t {
    eNone = 0,
    eMeetNow = 1,
    eJoin = 2,
    eViewUnattended = 3,
    eGetUnattended = 4,
    eGetCompanies = 5,
    eConnectUnattended = 6,
    eInternalConnectUnattended = 7,
    eSetupUnattended = 8,
    eSetupUnattendedSilent = 9,
    eSetupUnattendedTerse = 10,
    eAuthenticateHost = 11,
    eUnattendedRequest = 14,
    eRemoveUnattended = 15,
    eGetUnattendedComputerStatus = 16,
    eHelp = 17,
    eAbout = 18,
    ePreferences = 19,
    eInstall = 20,
    eInternalCreateAndJoin = 25,
  };
  enum Trigger : int32_t { eTriggerNone = 0, eWeb = 1, eTray = 2, eShortcut = 3, eRunAtLogon = 5, eOther = 6 };
  enum Download : int32_t { eDownloadNone = 0, eAuto = 1, eManual = 2, eDownloadOther = 3 };

  CAction();
  // From a command line of quoted "/Key value" arguments.
  explicit CAction(const ZTString& commandLine);
  CAction(const CAction& other);
  CAction& operator=(const CAction& other);
  ~CAction();

  static int32_t liveCount();

  const ZTResult& parseResult() const { return parseResult_; }
  ZTResult getArgument(const ZTString& key, ZTString& value) const;
  void setArgument(const ZTString& key, const ZTString& value);
  void removeArgument(const ZTString& key);

  int32_t getAction() const { return kind_; }
  void setAction(int32_t kind);
  int32_t getTrigger() const { return trigger_; }
  void setTrigger(int32_t trigger);
  int32_t getDownload() const { return download_; }
  void setDownload(int32_t mode);
  int64_t getMeetingID() const { return meetingId_; }
  void setMeetingID(int64_t id);
  bool meetingIdGiven() const { return meetingIdGiven_; }
  int64_t getExpertKey() const { return expertKey_; }
  void setExpertKey(int64_t key);
  int64_t getMachineKey() const { return machineKey_; }
  int64_t getUnattendedSetupToken() const { return setupToken_; }
  bool isUpgrade() const { return upgrade_; }
  ZTContainer& params() { return params_; }
  const ZTContainer& params() const { return params_; }

  bool hasAction() const { return kind_ != eNone; }
  bool isUnattendedSetupKind() const;
  bool isSessionKind() const { return kind_ == eJoin || kind_ == eUnattendedRequest; }

  // Every argument with a value, in key order, each as one quoted "/Key value" that a command-line
  // split gives back unchanged (quotes and backslashes inside values escaped).
  ZTString toCommandLine() const;

 private:
  struct UnitOrder {
    bool operator()(const ZTString& a, const ZTString& b) const;
  };
  void readArguments_();
  bool gotArgument_(const char16_t* key, ZTString& value);
  static void countLive(int32_t delta);

  std::map<ZTString, ZTString, UnitOrder> arguments_;
  ZTResult parseResult_;
  int32_t kind_ = eNone;
  int32_t trigger_ = eTray;
  int32_t download_ = eDownloadNone;
  int64_t machineKey_ = -1;
  int64_t meetingId_ = -1;
  int64_t setupToken_ = -1;
  int64_t expertKey_ = -1;
  bool upgrade_ = false;
  bool meetingIdGiven_ = false;
  ZTContainer params_;
};
