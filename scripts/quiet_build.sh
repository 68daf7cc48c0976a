# Sourced by the scripts: configures and builds with the output kept in a file, showing only a
# one-line progress on a terminal, and the failing steps when the build fails.
#   quiet_build <build folder> <cmake configure arguments...> -- <targets...>
# The build runs as many jobs as this process has cores, at most 8 on a larger, shared machine
# (ninja's own choice is every core of the machine and 2 more); TVQ_BUILD_JOBS sets the number.

quiet_build() {
  local build="$1"; shift
  local configure=() targets=()
  while (($#)) && [ "$1" != "--" ]; do configure+=("$1"); shift; done
  (($#)) && shift
  targets=("$@")
  local jobs="${TVQ_BUILD_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}"
  if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "TVQ_BUILD_JOBS must be a number of jobs above 0, not '$jobs'" >&2
    return 2
  fi
  mkdir -p "$build"
  local log="$build/build-output.log"
  if ! cmake -S . -B "$build" -G Ninja "${configure[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    echo "configuring $build failed" >&2
    return 1
  fi
  local args=(--build "$build" --parallel "$jobs")
  ((${#targets[@]})) && args+=(--target "${targets[@]}")
  local started=$SECONDS status=0
  if [ -t 1 ]; then
    # ninja's "[done/total] step" lines become one line that keeps being rewritten.
    { cmake "${args[@]}" 2>&1; echo "$?" >"$build/.build-status"; } | tee -a "$log" |
      awk '/^\[[0-9]+\/[0-9]+\]/ { printf "\r\033[Kbuilding %s", $1; fflush() } END { printf "\r\033[K" }'
    status="$(cat "$build/.build-status")"
    rm -f "$build/.build-status"
  else
    cmake "${args[@]}" >>"$log" 2>&1 || status=$?
  fi
  if ((status != 0)); then
    # From ninja's first failed step on, capped: that is where the compiler's message is.
    if grep -q '^FAILED:' "$log"; then
      awk '/^FAILED:/ { on = 1 } on' "$log" | head -n 200 >&2
    else
      tail -n 40 "$log" >&2
    fi
    echo "the build failed; its whole output is in $log" >&2
    return "$status"
  fi
  echo "built in $((SECONDS - started)) s (output in $log)"
}
