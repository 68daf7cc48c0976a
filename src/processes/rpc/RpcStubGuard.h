// The guard around the body of every incoming inter-process call, generated adapters and the
// hand-written ones of the plug-in bootstrap alike.
#pragma once

#include <functional>

// Runs an incoming call's body. An exception inside it (a fault, a raised code, an escaped C++
// exception) goes to the process's crash filter and then, unless a debugger is attached, ends the
// process with the exception code: the caller sees its peer gone.
void rpcRunStub(const std::function<void()>& body);
