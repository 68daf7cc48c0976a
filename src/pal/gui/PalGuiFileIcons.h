// The small (16 × 16) icons of the file and folder views, drawn by the window system itself so
// that every machine shows the same ones: a folder, a page tinted by the kind of file, and the
// user's places. List and tree views draw them by their item's image number (a FileIcon value).
#pragma once

#include <cstdint>
#include <string_view>

#include "pal/gui/PalGuiTypes.h"

namespace pal {

enum class FileIcon : int32_t {
  eFolder = 0,
  eFile,
  eText,
  eImage,
  eAudio,
  eVideo,
  eArchive,
  eCode,
  eHome,
  eDesktop,
  eDocuments,
  eDownloads,
  eDrive,
};
inline constexpr int32_t kFileIconCount = 13;
inline constexpr int32_t kFileIconSize = 16;

// The icon of an entry by its name's extension (without case); eFolder for a folder.
FileIcon fileIconFor(std::u16string_view name, bool folder);
// Draws icon `icon` (a FileIcon value; others draw nothing) with its top left corner at x, y.
void drawFileIcon(DcHandle dc, int32_t x, int32_t y, int32_t icon);

}  // namespace pal
