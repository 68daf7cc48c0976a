// Where the layer keeps things on disk. Everything lives under one system root: $TVQ_SYSROOT when
// set and non-empty, else the real root, so a test can run the whole system inside a temporary
// folder. The values are read from the environment on every call.
#pragma once

#include <string>

namespace pal {

// The system root without a trailing "/"; empty for the real root.
std::string systemRoot();
// Moves the system root of this process and of the processes it starts from now on; an empty
// `root` goes back to the real root. Set it before other threads use the layer; the registry
// keeps the hives it opened until reloadRegistryLocations.
void setSystemRoot(const std::string& root);
// The environment entry that carries the system root into an environment built anew (another
// user's); empty for the real root.
std::string systemRootEnvironmentEntry();

// Makes a new folder of mode 0700 named `pathPrefix` (a POSIX path) followed by six random
// characters, never one that exists already; its path, or false with the reason.
bool createUniqueFolder(const std::string& pathPrefix, std::string& path);

// The user's home folder on the real system: $HOME when absolute, else the password database,
// else "/". Not relocated by the system root.
std::string homeFolder();

// The effective user id in decimal.
std::string effectiveUidString();

// XDG base folders of the effective user. Under a system root: <root>/home/<uid>/.config,
// .local/share and .cache. Otherwise the XDG_*_HOME variable when it is an absolute path, else
// the same names below homeFolder().
enum class XdgBase { Config, Data, Cache };
std::string xdgBaseFolder(XdgBase base);

}  // namespace pal
