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

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
for tool in Xvfb trayer xdotool dbus-daemon; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work="$(mktemp -d /tmp/zumbrel-e2e-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

# A private session bus without a StatusNotifier host, so Qt docks the icon in the X tray. It knows
# no services to start: an installed notification server would otherwise start on our display.
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
bus="$(dbus-daemon --config-file="$work/bus.conf" --print-address=1 --print-pid=1 --fork 2>"$work/dbus.log")" ||
  skip "dbus-daemon did not start: $(cat "$work/dbus.log")"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
pids+=("$(sed -n 2p <<<"$bus")")

trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
  >"$work/trayer.log" 2>&1 &
pids+=($!)
panel=""
for _ in $(seq 100); do
  panel="$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -n 1)"
  [ -n "$panel" ] && break
  sleep 0.1
done
[ -n "$panel" ] || fail "trayer did not show its panel: $(tail -n 3 "$work/trayer.log")"

# The app on a home of its own; no tools are installed, so its first poll finds none.
mkdir -p "$work/user" "$work/config" "$work/data"
env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
  HOME="$work/user" ZUMBREL_TEST_REAL_HOME="$work/user" ZUMBREL_HOME="$work/home" \
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
  QT_QPA_PLATFORM=xcb "$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

geometry() {  # x y width height of a window
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ {printf "%s ", $2}'
}

# The icon docks: the panel grows to hold it.
for _ in $(seq 100); do
  read -r px py pw ph < <(geometry "$panel")
  [ "$pw" -ge 16 ] && break
  sleep 0.1
done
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

# The menu's command-line item, reached with the keys: the first enabled item is About, then
# Report a Problem…, then the command-line link's state (the tour is not wired in this build).
xdotool key Down Down Down Return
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
