// The boot configuration, the layer's form of the boot store: GRUB's environment block and its
// custom menu file. A safe-mode start is a one-shot entry (grub-reboot) that boots the running
// kernel with its own command line and one more argument (a systemd target); GRUB clears the
// one-shot as it uses it, so the start after that is the usual one again.
//
// Changes are made only after a backup of both files was taken into a folder only the calling
// user (root, for the service) may enter; the backup is what restore puts back. Nothing here
// follows a symbolic link in the backup folder, and nothing here reboots.
//
// Paths live below the system root (PalLocations.h): boot/grub/grubenv, boot/grub/custom.cfg,
// var/lib/tvq/boot-backup/, and proc/cmdline when a system root is set (/proc/cmdline else).
//
// Results: false with the reason in lastError(): ERROR_ALREADY_EXISTS_ for a second backup,
// ERROR_FILE_NOT_FOUND_ for a restore without one, ERROR_ACCESS_DENIED_ for a backup folder that
// is a link or belongs to someone else, ERROR_NOT_SUPPORTED_ when the running kernel cannot be
// named (no BOOT_IMAGE on its command line) or the GRUB tool fails or is missing.
#pragma once

#include <string>
#include <vector>

namespace pal {

struct BootLocations {
  std::string grubEnvironment;
  std::string customMenu;
  std::string backupFolder;
  std::string kernelCommandLine;
};
BootLocations bootLocations();

// The running kernel's command line, its arguments split at blanks.
bool kernelArguments(std::vector<std::string>& arguments);

// Whether a one-shot entry is pending (GRUB's "next_entry" is set).
bool oneShotBootPending(bool& pending);

bool bootBackupExists();
bool createBootBackup();
// Puts the backed-up files back (a custom menu that did not exist then is removed again); the
// backup stays until removeBootBackup.
bool restoreBootBackup();
// Removes the backup folder and everything in it; true when there is none.
bool removeBootBackup();

// Adds the entry `id` to the custom menu (the running kernel and initrd, its command line and
// `extraArgument`) and makes it the one-shot entry of the next start.
bool setOneShotBoot(const std::string& id, const std::string& title, const std::string& extraArgument);
// Clears a pending one-shot entry.
bool clearOneShotBoot();

// The folder that holds grub-reboot and grub-editenv; empty goes back to the system root's
// /usr/sbin. For tests, which put stand-ins there.
void setBootToolFolder(const std::string& folder);

}  // namespace pal
