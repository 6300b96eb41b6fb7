#!/usr/bin/env bash
# Quit while a sheet is open, as a user meets it: the app on a display with a system tray, its
# settings window opened from the icon's menu, and the app ended once while a sheet is open, by
# the menu's Quit, by the Quit keys pressed in the sheet, or by a signal from the desktop or a
# terminal (SIGTERM, SIGINT, SIGHUP). The app ends with status 0 each time:
#   - while an account is being added and its tool's login waits for the browser (each way): the
#     tool is ended and no account is left half-made; the address the tool printed was opened by
#     nobody but the tool;
#   - with the uninstall sheet showing its plan: nothing is uninstalled;
#   - while an uninstall runs (an account's sign-out takes a while), by the menu's Quit or
#     SIGTERM: the run ends first, and the home folder is in the Trash. A start on the home while
#     the app quits so waits for it to end and is then the home's app.
# Exits 77 (skipped) when no display starts.
#
# usage: quit-with-sheet.sh <test app> <test helper>
set -uo pipefail
app="$1" helper="$2"

source "$(dirname "$0")/desktop.sh"

# A fake Claude Code: its login prints a sign-in address and waits for a browser (or signs the
# folder in, with $FAKE_STATE/signs-in); its sign-in check answers from the folder; its logout
# lasts while the test holds it (until $FAKE_STATE/logout-ends exists, at most a minute), so that
# an uninstall is under way for as long as the test needs however slowly the machine runs. Every call
# is logged. A fake xdg-open logs what it is asked to open.
mkdir -p "$work/bin" "$work/state"
cat >"$work/bin/claude" <<'SH'
#!/bin/sh
echo "$*" >>"$FAKE_STATE/calls"
case "$1 $2" in
  'auth login')
    echo 'https://claude.ai/oauth/authorize?code=true&state=e2e'
    if [ -e "$FAKE_STATE/signs-in" ]; then
      echo '{"loggedIn":true,"email":"ada@example.com","subscriptionType":"max"}' >"$CLAUDE_CONFIG_DIR/signed-in"
      exit 0
    fi
    echo $$ >"$FAKE_STATE/login.pid"
    exec sleep 120 ;;
  'auth status')
    if [ -e "$CLAUDE_CONFIG_DIR/signed-in" ]; then cat "$CLAUDE_CONFIG_DIR/signed-in"; else echo '{"loggedIn":false}'; fi ;;
  'auth logout')
    for _ in $(seq 600); do
      [ -e "$FAKE_STATE/logout-ends" ] && break
      sleep 0.1
    done
    rm -f "$CLAUDE_CONFIG_DIR/signed-in" ;;
esac
SH
cat >"$work/bin/xdg-open" <<'SH'
#!/bin/sh
echo "$*" >>"$FAKE_STATE/opened"
SH
chmod +x "$work/bin/claude" "$work/bin/xdg-open"
# A logout ends at once unless a case holds it.
: >"$work/state/logout-ends"
tools=(PATH="$work/bin:/usr/bin:/bin" FAKE_STATE="$work/state")

# A home whose getting-started tour was shown before: no tour window stands in the way.
new_home() {
  rm -rf "$work/home"
  (umask 077 && mkdir -p "$work/home/state")
  printf '{\n  "shownAt": "2026-01-01T00:00:00.000Z"\n}\n' >"$work/home/state/getting-started.json"
}

# The app started on the home, its icon docked; sets icon_x and icon_y.
start() {
  : >"$work/app.log"
  start_app "$work/home" "${tools[@]}"
  docked || fail "no icon docked in the tray; app log: $(cat "$work/app.log")"
  sleep 0.5
  icon_x=$((px + pw / 2)) icon_y=$((py + ph / 2))
}

# The icon's menu, then its items by the keys given (Down from the top, Up from the bottom).
# The keys wait for the menu's window to show (at most 5 s), so a slow machine can't send them first.
menu() {
  local before
  before="$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)"
  xdotool mousemove "$icon_x" "$icon_y" click 3
  for _ in $(seq 50); do
    [ "$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)" -gt "$before" ] && break
    sleep 0.1
  done
  sleep 0.3
  xdotool key "$@"
}

# The app's visible window named $1 (an anchored pattern), waited for; empty when none came.
window_named() {
  local found=""
  for _ in $(seq 100); do
    found="$(xdotool search --all --onlyvisible --pid "$app_pid" --name "$1" 2>/dev/null | head -n 1)"
    [ -n "$found" ] && break
    sleep 0.1
  done
  echo "$found"
}

# The settings window from the menu's Settings… (the seventh enabled item); sets sx sy sw sh.
open_settings() {
  menu Down Down Down Down Down Down Down Return
  settings="$(window_named '^Zumbrel Settings$')"
  [ -n "$settings" ] || fail "no settings window; app log: $(cat "$work/app.log")"
  sleep 0.8
  read -r sx sy sw sh < <(geometry "$settings")
}

# The settings window's General page, then its Uninstall… button (at the page's bottom right);
# sets sheet.
open_uninstall() {
  open_settings
  xdotool mousemove $((sx + sw - 91)) $((sy + sh - 56)) click 1
  sheet="$(window_named '^Uninstall Zumbrel$')"
  [ -n "$sheet" ] || fail "no uninstall sheet opened"
  sleep 1.5
}

# Asks the app to quit once, `how`: "menu" (the menu's Quit, its last item), "keys" (Ctrl+Q in the
# window that has the focus) or a signal's name.
ask_quit() {
  case "$1" in
    menu) menu Up Return ;;
    keys) xdotool key ctrl+q ;;
    *) kill -s "$1" "$app_pid" ;;
  esac
}

# Ends the app once, `how` (as ask_quit). The app must end within `limit` tenths of a second with
# status 0.
quit_once() {
  ask_quit "$1"
  quit_ended "$@"
}
quit_ended() {
  local how="$1" limit="$2"
  for _ in $(seq "$limit"); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "one quit ($how) did not end the app; app log: $(cat "$work/app.log")"
  wait "$app_pid"
  local status=$?
  [ "$status" -eq 0 ] || fail "the app quit ($how) with status $status; app log: $(cat "$work/app.log")"
}

# --- Adding an account ------------------------------------------------------------------------
quit_while_adding() {
  local how="$1"
  new_home
  : >"$work/state/calls"
  rm -f "$work/state/login.pid" "$work/state/opened"
  start
  open_settings
  # Profiles is the sidebar's second row (rows 32 px tall, 2 px apart, from 8 px down); its Add
  # Profile button sits at the page's top right.
  xdotool mousemove $((sx + 100)) $((sy + 8 + 34 + 16)) click 1
  sleep 0.8
  xdotool mousemove $((sx + sw - 87)) $((sy + 44)) click 1
  [ -n "$(window_named '^Add a Profile$')" ] || fail "no add sheet opened"
  sleep 0.5
  xdotool type --delay 50 work
  xdotool key Return
  for _ in $(seq 100); do
    [ -s "$work/state/login.pid" ] && break
    sleep 0.1
  done
  [ -s "$work/state/login.pid" ] || fail "the tool's login did not start; app log: $(cat "$work/app.log")"
  login="$(cat "$work/state/login.pid")"
  grep -q '"claude-work"' "$work/home/config.json" || fail "no pending account while signing in"
  sleep 0.5
  quit_once "$how" 100
  kill -0 "$login" 2>/dev/null && fail "the tool's login still runs after quitting ($how)"
  grep -q '"claude-work"' "$work/home/config.json" &&
    fail "the half-made account stayed ($how): $(cat "$work/home/config.json")"
  [ -d "$work/home/profiles/claude/work" ] && fail "the half-made account's folder stayed ($how)"
  [ -e "$work/state/opened" ] && fail "the app opened the sign-in address itself: $(cat "$work/state/opened")"
  echo "one quit ($how) while adding an account: status 0, the tool ended, nothing half-made, no second browser"
}
for how in menu keys TERM INT HUP; do
  quit_while_adding "$how"
done

# --- The uninstall sheet showing its plan ------------------------------------------------------
new_home
start
open_uninstall
quit_once menu 100
[ -f "$work/home/state/getting-started.json" ] || fail "quitting over the plan uninstalled something"
echo "one Quit over the uninstall plan: status 0, nothing uninstalled"

# --- An uninstall under way --------------------------------------------------------------------
# With `again`, the app is started a second time on the home while it quits.
quit_while_uninstalling() {
  local how="$1" again="${2:-}"
  new_home
  rm -rf "$work/data/Trash"
  : >"$work/state/signs-in"
  env -i HOME="$work/user" ZUMBREL_TEST_REAL_HOME="$work/user" ZUMBREL_HOME="$work/home" \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" "${tools[@]}" \
    "$helper" profile add claude --name work >"$work/helper.log" 2>&1 ||
    fail "the helper could not add an account: $(cat "$work/helper.log")"
  rm -f "$work/state/signs-in" "$work/state/logout-ends"
  : >"$work/state/calls"
  start
  open_uninstall
  # The sheet's Uninstall pill is the last button of its bottom row, 20 px in from its corner.
  read -r ux uy uw uh < <(geometry "$sheet")
  xdotool mousemove $((ux + uw - 65)) $((uy + uh - 33)) click 1
  for _ in $(seq 50); do
    grep -q 'auth logout' "$work/state/calls" 2>/dev/null && break
    sleep 0.1
  done
  grep -q 'auth logout' "$work/state/calls" 2>/dev/null || fail "the uninstall did not start signing out"
  # The sign-out lasts until the test lets it end, once the quit has been asked for.
  if [ -z "$again" ]; then
    ask_quit "$how"
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || fail "quitting ($how) did not wait for the uninstall under way"
    : >"$work/state/logout-ends"
    quit_ended "$how" 200
    [ -e "$work/home" ] && fail "quitting ($how) cut the uninstall short: the home is still there"
  else
    ask_quit "$how"
    sleep 0.5
    local first="$app_pid"
    start_app "$work/home"
    local second="$app_pid"
    app_pid="$first"
    local waits="Zumbrel is quitting on $work/home; starting once it has ended"
    for _ in $(seq 300); do
      grep -qF "$waits" "$work/app.log" && break
      kill -0 "$second" 2>/dev/null || break
      sleep 0.1
    done
    grep -qF "$waits" "$work/app.log" || fail "the start did not say it waits; app log: $(cat "$work/app.log")"
    : >"$work/state/logout-ends"
    quit_ended "$how" 200
    kill -0 "$second" 2>/dev/null || fail "a start while the app quit ended with it; app log: $(cat "$work/app.log")"
    # It is the home's app now: a further start hands over to it.
    start_app "$work/home"
    local further="$app_pid"
    for _ in $(seq 300); do
      kill -0 "$further" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$further" 2>/dev/null && fail "a further start did not hand over; app log: $(cat "$work/app.log")"
    wait "$further" || fail "a further start ended with status $?; app log: $(cat "$work/app.log")"
    kill -0 "$second" 2>/dev/null || fail "the start that waited is gone; app log: $(cat "$work/app.log")"
    kill -TERM "$second"
    wait "$second" || fail "the start that waited ended with status $?"
    echo "a start while the app quit (uninstalling) waited for it to end, then ran as the home's app"
  fi
  ls "$work/data/Trash/files" | grep -q . || fail "the home is not in the Trash"
  echo "one quit ($how) while uninstalling: the run ended first, then the app with status 0"
}
for how in menu TERM; do
  quit_while_uninstalling "$how"
done
quit_while_uninstalling menu again
exit 0
