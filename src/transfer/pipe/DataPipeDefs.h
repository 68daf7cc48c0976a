// The numbers of the data pipe: frame commands, alerts, states, events and the sizes the two ends
// agree on; and the log helpers of the module.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace datapipe {

inline constexpr const char16_t* kLogCategory = u"QELCrypto";

// Frame commands.
inline constexpr uint8_t eCmdInit = 1;
inline constexpr uint8_t eCmdPush = 2;
inline constexpr uint8_t eCmdAcceptPush = 4;
inline constexpr uint8_t eDenyPush = 5;
inline constexpr uint8_t eCmdData = 6;
inline constexpr uint8_t eAlertSender = 7;
inline constexpr uint8_t eCmdAlertReceiver = 8;
inline constexpr uint8_t eCmdBatchInfo = 9;
inline constexpr uint8_t eCmdCancelBatch = 10;

// Alerts.
inline constexpr uint32_t eNoAlert = 0;
inline constexpr uint32_t eCompleted = 1;
inline constexpr uint32_t eAborted = 2;
inline constexpr uint32_t eFailed = 3;

// Send and receive states.
inline constexpr int32_t StateIdle = 0;
inline constexpr int32_t WaitingForInit = 1;
inline constexpr int32_t GetAndPushFile = 2;
inline constexpr int32_t WaitingForPushReply = 3;
inline constexpr int32_t SendingFile = 4;
inline constexpr int32_t WaitingForPush = 5;
inline constexpr int32_t ReceivingFile = 6;
inline constexpr int32_t WaitingForFinish = 7;
inline constexpr int32_t WaitingForRecvConfirm = 8;

// Push statuses.
inline constexpr int32_t ePushAccepted = 0;
inline constexpr int32_t ePushDenied = 1;
inline constexpr int32_t ePushPending = 2;
inline constexpr int32_t ePushReceived = 3;
inline constexpr int32_t ePushNone = 4;

// Object flags on the wire.
inline constexpr uint32_t kFlagMemory = 0x100;
inline constexpr uint32_t kFlagFile = 0x200;
inline constexpr uint32_t kFlagSizeUnknown = 0x10000000;
inline constexpr uint32_t kCompressionZlib = 2;

// Sizes.
inline constexpr uint32_t kFrameHeader = 5;
inline constexpr uint32_t kDataPayload = 8082;
inline constexpr uint32_t kDeflateInput = 40960;
inline constexpr uint32_t kInflateOutput = 40960;
inline constexpr uint32_t kReadBlock = 8192;
// Longest frame payload a peer may announce: a push with a long name stays far below it. Anything
// longer cannot come from a sound peer and would make the receiver allocate what it is told.
inline constexpr uint32_t kMaxFramePayload = 65536;
// The receive buffer of data frames not yet inflated: a peer that ignores flow control is cut off
// here instead of growing it without end.
inline constexpr uint32_t kMaxReceiveBuffer = 16u << 20;

// Pipe events and sides.
inline constexpr uint32_t DPX_SENDER = 33209;
inline constexpr uint32_t DPX_RECEIVER = 33210;
inline constexpr uint32_t DPX_STATUS = 33213;
inline constexpr uint32_t DPX_DONE = 33214;
inline constexpr uint32_t DPX_RECEIVE_REQUEST = 33215;
inline constexpr uint32_t DPX_CLOSED = 33217;
inline constexpr uint32_t DPX_ABORTED = 33218;
inline constexpr uint32_t DPX_STARTED = 33219;
inline constexpr uint32_t DPX_REJECTED = 33220;
inline constexpr uint32_t DPX_READY = 33221;
inline constexpr uint32_t DPX_CLOSING = 33223;
inline constexpr uint32_t DPX_FAILED = 33227;
inline constexpr uint32_t DPX_PEER_FAILED = 33228;
inline constexpr uint32_t DPX_PUSH_PENDING = 33229;

const char16_t* stateName(int32_t state);
const char16_t* alertName(uint32_t alert);

// Windows file times and seconds since 1970.
inline constexpr uint64_t kEpochDifference = 116444736000000000ull;
inline uint64_t secondsFromFileTime(uint64_t fileTime) { return (fileTime - kEpochDifference) / 10000000ull; }
inline uint64_t fileTimeFromSeconds(uint64_t seconds) { return seconds * 10000000ull + kEpochDifference; }

// Clock readings for activity and start times.
uint64_t nowMs();
uint64_t nowUs();
// A failed file call as a result: eDiskFull for a full disk, else eIOError, with `what`.
ZTResult ioFailureAt(const char16_t* what, const char16_t* file, int32_t line, const char* function);

std::string toUtf8(const ZTString& text);
ZTString fromUtf8(const std::string& text);
// The POSIX path of a path the manager's callers give: the customer UI shows its files and
// folders in the system's Windows form ("C:\..."), which names a POSIX path of its own; a POSIX
// path stays as it is.
std::string localPath(const ZTString& path);

}  // namespace datapipe

#define DP_LOG(level, ...) ztLog(level, nullptr, datapipe::kLogCategory, __VA_ARGS__)
