// ResourceManager: finds the name of the resource library (the process's user-interface texts),
// remembers it in the registry for processes started without it, and loads it.
//
// Where the name comes from, first found wins: the process's own parameters (ResourceDll), then
// the argument form of the given text (CmdLineArgs: "/ResourceDll <name>" in double quotes when
// the name holds blanks, or "ResourceDll=<name>"), then the stored value (machine key, with the
// per-user key as fallback); an empty value names nothing. A root process loads a name from the command line or from the
// per-user key only from the product's own folder, since any user could have put it there.
#pragma once

#include <string>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// "Software/Orvane/Tessaly Ondrel Customer/309", under the machine and the current user roots.
ZTString resourceRegistryPath();

// Where a resource-library name was found.
enum class ResourceDllSource { eCommandLine, eMachineKey, eUserKey };

// `ownCommandLine` is the process's full command line (executable first), `argumentText` the
// argument form; 2008 when neither names one.
ZTResult getResourceDllName(const ZTString& ownCommandLine, const ZTString& argumentText, ZTString& out);
ZTResult getResourceDllName(const ZTString& argumentText, ZTString& out);

// The machine value wins and removes a stale per-user copy; 2008 "No resource specified" when
// neither key holds one. `source` tells which key answered.
ZTResult readStoredResourceDll(ZTString& out, ResourceDllSource* source = nullptr);
// Machine key, else per-user key; always 2000.
ZTResult storeResourceDll(const ZTString& name);
// The command-line name (stored for later processes), else the stored one.
ZTResult resolveResourceDll(const ZTString& argumentText, ZTString& out);

// The file a name stands for: a bare name lies in `ownFolder`. For a root process a name from the
// command line or the per-user key must lie in `ownFolder` (2006 otherwise).
ZTResult resourceDllPath(const ZTString& name, ResourceDllSource source, bool root, const std::string& ownFolder,
                         std::string& path);

// Finds the name (command line, then stored) and loads it for the process.
ZTResult loadResourceLibrary(const ZTString& ownCommandLine, const ZTString& argumentText, bool root,
                             const std::string& ownFolder);
// The same for the running process.
ZTResult loadResourceLibrary(const ZTString& argumentText);
