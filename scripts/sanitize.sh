#!/usr/bin/env bash
# Builds and runs the tests under a sanitizer: address, undefined, address,undefined or thread.
#   bash scripts/sanitize.sh address [ctest arguments...]
# The build folder is build-<sanitizer> (build-asan-ubsan for both); TVQ_BUILD_DIR overrides it.
# It is built without optimisation: the sanitizers find the same faults, and it builds far faster.
# Suppressions (third-party libraries only) are in scripts/sanitizers/. Tests that cannot run
# under a sanitizer are left out by name below, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
sanitizer="${1:?usage: sanitize.sh address|undefined|address,undefined|thread [ctest arguments...]}"
shift

case "$sanitizer" in
  address) dir=build-asan ;;
  undefined) dir=build-ubsan ;;
  address,undefined | undefined,address) sanitizer=address,undefined; dir=build-asan-ubsan ;;
  thread) dir=build-tsan ;;
  *) echo "unknown sanitizer: $sanitizer" >&2; exit 2 ;;
esac
build="${TVQ_BUILD_DIR:-$dir}"
supp="$root/scripts/sanitizers"
# Every process's report goes to a file of its own here, so that a report of a program a test
# started (a stand-in server, a process role) fails the run even where the test never looks at
# how that program ended. Open to all: some tests start their programs as another user.
case "$build" in
  /*) reports="$build/sanitizer-reports" ;;
  *) reports="$root/$build/sanitizer-reports" ;;
esac
rm -rf "$reports"
mkdir -p "$reports"
chmod 1777 "$reports"

# The crash handler must get the fault signals itself, and a crash report's own exit must stand.
# An allocation the process cannot have answers null, as the C library's does (the tests of an
# address-space limit look for that), instead of ending the process.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:allow_user_segv_handler=1:detect_stack_use_after_return=0:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:suppressions=$supp/ubsan.supp:log_path=$reports/ubsan"
export TSAN_OPTIONS="allocator_may_return_null=1:suppressions=$supp/tsan.supp:second_deadlock_stack=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:report_signal_unsafe=0:log_path=$reports/tsan"

# Left out, by build:
exclude=""
# The tests that run NTLM handshakes through gss-ntlmssp (see the address builds).
ntlm="Ntlm(Handshake|Stage|Connector)Test\\.|AuthHostileProxyTest\\..*(Base64|NTLM)"
case "$sanitizer" in
  address)
    # The NTLM handshakes through gss-ntlmssp leak its digests inside libcrypto, whose frames the fast
    # unwinder does not pass, so lsan.supp's entry for it matches only with fast_unwind_on_malloc=0.
    exclude="$ntlm"
    ;;
  undefined)
    # These read or write address 0 on purpose; the null-pointer check stops them before the fault
    # the crash handler, the first-chance tracker and the platform's exception layer are to report.
    exclude="CrashDeathTest\\.UnhandledExceptionsAreReportedByTheCrashHandler|FirstChance\\.RealProcessorFaultIsLogged|PalException\\.(ProcessorFaultsArriveAsExceptions|FaultHandlersRunOnTheReporterForTheFaultingThread|ARegionsFilterCanHandItsWorkToTheReporter|AHandlerReportingProgressIsWaitedFor)|PalExceptionDeathTest\\.(AStalledReporterLeavesTheFaultToTheStallHandler|UnhandledExceptionsEndTheProcessAfterTheFilter)"
    ;;
  address,undefined)
    exclude="$ntlm|CrashDeathTest\\.UnhandledExceptionsAreReportedByTheCrashHandler|FirstChance\\.RealProcessorFaultIsLogged|PalException\\.(ProcessorFaultsArriveAsExceptions|FaultHandlersRunOnTheReporterForTheFaultingThread|ARegionsFilterCanHandItsWorkToTheReporter|AHandlerReportingProgressIsWaitedFor)|PalExceptionDeathTest\\.(AStalledReporterLeavesTheFaultToTheStallHandler|UnhandledExceptionsEndTheProcessAfterTheFilter)"
    ;;
  thread)
    # Death tests, the tests that start a process as another user and the test of a fork's own waits
    # fork a process that already runs threads and go on running code there, which the race detector
    # does not support; the crash-report tests fault on purpose inside the crash handler's own
    # machinery, which it instruments and reports on before the handler runs. The hostile-peer tests
    # that make a thousand call threads (callbacks left unanswered) or 64 hand-offs of one peer at
    # once ask for more threads at once than the race detector keeps up with, and the memory test
    # measures what the process holds, which the detector's shadow memory swamps. The leftovers check
    # runs the cross-process wait tests whole, the forking one among them.
    exclude="DeathTest|CrashReport|AKilledInitialProcessTakesTheOtherPluginProcessesWithIt|ServiceTest\\.EntriesOthersPutInTheRunFolderBlockNothing|ServiceCommWatchTest\\.NobodyGetsNoCallThroughToTheLoader|PalCrossProcessWaits\\.AForkWaitsOnProcessesAfterItsParentDid|pal_leaves_nothing_behind|HostilePeerTest\\.(PeersThatLeaveCallbacksUnansweredLeaveCallThreadsForAFreshPeer|HandOffsToAProcessThatNeverAcceptsGiveUp|MemoryAfterRoundsOfClosedHalfSentFramesReturnsNearItsStart)"
    ;;
esac
# In every build: the runs of a whole module in one shuffled process, which would run the tests
# left out above too; the plain build runs them, and order does not depend on the sanitizer.
exclude="${exclude:+$exclude|}\\.WholeShuffled\$"

# TVQ_JOBS bounds the build's and the test run's parallel jobs on a shared machine.
jobs="${TVQ_JOBS:-$(nproc)}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVQ_TESTS=ON "-DTVQ_SANITIZE=$sanitizer"
ninja -C "$build" -j "$jobs"
args=(--test-dir "$build" --output-on-failure -j "$jobs")
[ -n "$exclude" ] && args+=(-E "$exclude")
status=0
ctest "${args[@]}" "$@" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "==== $report"
    cat "$report"
  done
  echo "sanitizer reports: $(ls "$reports" | wc -l), in $reports" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
