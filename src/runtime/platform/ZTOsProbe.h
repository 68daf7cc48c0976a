// Operating-system questions that processes ask at start-up, each answered once per process and
// then from its cell. Safe from any thread: two threads that start together may both compute, and
// both answer what the first stored.
#pragma once

#include <atomic>
#include <cstdint>

namespace ZTOsProbe {

bool isWindows2000OrLater();
bool isWindowsXPOrLater();
bool isWindowsVistaOrLater();
// True only for a process under WOW64 on a 64-bit Windows: never for this native process.
bool isWindows64();
// The WinPE marker key exists in the local machine's registry.
bool isWinPE();
// 1 on WinPE, 2 on a system older than Windows 2000, else 0.
int32_t getOsClass();

// A cell: -1 not yet known, -2 being computed, 0 false, 1 true.
bool cachedAnswer(std::atomic<int32_t>& cell, bool (*compute)());
// Makes every probe ask again; for tests.
void resetForTesting();

}  // namespace ZTOsProbe
