// Source locations and the assertion path.
#pragma once

#include <cstdint>

class ZTString;

// "function, file.cpp:123": the function name (empty when null), the file's base name in lower
// case and the line.
ZTString ztMakeLocation(const char* function, const char16_t* file, int32_t line);
ZTString ztMakeLocation(const char16_t* function, const char16_t* file, int32_t line);

// Logs "Assertion failure at <location>" at the critical level.
void ztAssertFailed(const char16_t* location);
// Logs "Assertion failure at <location>. <message>" at the critical level and reports the call
// stack; execution continues.
void ztAssertFailed(const char16_t* format, const char16_t* location, ...);

#define ZT_ASSERT_FAILED(...) ztAssertFailed(__VA_ARGS__)
