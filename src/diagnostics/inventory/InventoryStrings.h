// The inventory's section names, column titles, row labels and state words come from the
// product's resource library by number; the texts here stand in when the library lacks one.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"

namespace inventory_text {

struct Entry {
  uint32_t id;
  const char16_t* text;
};

inline constexpr Entry kTexts[] = {
    {3094, u"System Summary"}, {3095, u"Item"}, {3096, u"Value"}, {3097, u"OS Name"}, {3098, u"Version"},
    {3099, u"Computer Name"}, {3100, u"System Model"}, {3101, u"System Manufacturer"}, {3102, u"Processor"},
    {3103, u"BIOS Version"}, {3104, u"IP Address"}, {3105, u"Windows Directory"}, {3106, u"System Directory"},
    {3107, u"Locale"}, {3108, u"User Name"}, {3109, u"Time Zone"}, {3110, u"Total Physical Memory"},
    {3111, u"Available Physical Memory"}, {3112, u"Serial Number"}, {3113, u"MAC Address"},
    {3114, u"Applications"}, {3115, u"Task"}, {3116, u"Path"}, {3117, u"Processes"}, {3118, u"Name"},
    {3119, u"Process ID"}, {3120, u"Path"}, {3121, u"Unknown"}, {3122, u"Startup Programs"},
    {3123, u"Name"}, {3124, u"Local Fixed Disk"}, {3125, u"Removable Disk"}, {3126, u"CD-ROM Disc"},
    {3127, u"RAM Disk"}, {3128, u"Logical Drives"}, {3129, u"Drive"}, {3130, u"Type"},
    {3131, u"Free Space"}, {3132, u"Size"}, {3133, u"Network Connections"}, {3134, u"Local Name"},
    {3135, u"Remote Name"}, {3136, u"Devices"}, {3137, u"Device"}, {3138, u"Class"},
    {3139, u"Default Browser"}, {3140, u"Version"}, {3142, u"Path"}, {3143, u"Cipher Strength"},
    {3146, u"Installed Programs"}, {3147, u"Stopped"}, {3148, u"Start Pending"}, {3149, u"Stop Pending"},
    {3150, u"Running"}, {3151, u"Continue Pending"}, {3152, u"Pause Pending"}, {3153, u"Paused"},
    {3154, u"Unknown"}, {3155, u"Services"}, {3156, u"Name"}, {3157, u"State"}, {3158, u"Office Versions"},
    {3159, u"Application"}, {3160, u"Version"}, {3161, u"Build"}, {3162, u" (truncated)"},
    {3163, u"Display Name"}, {3164, u"Start Mode"}, {3165, u"Account"}, {3167, u"Publisher"},
    {3168, u"Version"}, {3169, u"Install Date"}, {3177, u"Memory (KB)"}, {3179, u"Name"},
    {3181, u"Automatic"}, {3182, u"Boot"}, {3183, u"Manual"}, {3184, u"Disabled"}, {3185, u"System"},
    {37678, u"KB"}, {37679, u"MB"}, {37680, u"GB"},
};

// The library's text of string `id`, else the stand-in above.
inline ZTString text(uint32_t id) {
  const char16_t* fallback = u"";
  for (const Entry& entry : kTexts) {
    if (entry.id == id) fallback = entry.text;
  }
  ZTString out;
  out.fromRes(id, fallback);
  return out;
}

}  // namespace inventory_text
