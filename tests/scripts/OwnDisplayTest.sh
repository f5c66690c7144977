#!/usr/bin/env bash
# The tests (and the benchmarks and the screenshot) run on an X server of their own, whatever DISPLAY
# says: on a desktop, the user's screen is never theirs. Only run.sh opens the program on the
# user's DISPLAY. Here an Xvfb stands for the user's screen.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
user_xvfb=""
trap '[ -z "$user_xvfb" ] || kill "$user_xvfb" 2>/dev/null; rm -rf "$scratch"' EXIT

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

# The user's screen, on a display number of its own.
for n in $(seq 150 180); do
  [ -e "/tmp/.X${n}-lock" ] && continue
  Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  user_xvfb=$!
  for _ in $(seq 50); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break 2; sleep 0.1; done
  kill "$user_xvfb" 2>/dev/null
  user_xvfb=""
done
[ -n "$user_xvfb" ] || { echo "FAILED: could not start an Xvfb for the user's screen"; exit 1; }
user_display=":$n"

# What the scripts' display functions leave: DISPLAY, and the Xvfb they started, if any.
# shellcheck disable=SC2016
result="$(DISPLAY="$user_display" bash -c '
  source "$1/scripts/wine-env.sh" "$2/prefix"
  wine_env_start_display || exit 1
  first="$DISPLAY $wine_env_started_xvfb"
  xdpyinfo >/dev/null 2>&1 || { echo "no answer on $DISPLAY"; exit 1; }
  wine_env_start_display || exit 1
  echo "$first | $DISPLAY $wine_env_started_xvfb"
  wine_env_stop
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 || exit 0; sleep 0.1; done
  echo "its Xvfb still answers after wine_env_stop"
  exit 1
' bash "$root" "$scratch" 2>&1)"
status=$?
own_display="${result%% *}"
if [ "$status" -ne 0 ]; then
  fail "wine_env_start_display with DISPLAY=$user_display: $result"
elif [ "$own_display" = "$user_display" ] || [[ "$result" != :[0-9]*" "[0-9]*" | "* ]]; then
  fail "wine_env_start_display with DISPLAY=$user_display took [$result], not an Xvfb of its own"
elif [ "${result%% | *}" != "${result##* | }" ]; then
  fail "a second wine_env_start_display started another server: $result"
else
  pass "the tests' display is an Xvfb of their own ($own_display), not the user's $user_display, and stops with them"
fi

# shellcheck disable=SC2016
result="$(DISPLAY="$user_display" bash -c '
  source "$1/scripts/wine-env.sh" "$2/prefix"
  wine_env_start_user_display || exit 1
  echo "$DISPLAY ${wine_env_started_xvfb:-none}"
' bash "$root" "$scratch" 2>&1)"
if [ "$result" = "$user_display none" ]; then
  pass "run.sh's display is the user's $user_display"
else
  fail "wine_env_start_user_display with DISPLAY=$user_display gave [$result]"
fi
[ "$failures" -eq 0 ]
