// Files only their owner may read, kept in a folder only its owner may enter: for what a program
// stores for itself that may carry private text (queued log lines). Nothing here follows a
// symbolic link: a link planted in place of the folder or the file could send the text
// elsewhere or read it from elsewhere. Paths are the Windows form the other file calls take.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pal {

// Creates the folder owner-only (0700) when it is missing; an existing one must be a real folder
// (not a link to one) owned by the calling user, and loses any group and other permission bits.
// False otherwise: ERROR_ACCESS_DENIED_ for a link, another kind of file or another owner.
bool ensurePrivateDirectory(std::u16string_view path);

// The whole file, opened without following a link. False with ERROR_FILE_NOT_FOUND_ when it does
// not exist; ERROR_ACCESS_DENIED_ for a link or anything but a regular file.
bool readPrivateFile(std::u16string_view path, std::vector<uint8_t>& out);

// Replaces the file with `data`: written owner-only (0600) to a new file beside it and renamed
// over it, so a link in its place is replaced, never written through, and a reader never sees
// half a file.
bool writePrivateFile(std::u16string_view path, const uint8_t* data, size_t size);

}  // namespace pal
