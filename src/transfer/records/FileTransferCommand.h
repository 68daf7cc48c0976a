// The file-transfer managers' commands (64 to 79) inside pipe frames: code, length, then one
// string (count with the zero byte, UTF-8, zero); and the checks on paths and names a peer sends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace ftcmd {

inline constexpr uint8_t kFolderFailed = 64;
inline constexpr uint8_t kTotals = 65;
inline constexpr uint8_t kReceiverCancel = 66;
inline constexpr uint8_t kSenderCancel = 67;
inline constexpr uint8_t kAbort = 68;
inline constexpr uint8_t kAbortAnswer = 69;
inline constexpr uint8_t kHello = 70;
inline constexpr uint8_t kHelloAnswer = 71;
inline constexpr uint8_t kItemFolder = 72;
inline constexpr uint8_t kAllAnnounced = 74;
inline constexpr uint8_t kReady = 75;
inline constexpr uint8_t kError = 76;
inline constexpr uint8_t kNothingPushed = 77;
inline constexpr uint8_t kOffer = 78;
inline constexpr uint8_t kTargetChosen = 79;

// The frame of one command; the length field is filled in.
ZTResult buildCommand(uint8_t code, const ZTString& payload, ZTMemBlockPtr& frame);
// The payload string of a received command.
ZTResult readPayload(const ZTMemBlockPtr& block, ZTString& payload);

// A relative folder path from the peer ("a\b\" or "" for the target itself), split on both
// separators. Refused: a root, drive or UNC prefix, "." or ".." or empty components (a single
// trailing separator is allowed), a ":" anywhere, control characters (NUL included) and
// components longer than a file system takes.
bool splitPeerFolder(std::u16string_view path, std::vector<std::string>& components);
// A file name from the peer: one component under the same rules, not empty.
bool isSafePeerName(std::u16string_view name, std::string& utf8);

}  // namespace ftcmd
