/*
 * Switches the next start into safe mode, or cancels a pending one-shot start, and later puts the
 * former boot configuration back. The backup is the state that setup and restore share: setup
 * makes it and refuses to go on while one exists, and restore uses it up. Failures of the platform
 * calls are read from a last-error value and turned into results.
 */
#include "launcher/safemode/Boot.h"

#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/boot/PalBoot.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTString.h"

namespace Boot {
namespace {

constexpr const char* kEntryId = "tvq-safe";
constexpr const char* kEntryTitle = "Tessaly Ondrel Safe mode";

// Reads the last-error value, so it has to follow the failing call directly, before another
// platform call can replace it.
ZTResult palFailure(const char16_t* what) {
  return ztResultFromWin32(what, static_cast<int32_t>(pal::lastError()));
}

// Undoes a half-made change: puts the backup back and removes it, unless committed.
class BackupGuard {
 public:
  ~BackupGuard() {
    if (committed_) return;
    if (!pal::restoreBootBackup()) palFailure(u"restoreBootBackup").logWarning();
    if (!pal::removeBootBackup()) palFailure(u"removeBootBackup").logWarning();
  }
  void commit() { committed_ = true; }

 private:
  bool committed_ = false;
};

}  // namespace

ZTResult setup(bool safeMode) {
  if (!safeMode) {
    bool pending = false;
    if (!pal::oneShotBootPending(pending)) return ztResultAt(palFailure(u"oneShotBootPending"), ZT_HERE);
    // Without a pending one-shot entry the next start is this system's usual one.
    if (!pending) return ZTError::eEnd;
  }
  if (pal::bootBackupExists())
    return ztErrorAt(ZTError::eBadStatus, u"Backup of the boot configuration already exists and should not be overwritten.",
                     ZT_HERE);
  if (!pal::createBootBackup()) {
    ZTResult r = palFailure(u"createBootBackup");
    r.setCode(ZTError::eUnexpected);
    r.appendMessage(u"Creating backup folder failed.");
    return ztResultAt(r, ZT_HERE);
  }
  // Made only now that the backup is this call's own. Had it existed during the returns above, its
  // destructor would have restored and deleted the backup of an earlier change.
  BackupGuard guard;
  const bool changed = safeMode ? pal::setOneShotBoot(kEntryId, kEntryTitle, kSafeArgument) : pal::clearOneShotBoot();
  // The result is built before the guard's destructor runs, so it carries this failure and not one
  // from the rollback.
  if (!changed) return ztResultAt(palFailure(safeMode ? u"grub-reboot" : u"grub-editenv"), ZT_HERE);
  guard.commit();
  return ZTError::eNoError;
}

ZTResult restore() {
  if (!pal::bootBackupExists()) {
    const std::u16string folder = pal::utf8ToUtf16(pal::bootLocations().backupFolder);
    return ztErrorAt(ZTError::eUnexpected,
                     ZTString::formatFromString(u"Boot configuration backup: \"%s\" does not exist.", folder.c_str()).c_str(),
                     ZT_HERE);
  }
  // The backup is removed only after it has been put back, so a failed restore leaves it there for
  // another try.
  if (!pal::restoreBootBackup()) return ztResultAt(palFailure(u"restoreBootBackup"), ZT_HERE);
  if (!pal::removeBootBackup()) return ztResultAt(palFailure(u"removeBootBackup"), ZT_HERE);
  return ZTError::eNoError;
}

bool isSafeModeStart() {
  std::vector<std::string> arguments;
  // A command line that cannot be read counts as an ordinary start.
  if (!pal::kernelArguments(arguments)) return false;
  for (const std::string& a : arguments) {
    if (a == kSafeArgument) return true;
  }
  return false;
}

}  // namespace Boot
