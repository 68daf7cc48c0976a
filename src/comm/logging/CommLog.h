// The comm library's log helpers. Each composes one line (optional tag prefix and a blank, the
// caller's text, and for the logResult forms the code with its name) and writes it through ztLog.
// A line holds at most kCommLogLineUnits - 1 characters; longer text, suffix included, is cut and
// the line is still written. A null format logs a fixed "INTERNAL ERROR" text at level 3 and never
// reads the caller's arguments. Meant for failures and rare events, though a line that fits 511
// characters is composed on the stack and handed on without being formatted again.
#pragma once

#include <cstdint>

#include "comm/logging/LogTag.h"
#include "runtime/core/ZTResult.h"

namespace comm::logging {

inline constexpr uint32_t kCommLogLineUnits = 32768;

void logLevel(int32_t level, const char16_t* format, ...);
void logLevel(int32_t level, const ILogPrefix& tag, const char16_t* format, ...);
// Code 0 adds nothing; any other code (2000 included) adds ` [(code) "name"]`.
void logResult(const int32_t& code, int32_t level, const char16_t* format, ...);
void logResult(const int32_t& code, int32_t level, const ILogPrefix& tag, const char16_t* format, ...);
// As above with the message: ` [(code) "name": message]`.
void logResult(const ZTResult& result, int32_t level, const char16_t* format, ...);
void logResult(const ZTResult& result, int32_t level, const ILogPrefix& tag, const char16_t* format, ...);

// The static tags of the comm core, made on first use and never destroyed (objects torn down at
// exit still log through them).
namespace tags {
const deprecated::MCLogTag& epThread();
const deprecated::MCLogTag& schedulingService();
const deprecated::MCLogTag& scheduler();
const deprecated::MCLogTag& timedSchedule();
const deprecated::MCLogTag& dispatchSchedule();
const deprecated::MCLogTag& timedTaskSchedule();
const deprecated::MCLogTag& ioSchedule();
const deprecated::MCLogTag& readSchedule();
const deprecated::MCLogTag& pushSchedule();
const deprecated::MCLogTag& pullSchedule();
const deprecated::MCLogTag& writeSchedule();
const deprecated::MCLogTag& bufferedDevice();
const deprecated::MCLogTag& cryptoFactory();
}  // namespace tags

}  // namespace comm::logging
