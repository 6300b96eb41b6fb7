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

# The icon docks: the panel grows to hold it.
docked
kill -0 "$app_pid" 2>/dev/null || fail "the app ended: $(cat "$work/app.log")"
[ "$pw" -ge 16 ] || fail "no icon docked in the tray (panel ${pw}x${ph})"
sleep 0.5

icon_x=$((px + pw / 2)) icon_y=$((py + ph / 2))
xdotool mousemove "$icon_x" "$icon_y" click 1

# The panel: the app's largest visible window, under the icon.
popover=""
for _ in $(seq 100); do
  best=0
  for window in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    read -r wx wy ww wh < <(geometry "$window")
    if [ $((ww * wh)) -gt "$best" ] && [ "$ww" -ge 200 ]; then
      best=$((ww * wh)) popover="$window" ox=$wx oy=$wy ow=$ww oh=$wh
    fi
  done
  [ -n "$popover" ] && break
  sleep 0.1
done
mkdir -p "$(dirname "$shot")"
QT_QPA_PLATFORM=xcb "$grab" "$shot" || echo "(no screenshot: screen-grab failed)"
[ -n "$popover" ] || fail "no panel opened after clicking the icon; app log: $(cat "$work/app.log")"
echo "icon at $icon_x,$icon_y; panel at $ox,$oy ${ow}x${oh}; screenshot $shot"
[ "$oy" -ge $((py + ph - 2)) ] || fail "the panel is not below the icon"
[ "$oy" -le $((py + ph + 40)) ] || fail "the panel is not next to the icon"
[ "$((ox + ow))" -le 1280 ] || fail "the panel runs off the screen"
[ "$icon_x" -ge "$ox" ] && [ "$icon_x" -le "$((ox + ow))" ] || fail "the panel is not under the icon"

# A click on the icon closes the panel again.
xdotool mousemove "$icon_x" "$icon_y" click 1
for _ in $(seq 50); do
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$popover" || break
  sleep 0.1
done
xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$popover" && fail "the panel did not close"
sleep 0.5

# A right click opens the icon's menu instead: a window of the app, taller than wide, at the icon.
xdotool mousemove "$icon_x" "$icon_y" click 3
menu=""
for _ in $(seq 100); do
  for window in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [ "$window" = "$popover" ] && continue
    read -r mx my mw mh < <(geometry "$window")
    if [ "$mh" -ge 200 ] && [ "$mw" -ge 100 ]; then menu="$window"; break; fi
  done
  [ -n "$menu" ] && break
  sleep 0.1
done
sleep 0.3
QT_QPA_PLATFORM=xcb "$grab" "$menu_shot" || echo "(no screenshot: screen-grab failed)"
[ -n "$menu" ] || fail "no menu opened after a right click on the icon; app log: $(cat "$work/app.log")"
echo "menu at $mx,$my ${mw}x${mh}; screenshot $menu_shot"
xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$popover" && fail "the right click opened the panel"
[ "$my" -ge $((py - 2)) ] && [ "$my" -le $((py + ph + 40)) ] || fail "the menu is not at the icon"
[ "$icon_x" -ge $((mx - 40)) ] && [ "$icon_x" -le $((mx + mw + 40)) ] || fail "the menu is not at the icon"

# The menu's command-line item, reached with the keys: the first enabled items are About,
# Getting Started… and Report a Problem…, the next the command-line link's state.
xdotool key Down Down Down Down Return
settings=""
for _ in $(seq 100); do
  settings="$(xdotool search --onlyvisible --pid "$app_pid" --name '^Zumbrel Settings$' 2>/dev/null | head -n 1)"
  [ -n "$settings" ] && break
  sleep 0.1
done
[ -n "$settings" ] || fail "the command-line item opened no settings window; app log: $(cat "$work/app.log")"
sleep 0.5
read -r sx sy sw sh < <(geometry "$settings")
# The sidebar's rows are 32 px tall, 2 px apart, from 8 px down: General first, Command Line
# eighth. The selected row is violet; a point right of each title tells.
row_point() { echo "$((sx + 200)),$((sy + 8 + $1 * 34 + 16))"; }
colours="$(QT_QPA_PLATFORM=xcb "$grab" "$settings_shot" "$(row_point 7)" "$(row_point 0)")" ||
  fail "no screenshot of the settings window"
echo "settings window at $sx,$sy ${sw}x${sh}; rows: $(tr '\n' ' ' <<<"$colours"); screenshot $settings_shot"
violet() {  # a clearly blue-violet colour: blue well above red, red well above green
  local hex="${1#\#}"
  local r=$((16#${hex:0:2})) g=$((16#${hex:2:2})) b=$((16#${hex:4:2}))
  [ "$b" -ge 200 ] && [ $((b - r)) -ge 60 ] && [ $((r - g)) -ge 15 ]
}
violet "$(sed -n 1p <<<"$colours")" || fail "the settings window did not open on Command Line"
violet "$(sed -n 2p <<<"$colours")" && fail "General is still selected"

# The quit keys in the settings window end the app, with status 0.
xdotool windowfocus --sync "$settings" 2>/dev/null || xdotool windowfocus "$settings"
sleep 0.3
xdotool key ctrl+q
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q in the settings window did not quit the app"
wait "$app_pid"
status=$?
[ "$status" -eq 0 ] || fail "the app quit with status $status; app log: $(cat "$work/app.log")"
echo "Ctrl+Q quit the app with status 0"
exit 0
