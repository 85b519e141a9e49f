# Shared steps of the end-to-end drivers (tests/e2e/run, run-mkpatch, run-hidpi): sourced,
# never run. The driver sets, before sourcing:
#   e2e_name   the prefix of its messages ("e2e", "e2e-mkpatch" ...)
#   out        its output folder (Wine prefix, screenshots, logs)
# and calls e2e_display "$@" first, so that it runs on a virtual X display of its own.
# Every step fails loudly (e2e_fail): nothing is waited for blindly, nothing is || true'd
# that a result depends on.

here="${here:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
e2e_jobs="${PT_JOBS:-4}"
scale="${E2E_SCALE:-1}"

e2e_fail() { echo "$e2e_name: FAIL: $*" >&2; exit 1; }
fail() { e2e_fail "$@"; }
note() { echo "$e2e_name: $*"; }

# Runs the driver again inside xvfb-run, so that xdotool, ImageMagick and Wine share one
# private display. A driver started by another one gets a display of its own as well.
e2e_display() {
  if [ "${PT_E2E_INNER:-}" != "$e2e_name" ]; then
    mkdir -p "$out"
    PT_E2E_INNER="$e2e_name" exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
  fi
}

e2e_need() {  # TOOL...
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || e2e_fail "$t is not installed (scripts/install-deps)"
  done
}

# Builds release TARGETS and patcher.exe; always brought up to date (output in
# $out/build.log, its end shown when a build fails). Sets exe.
e2e_build() {  # RELEASE-TARGET...
  local blog="$out/build.log"
  mkdir -p "$out"
  cd "$here"
  { [ -f build/release/build.ninja ] || cmake --preset release; } >"$blog" 2>&1 &&
    cmake --build build/release -j "$e2e_jobs" --target "$@" >>"$blog" 2>&1 ||
    { tail -30 "$blog" >&2; e2e_fail "the release tools ($*) do not build (log: $blog)"; }
  { [ -f build/win32/build.ninja ] || cmake --preset win32; } >>"$blog" 2>&1 &&
    cmake --build build/win32 -j "$e2e_jobs" --target patcher >>"$blog" 2>&1 ||
    { tail -30 "$blog" >&2; e2e_fail "patcher.exe does not build (log: $blog)"; }
  exe="$here/build/win32/installer/patcher.exe"
  [ -f "$exe" ] || e2e_fail "patcher.exe was not built"
}

# --- the Wine prefix -------------------------------------------------------------------
# A prefix of the driver's own in $out/wineprefix, created on first use; a failed wineboot
# fails the run. It is a 64-bit prefix, as a player's Windows is: the 32-bit patcher.exe
# runs in it under WoW64. The shell folders (Desktop, Documents ...) are kept inside the prefix:
# Wine links them to $HOME, where links written by the patcher would escape the test.
e2e_prefix() {
  export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
  export PT_WINE_XVFB=0
  e2e_wine=1
  if [ -f "$WINEPREFIX/system.reg" ] && ! grep -q '^#arch=win64' "$WINEPREFIX/system.reg"; then
    note "$WINEPREFIX is not a 64-bit prefix: creating it again"
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    note "creating the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    if ! wineboot -i >"$out/wineboot.log" 2>&1 || ! wineserver -w; then
      tail -20 "$out/wineboot.log" >&2
      e2e_fail "wineboot could not create the Wine prefix (log: $out/wineboot.log)"
    fi
    [ -f "$WINEPREFIX/system.reg" ] || e2e_fail "wineboot left no registry in $WINEPREFIX"
    grep -q '^#arch=win64' "$WINEPREFIX/system.reg" || e2e_fail "wineboot made no 64-bit prefix"
  fi
  local l
  for l in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$l" ]; then rm -f "$l" && mkdir -p "$l"; fi
  done
  # No shortcut of an earlier run may count for this one.
  find "$WINEPREFIX/drive_c/users" "$WINEPREFIX/drive_c/ProgramData" -iname '*.lnk' -delete 2>/dev/null || true
  ! find "$WINEPREFIX/drive_c/users" "$WINEPREFIX/drive_c/ProgramData" -iname '*.lnk' 2>/dev/null | grep -q . ||
    e2e_fail "links of an earlier run cannot be removed from $WINEPREFIX"
}

# The installed game's registry record: KEY GAME-FOLDER (Windows path) DISTRIBUTION. It is
# written as the game's 32-bit installer writes it on 64-bit Windows: in the registry's
# 32-bit view only (HKLM\SOFTWARE\Wow6432Node\...); the 64-bit view must not have the key.
e2e_game_record() {
  local key="$1" v
  for v in 32 64; do  # absent on the first run
    wine reg delete "$key" /f /reg:$v >/dev/null 2>&1 || true
  done
  wine reg add "$key" /v 'Install Dir' /t REG_SZ /d "$2" /f /reg:32 >/dev/null &&
    wine reg add "$key\\Version Info" /v 'Main version name' /t REG_SZ /d 'Ranmoor 1.0' /f /reg:32 >/dev/null &&
    wine reg add "$key\\Version Info" /v 'Patch version' /t REG_DWORD /d 101 /f /reg:32 >/dev/null &&
    wine reg add "$key\\Version Info" /v 'Distribution' /t REG_DWORD /d "$3" /f /reg:32 >/dev/null &&
    wine reg add "$key\\Version Info" /v 'Language' /t REG_DWORD /d 1 /f /reg:32 >/dev/null ||
    e2e_fail "cannot write the game's registry record $key"
  e2e_no_key64 "$key"
}

# Fails when KEY exists in the registry's 64-bit view (the patcher must create nothing there).
e2e_no_key64() {  # KEY
  if wine reg query "$1" /reg:64 >/dev/null 2>&1; then
    e2e_fail "the key $1 exists in the registry's 64-bit view"
  fi
}

# Every value of a registry key in the 32-bit view, one "NAME<tab>TYPE<tab>DATA" line each,
# sorted.
e2e_record() {  # KEY
  wine reg query "$1" /reg:32 2>/dev/null | tr -d '\r' | grep REG_ | sed -E 's/^ +//; s/ {4}/\t/g' | sort
}

# --- the display's DPI ----------------------------------------------------------------
# The patcher scales its window by the display DPI (HKCU\Control Panel\Desktop LogPixels):
# e2e_dpi sets it to 96 x scale and remembers the value it found; it is put back by
# e2e_dpi_restore and, on any exit, by the driver's cleanup.
e2e_dpikey='HKCU\Control Panel\Desktop'
e2e_dpi_old=""   # the value found, "none" when there was none
e2e_dpi_value() {  # empty when there is none
  { wine reg query "$e2e_dpikey" /v LogPixels 2>/dev/null || true; } | tr -d '\r' |
    sed -n 's/.*LogPixels[[:space:]]\+REG_DWORD[[:space:]]\+\(0x[0-9a-fA-F]\+\).*/\1/p'
}
e2e_dpi() {
  e2e_dpi_old=$(e2e_dpi_value)
  e2e_dpi_old="${e2e_dpi_old:-none}"
  wine reg add "$e2e_dpikey" /v LogPixels /t REG_DWORD /d $((96 * scale)) /f >/dev/null ||
    e2e_fail "cannot set LogPixels"
  wineserver -w  # the patcher, started next, reads the value afresh
  note "display DPI $((96 * scale)) (LogPixels was $e2e_dpi_old)"
}
e2e_dpi_restore() {
  [ -n "$e2e_dpi_old" ] || return 0
  if [ "$e2e_dpi_old" = none ]; then
    wine reg delete "$e2e_dpikey" /v LogPixels /f >/dev/null 2>&1
  else
    wine reg add "$e2e_dpikey" /v LogPixels /t REG_DWORD /d $((e2e_dpi_old)) /f >/dev/null 2>&1
  fi
  local found
  found=$(e2e_dpi_value)
  [ "${found:-none}" = "$e2e_dpi_old" ] || { echo "$e2e_name: LogPixels not restored ($found)" >&2; return 1; }
  e2e_dpi_old=""
  wineserver -w 2>/dev/null || true
}

# --- the patcher's run ---------------------------------------------------------------
pid=""
e2e_wine=""  # set once the driver's own prefix is in use: only that one is cleaned up
e2e_cleanup() {
  [ -n "$e2e_wine" ] || return 0
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  e2e_dpi_restore || true
}
trap e2e_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts DIR/patcher.exe (DIR also gets its patch.log) and finds its window, titled TITLE.
# The window must be the client area of 437 x 320 times the scale, with no frame or a
# frame of one pixel. Sets pid, W, H (client size), cx, cy (client origin on the screen)
# and log.
e2e_start() {  # DIR TITLE
  local dir="$1" title="$2" win="" X Y WIDTH HEIGHT fw fh
  log="$dir/patch.log"
  rm -f "$log"
  pages_seen=0
  (cd "$dir" && exec "$here/scripts/wine-run" ./patcher.exe) &
  pid=$!
  for _ in $(seq 1 120); do
    win=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || e2e_fail "patcher.exe ended before its window appeared"
    sleep 0.5
  done
  [ -n "$win" ] || e2e_fail "no patcher window titled $title"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  W=$((437 * scale)) H=$((320 * scale))
  note "window $win at $X,$Y size ${WIDTH}x$HEIGHT (client ${W}x$H expected)"
  fw=$((WIDTH - W)) fh=$((HEIGHT - H))
  { [ "$fw" = 0 ] || [ "$fw" = 2 ]; } && { [ "$fh" = 0 ] || [ "$fh" = 2 ]; } ||
    e2e_fail "window is ${WIDTH}x$HEIGHT, not a ${W}x$H client area (scale $scale)"
  cx=$((X + fw / 2)) cy=$((Y + fh / 2))
}

# The log's page lines are read in order: each step must add exactly the next one.
page_lines() { tr -d '\r' <"$log" 2>/dev/null | grep -E '^\[ *[0-9]+\.[0-9]{3}\] page [0-9]+ ' || true; }
expect_page() {  # NUMBER NAME WHAT-LED-THERE
  local lines n=0 line last
  for _ in $(seq 1 300); do
    lines=$(page_lines)
    n=$(printf '%s' "$lines" | grep -c . || true)
    [ "$n" -gt "$pages_seen" ] && break
    sleep 0.1
  done
  last=$(printf '%s\n' "$lines" | tail -1 | sed 's/^\[[^]]*\] //')
  [ "$n" -gt "$pages_seen" ] ||
    e2e_fail "$3: no page was shown after it (expected page $1 $2; last in patch.log: ${last:-none})"
  pages_seen=$((pages_seen + 1))
  line=$(printf '%s\n' "$lines" | sed -n "${pages_seen}p" | sed 's/^\[[^]]*\] //')
  case "$line" in
    "page $1 $2 shown"*) note "$3 -> $line" ;;
    *) e2e_fail "$3: expected page $1 $2, patch.log shows: $line" ;;
  esac
}

# Buttons of the right column, at 96 DPI: 1 at the bottom, 2 above it, 3 at the top.
button() {
  local y
  case $1 in 1) y=305 ;; 2) y=282 ;; 3) y=15 ;; *) e2e_fail "no button $1" ;; esac
  xdotool mousemove $((cx + 393 * scale)) $((cy + y * scale)) sleep 0.2 click 1
}

# --- screenshots -------------------------------------------------------------------------
# shot NAME: the client area once the page is drawn (two captures in a row the same) into
# $shots/NAME.png. With refs set it is compared with $refs/NAME.png (enlarged by nearest
# neighbour at larger scales) within E2E_SHOT_FUZZ and E2E_SHOT_TOLERANCE; a page that
# differs is kept in mismatches with a diff image in $diffs. With E2E_UPDATE_REFERENCES=1
# the screenshot becomes the reference instead. A page with next to no colours (blank)
# always fails.
shots="$out/shots"
diffs="$out/diff"
refs="${refs:-}"
fuzz="${E2E_SHOT_FUZZ:-10%}"
tolerance=$((${E2E_SHOT_TOLERANCE:-150} * scale * scale))
update="${E2E_UPDATE_REFERENCES:-}"
mismatches=()
shot() {  # NAME
  local name="$1" ref="${refs:+$refs/$1.png}" pixels
  sleep 0.5
  import -window root -crop "${W}x$H+$cx+$cy" +repage "$shots/$name.png"
  for _ in $(seq 1 20); do
    sleep 0.3
    import -window root -crop "${W}x$H+$cx+$cy" +repage "$out/again.png"
    [ "$(compare -metric AE "$shots/$name.png" "$out/again.png" null: 2>&1)" = 0 ] && break
    mv "$out/again.png" "$shots/$name.png"
  done
  rm -f "$out/again.png"
  [ "$(identify -format '%k' "$shots/$name.png")" -gt 8 ] || e2e_fail "page $name is blank"
  [ -n "$ref" ] || { note "screenshot $name taken"; return 0; }
  if [ -n "$update" ]; then
    # An unchanged page keeps its file, so a refresh changes only what was redrawn.
    if [ -f "$ref" ] && [ "$(compare -metric AE "$ref" "$shots/$name.png" null: 2>&1)" = 0 ]; then
      note "reference $name unchanged"
    else
      mkdir -p "$refs"
      convert "$shots/$name.png" -strip -define png:exclude-chunks=date,time "$ref"
      note "reference $name written"
    fi
    return 0
  fi
  [ -f "$ref" ] || { mismatches+=("$name: no reference $ref (tests/e2e/refresh-references)"); return 0; }
  if [ "$scale" != 1 ]; then
    convert "$ref" -sample "$((scale * 100))%" "$out/ref-$name.png"
    ref="$out/ref-$name.png"
  fi
  set +e
  pixels=$(compare -metric AE -fuzz "$fuzz" "$ref" "$shots/$name.png" "$diffs/$name.png" 2>&1)
  set -e
  case "$pixels" in
    '' | *[!0-9.e+]*) mismatches+=("$name: cannot be compared with $ref: $pixels") ;;
    *)
      pixels=$(printf '%.0f' "$pixels")
      if [ "$pixels" -gt "$tolerance" ]; then
        mismatches+=("$name: $pixels pixels differ from $ref (tolerance $tolerance); diff: $diffs/$name.png")
      else
        note "screenshot $name matches its reference ($pixels pixels differ)"
        rm -f "$diffs/$name.png"
      fi
      ;;
  esac
}
# Fails when a page differed from its reference (after the other checks, so that one run
# shows every difference).
e2e_mismatches() {
  [ ${#mismatches[@]} -gt 0 ] || return 0
  local m
  for m in "${mismatches[@]}"; do echo "$e2e_name: page drawn differently: $m" >&2; done
  e2e_fail "${#mismatches[@]} page(s) differ from their reference (tests/e2e/refresh-references renews them on purpose)"
}

# Pixels of LARGE that differ from SMALL enlarged by FACTOR by nearest neighbour (exact,
# no fuzz); the size must match too.
e2e_pair_ae() {  # SMALL LARGE FACTOR
  local big
  big="$out/pair-$(basename "$1")"
  convert "$1" -sample "$(($3 * 100))%" "$big" || return 1
  [ "$(identify -format '%wx%h' "$big")" = "$(identify -format '%wx%h' "$2")" ] ||
    { echo "size $(identify -format '%wx%h' "$2") not $(identify -format '%wx%h' "$big")"; return 0; }
  compare -metric AE "$big" "$2" null: 2>&1 || true
  rm -f "$big"
}

# --- the end of the run -----------------------------------------------------------------
# Waits for the patcher to end after WHAT; it must end with exit code 0, and patch.log
# must end with "exit code 0", show no more pages than the walk saw and report no
# problem. patch.log is copied to $out/patch.log.
e2e_finish() {  # WHAT
  local code=""
  for _ in $(seq 1 40); do
    if ! kill -0 "$pid" 2>/dev/null; then
      set +e
      wait "$pid"
      code=$?
      set -e
      break
    fi
    sleep 0.5
  done
  [ -n "$code" ] || e2e_fail "patcher.exe did not end after $1"
  pid=""
  wineserver -w 2>/dev/null || true
  [ -f "$log" ] || e2e_fail "patcher.exe wrote no $log"
  cp "$log" "$out/patch.log"
  [ "$code" = 0 ] || e2e_fail "exit code $code (patch.log: $out/patch.log)"
  tail -1 "$log" | tr -d '\r' | grep -Eq '\] exit code 0$' || e2e_fail "patch.log does not end with exit code 0"
  [ "$(page_lines | grep -c .)" = "$pages_seen" ] || e2e_fail "patch.log shows more pages than the walk went through"
  if tr -d '\r' <"$log" | grep -E 'FAILED|NOT written|message box|error shown' >"$out/log-problems.txt"; then
    cat "$out/log-problems.txt" >&2
    e2e_fail "patch.log reports problems (above)"
  fi
  note "patch.log: every step logged, ends with exit code 0"
}

# Every shortcut of the prefix, sorted by its place: the user's folders as "Desktop/..." and
# "Start Menu/..." (below drive_c/users/NAME/, AppData/Roaming/Microsoft/Windows/ left out),
# the all users' ones (an elevated run's: drive_c/users/Public/Desktop and
# drive_c/ProgramData/Microsoft/Windows/Start Menu) as "All users/Desktop/..." and
# "All users/Start Menu/...", each followed by its fields as lnkinfo reads them.
e2e_link_fields() {  # LNK-FILE
  lnkinfo "$1" | tr -d '\r' | awk -F'\t+: ' '
    /^\tLocal path\t/ {t=$2} /^\tCommand line arguments\t/ {a=$2}
    /^\tWorking directory\t/ {w=$2} /^\tIcon location\t/ {i=$2}
    /^\tIcon index\t/ {x=$2} /^\tDescription\t/ {d=$2}
    END { printf "  target=%s\n  arguments=%s\n  working folder=%s\n", t, a, w;
          printf "  icon=%s\n  description=%s\n", (i == "" ? "" : i "," x), d }'
}
e2e_links() {
  local c="$WINEPREFIX/drive_c" rel l
  while IFS=$'\t' read -r rel l; do
    printf '%s\n' "$rel"
    e2e_link_fields "$l"
  done < <(find "$c/users" "$c/ProgramData" -iname '*.lnk' 2>/dev/null | while IFS= read -r l; do
    rel="${l#"$c"/}"
    case "$rel" in
      users/Public/*) rel="All users/${rel#users/Public/}" ;;
      ProgramData/Microsoft/Windows/*) rel="All users/${rel#ProgramData/Microsoft/Windows/}" ;;
      users/*) rel="${rel#users/*/}"; rel="${rel#AppData/Roaming/Microsoft/Windows/}" ;;
    esac
    printf '%s\t%s\n' "$rel" "$l"
  done | LC_ALL=C sort)
}

# Fails unless FOUND equals EXPECTED, showing the difference (< expected, > found).
e2e_same() {  # WHAT EXPECTED FOUND
  [ "$2" = "$3" ] && return 0
  diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/  /' >&2 || true
  e2e_fail "$1 differ from the expected ones (< expected, > found)"
}
