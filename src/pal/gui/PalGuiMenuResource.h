// Menu resources. A resource module keeps its menus as text files in the folder named as its
// strings file with ".menus" in place of its extension: menu 13016 of "ui.strings" is
// "ui.menus/13016.menu". One statement a line; blank lines and lines starting with '#' are
// ignored; words are separated by spaces and texts are in double quotes (\" \\ \t \n escapes):
//
//   popup "&Edit"                  an item opening the popup that the lines up to its "end" fill
//     item 13017 "&Undo" grayed    a command: id (decimal, 32 bits), text, then any of
//     separator                    grayed, disabled, checked, radio, default
//   end
#pragma once

#include <cstdint>
#include <string>

#include "pal/gui/PalGuiMenu.h"
#include "pal/text/PalResources.h"

namespace pal {

// The menu (a menu bar made with createMenu; its popups made with createPopupMenu) the text
// describes. Null with ERROR_INVALID_DATA_ for text that is not well formed, with `error`
// naming the line and the fault; nothing is left behind.
MenuHandle loadMenuFromText(const std::string& text, std::string* error = nullptr);
// LoadMenu from the module's menu file; null with ERROR_RESOURCE_NAME_NOT_FOUND_ when there is
// none (or no module), else as loadMenuFromText.
MenuHandle loadMenuResource(const ResourceModule* module, uint32_t id, std::string* error = nullptr);

}  // namespace pal
