// The installation's file set: the rows copyFiles installs, runFromCurrentFolder copies inside the
// installer's folder and cleanupMyDirectory deletes. Names are the system's; fileNameHere() gives
// the file of each name on this system.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/core/ZTString.h"

namespace file_table {

inline constexpr uint32_t kCopy = 0x1;
inline constexpr uint32_t kSkip = 0x8;
inline constexpr uint32_t kKeepAfterInstall = 0x10;
inline constexpr uint32_t kKeepAfterUninstall = 0x20;
inline constexpr uint32_t kDeleteOnlyFromTemp = 0x40;
inline constexpr uint32_t kNotRunFromFolder = 0x80;
inline constexpr uint32_t kVistaOnly = 0x100;

struct Row {
  const char16_t* source;
  const char16_t* target;  // null: the source name
  uint32_t flags;
  const char16_t* targetName() const { return target ? target : source; }
};

// Each process role has its own small executable here, so the role rows install that executable
// under its own name where the system copies one stub under every role name.
inline constexpr std::array<Row, 20> kRows{{
    {u"uninshlp.dll", nullptr, 0x31},
    {u"resource.dll", nullptr, 0x1},
    {u"tvq_installer_customer.exe", nullptr, 0x1},
    {u"tvq_installer_customer_admin.exe", u"tvq_uninstaller_customer.exe", 0x1},
    {u"rootcert.dll", nullptr, 0x1},
    {u"testroot.dll", nullptr, 0x1},
    {u"tvq_processfactory.exe", nullptr, 0x1},
    {u"tvq_winlogon.dll", nullptr, 0x1},
    {u"tvq_winlogonx64.dll", nullptr, 0x1},
    {u"tvq_credential_provider.dll", nullptr, 0x1},
    {u"tvq_credential_provider64.dll", nullptr, 0x1},
    {u"tvq_combined_customer.dll", nullptr, 0x1},
    {u"tvq_comm_customer.exe", nullptr, 0x1},
    {u"tvq_service.exe", nullptr, 0x1},
    {u"tvq_system_customer.exe", nullptr, 0x1},
    {u"tvq_user_customer.exe", nullptr, 0x1},
    {u"tvq_host.exe", nullptr, 0x1},
    {u"tvq_user_medium_customer.exe", nullptr, 0x1},
    {u"tvq_user_high_customer.exe", nullptr, 0x101},
    {u"tvq_exe_customer_adminui.exe", u"tvq_host.exe", 0x181},
}};

// Whether a row applies on this system (which counts as Windows Vista or later).
inline bool applies(const Row& row) { return (row.flags & kSkip) == 0; }

// The file a system name stands for: executables carry no ".exe", the combined library is the
// shared object "libtvq_combined_customer.so"; other names stay.
ZTString fileNameHere(const char16_t* name);

}  // namespace file_table
