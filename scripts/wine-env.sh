# Sourced by the other scripts: a Wine prefix of the project's own, and an X server for it.
# Usage: source scripts/wine-env.sh PREFIX_DIR [win32|win64]
# A win32 prefix (the default) is a 32-bit Windows; a win64 prefix is a 64-bit Windows with its
# 32-bit part, as our users have, and needs Wine's 64-bit half (wine64) beside the 32-bit one.
# Leaves WINEPREFIX, DISPLAY and friends exported; call wine_env_stop when done. The tests, the
# benchmarks and the screenshot run on an X server of their own, never on the user's screen, where a
# click or a change of focus would disturb them; only run.sh shows the program on the user's DISPLAY.

# Wine takes only an absolute prefix, and says otherwise only through the version check below.
export WINEPREFIX="$(realpath -m "$1")"
export WINEARCH="${2:-win32}"
export WINEDEBUG=-all
# Our driver stand-in must win over any builtin nvapi; no Mono or Gecko prompts on first boot.
export WINEDLLOVERRIDES="nvapi=n;mscoree=;mshtml=;winemenubuilder.exe="

wine_env_started_xvfb=""
wine_env_prefixes=()  # every prefix whose server wine_env_stop ends

# An Xvfb of our own, whatever DISPLAY says, made the DISPLAY (once: a second call keeps it).
wine_env_start_display() {
  if [ -n "$wine_env_started_xvfb" ] && kill -0 "$wine_env_started_xvfb" 2>/dev/null; then return 0; fi
  local n
  for n in $(seq 90 120); do
    [ -e "/tmp/.X${n}-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    wine_env_started_xvfb=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    kill "$wine_env_started_xvfb" 2>/dev/null || true
  done
  echo "wine-env: could not start Xvfb" >&2
  return 1
}

wine_env_init_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-env: creating Wine prefix $WINEPREFIX ($WINEARCH)"
    if [ "$WINEARCH" = win64 ]; then
      # Debian's wine command always takes the 32-bit loader when it is there: a 64-bit Windows
      # is made by the 64-bit one. Its 32-bit programs then run under the 32-bit loader as usual.
      WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    else
      wineboot --init >/dev/null 2>&1
    fi
  fi
  # A crash must end the process, not open a dialog that waits for a click.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # There is no window manager on Xvfb: without this, every window hidden waits for one in vain.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
}

# 32-bit Wine is a 32-bit Linux program: the kernel must run those. Some virtual machines (PVM
# guests, kernels without IA-32 emulation) cannot, and then wine fails in ways that say little.
wine_env_check_32bit() {
  local loader=/usr/lib/wine/wine
  [ -x "$loader" ] || return 0
  if ! "$loader" --version >/dev/null 2>&1; then
    echo "wine-env: this machine cannot run 32-bit Linux programs ($loader: $("$loader" --version 2>&1 | tail -n 1))," >&2
    echo "wine-env: so 32-bit Wine cannot run here. It needs a kernel with IA-32 emulation." >&2
    return 1
  fi
}

# 64-bit Wine runs on any 64-bit kernel; a win64 prefix needs it besides the 32-bit half.
wine_env_check_64bit() {
  [ "$WINEARCH" = win64 ] || return 0
  if ! /usr/lib/wine/wine64 --version >/dev/null 2>&1; then
    echo "wine-env: a 64-bit Wine prefix needs Wine's 64-bit half: install Debian's wine64 package" >&2
    return 1
  fi
}

wine_env_start_prefix() {
  wine_env_check_64bit
  mkdir -p "$WINEPREFIX"
  # Stay up between Wine processes: each start is then much quicker. (Fails harmlessly if one runs.)
  # Debian's wineserver command takes the 64-bit server when it is there, which serves a prefix of
  # either kind; a 32-bit program would start only the 32-bit one, which cannot serve a win64 prefix.
  wineserver -p 2>/dev/null || true
  wine_env_prefixes+=("$WINEPREFIX")
  # Always a console program next (wineboot or reg): a window program that is the first to reach
  # a newly started server waits for ever (seen with Wine 8).
  wine_env_init_prefix
}

# run.sh's display: the user's DISPLAY where one is set (run.sh has checked that it answers), else
# an Xvfb of our own.
wine_env_start_user_display() {
  [ -n "${DISPLAY:-}" ] || wine_env_start_display
}

# The prefix, on an X server of our own.
wine_env_start() {
  wine_env_check_32bit
  wine_env_start_display
  wine_env_start_prefix
}

# wine_env_add_prefix PREFIX_DIR win32|win64: makes and starts another prefix beside the current
# one, which stays current; wine_env_stop ends its server too.
wine_env_add_prefix() {
  local current_prefix="$WINEPREFIX" current_arch="$WINEARCH" status=0
  WINEPREFIX="$1" WINEARCH="$2"
  wine_env_start_prefix || status=$?
  WINEPREFIX="$current_prefix" WINEARCH="$current_arch"
  return $status
}

wine_env_stop() {
  local prefix
  [ ${#wine_env_prefixes[@]} -gt 0 ] || wine_env_prefixes=("$WINEPREFIX")
  for prefix in "${wine_env_prefixes[@]}"; do WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; done
  if [ -n "$wine_env_started_xvfb" ]; then kill "$wine_env_started_xvfb" 2>/dev/null || true; fi
}

# Fonts for a readable title bar. Tahoma has no Hangul: link a Korean font behind it. The caption
# buttons are drawn with Marlett, which this Wine finds only in the prefix's own font folder.
wine_env_install_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  [ -f /usr/share/wine/fonts/marlett.ttf ] && cp -f /usr/share/wine/fonts/marlett.ttf "$fonts/"
  local font=/usr/share/fonts/truetype/nanum/NanumGothic.ttf
  [ -f "$font" ] || return 0
  cp -f "$font" "$fonts/NanumGothic.ttf"
  local face
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d 'NanumGothic.ttf,NanumGothic' /f >/dev/null 2>&1
  done
}

# Puts the driver stand-in where the program looks for the driver, or takes it away.
wine_env_set_stand_in() {  # wine_env_set_stand_in PATH_TO_DLL | ""
  local target="$WINEPREFIX/drive_c/windows/system32/nvapi.dll"
  if [ -n "$1" ]; then cp -f "$1" "$target"; else rm -f "$target"; fi
}

# Opens every window of the prefix inside one Wine desktop of SIZE (WxH), which draws title bars
# itself, or, with "", on the display's own desktop.
wine_env_set_desktop() {  # wine_env_set_desktop SIZE | ""
  if [ -n "$1" ]; then
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$1" /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
  fi
}
