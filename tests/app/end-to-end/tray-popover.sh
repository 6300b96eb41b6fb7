#!/usr/bin/env bash
# The app as a user meets it: started on a display with a system tray (trayer on Xvfb, over a
# private session bus, so the icon docks in the tray), its icon found and clicked, and the panel
# seen on screen under the icon; then a right click on the icon, and its menu seen beside it; then
# the menu's command-line item, which opens the settings window on Command Line, and the quit keys
# there, which end the app cleanly. Saves a screenshot of each. Exits 77 (skipped) when no display
# starts.
#
# usage: tray-popover.sh <test app> <screen-grab> <screenshot.png> <menu screenshot.png>
#                        <settings screenshot.png>
set -uo pipefail
app="$1" grab="$2" shot="$3" menu_shot="$4" settings_shot="$5"

source "$(dirname "$0")/desktop.sh"

# The app on a home of its own, whose getting-started tour was shown before: no tour window
# stands in the way.
(umask 077 && mkdir -p "$work/home/state")
printf '{\n  "shownAt": "2026-01-01T00:00:00.000Z"\n}\n' >"$work/home/state/getting-started.json"
start_app "$work/home"

# The icon docks: the panel grows to hold it. Every wait below is for the state the next step
# needs (a window mapped, placed, gone), with a generous limit, never a fixed pause: on a loaded
# machine the app may take seconds to answer.
docked
kill -0 "$app_pid" 2>/dev/null || fail "the app ended: $(cat "$work/app.log")"
[ "$pw" -ge 16 ] || fail "no icon docked in the tray (panel ${pw}x${ph})"

icon_x=$((px + pw / 2)) icon_y=$((py + ph / 2))
xdotool mousemove "$icon_x" "$icon_y" click 1

# The panel: the app's largest visible window, under the icon.
wait_for 30 find_popover && settled "$popover" && ox=$gx oy=$gy ow=$gw oh=$gh
mkdir -p "$(dirname "$shot")"
QT_QPA_PLATFORM=xcb "$grab" "$shot" || echo "(no screenshot: screen-grab failed)"
[ -n "$popover" ] || fail "no panel opened after clicking the icon; app log: $(cat "$work/app.log")"
[ -n "${ow:-}" ] || fail "the panel never settled in one place"
echo "icon at $icon_x,$icon_y; panel at $ox,$oy ${ow}x${oh}; screenshot $shot"
[ "$oy" -ge $((py + ph - 2)) ] || fail "the panel is not below the icon"
[ "$oy" -le $((py + ph + 40)) ] || fail "the panel is not next to the icon"
[ "$((ox + ow))" -le 1280 ] || fail "the panel runs off the screen"
[ "$icon_x" -ge "$ox" ] && [ "$icon_x" -le "$((ox + ow))" ] || fail "the panel is not under the icon"

# A click on the icon closes the panel again.
xdotool mousemove "$icon_x" "$icon_y" click 1
popover_gone() { ! xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$popover"; }
wait_for 30 popover_gone || fail "the panel did not close"

# A right click opens the icon's menu instead: a window of the app, taller than wide, at the icon.
xdotool mousemove "$icon_x" "$icon_y" click 3
menu=""
find_menu() {
  local window mx my mw mh
  for window in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [ "$window" = "$popover" ] && continue
    read -r mx my mw mh < <(geometry "$window")
    if [ "$mh" -ge 200 ] && [ "$mw" -ge 100 ]; then
      menu="$window"
      return 0
    fi
  done
  return 1
}
wait_for 30 find_menu && settled "$menu" && mx=$gx my=$gy mw=$gw mh=$gh
QT_QPA_PLATFORM=xcb "$grab" "$menu_shot" || echo "(no screenshot: screen-grab failed)"
[ -n "$menu" ] || fail "no menu opened after a right click on the icon; app log: $(cat "$work/app.log")"
[ -n "${mw:-}" ] || fail "the menu never settled in one place"
echo "menu at $mx,$my ${mw}x${mh}; screenshot $menu_shot"
xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$popover" && fail "the right click opened the panel"
[ "$my" -ge $((py - 2)) ] && [ "$my" -le $((py + ph + 40)) ] || fail "the menu is not at the icon"
[ "$icon_x" -ge $((mx - 40)) ] && [ "$icon_x" -le $((mx + mw + 40)) ] || fail "the menu is not at the icon"

# The menu's command-line item, reached with the keys: the first enabled items are About,
# Getting Started… and Report a Problem…, the next the command-line link's state.
xdotool key Down Down Down Down Return
settings=""
find_settings() {
  settings="$(xdotool search --onlyvisible --pid "$app_pid" --name '^Zumbrel Settings$' 2>/dev/null | head -n 1)"
  [ -n "$settings" ]
}
wait_for 30 find_settings ||
  fail "the command-line item opened no settings window; app log: $(cat "$work/app.log")"
# The window found may be replaced while it is being placed: then the one that took its title is
# the one to follow.
settings_settled() { find_settings && settled "$settings"; }
wait_for 60 settings_settled || fail "the settings window never settled in one place"
sx=$gx sy=$gy sw=$gw sh=$gh
# The sidebar's rows are 32 px tall, 2 px apart, from 8 px down: General first, Command Line
# eighth. The selected row is violet; a point right of each title tells.
row_point() { echo "$((sx + 200)),$((sy + 8 + $1 * 34 + 16))"; }
violet() {  # a clearly blue-violet colour: blue well above red, red well above green
  local hex="${1#\#}"
  local r=$((16#${hex:0:2})) g=$((16#${hex:2:2})) b=$((16#${hex:4:2}))
  [ "$b" -ge 200 ] && [ $((b - r)) -ge 60 ] && [ $((r - g)) -ge 15 ]
}
# The window is drawn some time after it is placed, and a slow app may still move it after it
# stood still for a moment: look, where it is now, until Command Line shows selected.
colours=""
shows_command_line() {
  local now
  now="$(geometry "$settings" 2>/dev/null)"
  [ -n "$now" ] || return 1
  read -r sx sy sw sh <<<"$now"
  colours="$(QT_QPA_PLATFORM=xcb "$grab" "$settings_shot" "$(row_point 7)" "$(row_point 0)")" || return 1
  violet "$(sed -n 1p <<<"$colours")" && ! violet "$(sed -n 2p <<<"$colours")"
}
wait_for 30 shows_command_line
[ -n "$colours" ] || fail "no screenshot of the settings window"
echo "settings window at $sx,$sy ${sw}x${sh}; rows: $(tr '\n' ' ' <<<"$colours"); screenshot $settings_shot"
violet "$(sed -n 1p <<<"$colours")" || fail "the settings window did not open on Command Line"
violet "$(sed -n 2p <<<"$colours")" && fail "General is still selected"

# The quit keys in the settings window end the app, with status 0.
xdotool windowfocus --sync "$settings" 2>/dev/null || xdotool windowfocus "$settings"
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$settings" ]; }
wait_for 30 focused || echo "(the settings window did not report focus; pressing the keys anyway)"
xdotool key ctrl+q
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_for 30 app_ended || fail "Ctrl+Q in the settings window did not quit the app"
wait "$app_pid"
status=$?
[ "$status" -eq 0 ] || fail "the app quit with status $status; app log: $(cat "$work/app.log")"
echo "Ctrl+Q quit the app with status 0"
exit 0
