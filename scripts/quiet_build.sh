# Sourced by the scripts: configures and builds with the output kept in a file, showing only a
# one-line progress on a terminal, and the failing steps when the build fails.
#   quiet_build <build folder> <cmake configure arguments...> -- <targets...>

quiet_build() {
  local build="$1"; shift
  local configure=() targets=()
  while (($#)) && [ "$1" != "--" ]; do configure+=("$1"); shift; done
  (($#)) && shift
  targets=("$@")
  mkdir -p "$build"
  local log="$build/build-output.log"
  if ! cmake -S . -B "$build" -G Ninja "${configure[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    echo "configuring $build failed" >&2
    return 1
  fi
  local args=(--build "$build")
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
