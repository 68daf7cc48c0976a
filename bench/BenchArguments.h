// A benchmark program's arguments, read before the program makes anything (a system root, a
// child, a socket): Google Benchmark's own flags stay for it, --help (or -h) prints its usage and
// ends the program with 0, and any other argument is refused with one line and exit code 2, so a
// mistyped flag never starts a long run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

inline constexpr int kBenchBadArgumentExit = 2;

// 0 when the run may go on; otherwise the exit code (the one line is already printed).
inline int parseBenchArguments(int& argc, char** argv) {
  static char help[] = "--help";
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0) argv[i] = help;
  benchmark::Initialize(&argc, argv);
  if (argc <= 1) return 0;
  std::fprintf(stderr, "%s: unknown argument '%s' (--help lists the accepted ones)\n", argv[0], argv[1]);
  return kBenchBadArgumentExit;
}
