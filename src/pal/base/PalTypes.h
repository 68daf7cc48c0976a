// Fixed-width types and the Windows numbers that cross wire formats, stored data and logs.
// The values are Windows' own; the names are the layer's.
#pragma once

#include <cstdint>
#include <cstring>

namespace pal {

using HRESULT = int32_t;

// HRESULTs the runtime maps or produces.
namespace hr {
inline constexpr HRESULT S_OK_ = 0x00000000;
inline constexpr HRESULT S_FALSE_ = 0x00000001;
inline constexpr HRESULT E_NOTIMPL_ = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE_ = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER_ = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT_ = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL_ = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED_ = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT DISP_E_BADINDEX_ = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT E_ACCESSDENIED_ = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE_ = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY_ = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG_ = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT RPC_E_CHANGED_MODE_ = static_cast<HRESULT>(0x80010106u);
inline constexpr HRESULT RPC_E_DISCONNECTED_ = static_cast<HRESULT>(0x80010108u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE_ = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG_ = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED_ = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_ = static_cast<HRESULT>(0x800706BAu);
inline constexpr HRESULT RPC_S_CALL_FAILED_ = static_cast<HRESULT>(0x800706BEu);
}  // namespace hr

inline constexpr uint32_t hrFacility(HRESULT h) { return (static_cast<uint32_t>(h) >> 16) & 0x1FFFu; }
inline constexpr uint32_t hrCode(HRESULT h) { return static_cast<uint32_t>(h) & 0xFFFFu; }
inline constexpr bool hrFailed(HRESULT h) { return h < 0; }
inline constexpr HRESULT hrFromWin32(uint32_t e) {
  return e == 0 ? 0 : static_cast<HRESULT>((e & 0xFFFFu) | (7u << 16) | 0x80000000u);
}

// Win32 error numbers the layer reports.
namespace win32 {
inline constexpr uint32_t ERROR_SUCCESS_ = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND_ = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND_ = 3;
inline constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES_ = 4;
inline constexpr uint32_t ERROR_ACCESS_DENIED_ = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE_ = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY_ = 8;
inline constexpr uint32_t ERROR_INVALID_DATA_ = 13;
inline constexpr uint32_t ERROR_OUTOFMEMORY_ = 14;
inline constexpr uint32_t ERROR_WRITE_PROTECT_ = 19;
inline constexpr uint32_t ERROR_NOT_READY_ = 21;
inline constexpr uint32_t ERROR_SHARING_VIOLATION_ = 32;
inline constexpr uint32_t ERROR_HANDLE_DISK_FULL_ = 39;
inline constexpr uint32_t ERROR_FILE_EXISTS_ = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER_ = 87;
inline constexpr uint32_t ERROR_CALL_NOT_IMPLEMENTED_ = 120;
inline constexpr uint32_t ERROR_BUFFER_OVERFLOW_ = 111;
inline constexpr uint32_t ERROR_DISK_FULL_ = 112;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER_ = 122;
inline constexpr uint32_t ERROR_INVALID_NAME_ = 123;
inline constexpr uint32_t ERROR_MOD_NOT_FOUND_ = 126;
inline constexpr uint32_t ERROR_PROC_NOT_FOUND_ = 127;
inline constexpr uint32_t ERROR_ALREADY_EXISTS_ = 183;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE_ = 206;
inline constexpr uint32_t ERROR_BUSY_ = 170;
inline constexpr uint32_t ERROR_BAD_EXE_FORMAT_ = 193;
inline constexpr uint32_t ERROR_MORE_DATA_ = 234;
inline constexpr uint32_t ERROR_NO_MORE_ITEMS_ = 259;
inline constexpr uint32_t ERROR_NOT_OWNER_ = 288;
inline constexpr uint32_t ERROR_TOO_MANY_POSTS_ = 298;
inline constexpr uint32_t WAIT_TIMEOUT_ = 258;
inline constexpr uint32_t ERROR_BADDB_ = 1009;
inline constexpr uint32_t ERROR_BADKEY_ = 1010;
inline constexpr uint32_t ERROR_REGISTRY_IO_FAILED_ = 1016;
inline constexpr uint32_t ERROR_KEY_DELETED_ = 1018;
inline constexpr uint32_t ERROR_SERVICE_DOES_NOT_EXIST_ = 1060;
inline constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING_ = 1056;
inline constexpr uint32_t ERROR_SERVICE_EXISTS_ = 1073;
inline constexpr uint32_t ERROR_NONE_MAPPED_ = 1332;
inline constexpr uint32_t ERROR_INVALID_THREAD_ID_ = 1444;
inline constexpr uint32_t RPC_S_SERVER_UNAVAILABLE_ = 1722;
inline constexpr uint32_t RPC_S_CALL_FAILED_ = 1726;
inline constexpr uint32_t RPC_S_CALL_FAILED_DNE_ = 1727;
inline constexpr uint32_t ERROR_NOT_ENOUGH_QUOTA_ = 1816;
inline constexpr uint32_t RPC_S_UUID_LOCAL_ONLY_ = 1824;
}  // namespace win32

// A 16-byte identifier in the Windows memory layout (the first three fields little-endian in
// memory on this platform, as on Windows).
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
  friend bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
static_assert(sizeof(GUID) == 16);

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

inline uint64_t fileTimeToU64(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME u64ToFileTime(uint64_t v) {
  return FILETIME{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

}  // namespace pal
