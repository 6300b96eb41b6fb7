# The desktop the end-to-end tests run the app on: Xvfb, a private session bus without a
# StatusNotifier host (so the icon docks in the X tray) and trayer. Sourced by the tests; it sets
# DISPLAY, DBUS_SESSION_BUS_ADDRESS, `work` (a folder removed on exit), `panel` (trayer's window),
# and gives `start_app`, `geometry`, `find_popover` and `docked`. Exits 77 (skipped) when no
# display starts.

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

# A display of our own: Xvfb picks a free number and writes it to the descriptor. Servers started
# side by side by other tests have been seen to leave one that gave its number yet took no
# client, so the display is tried before it is used, and another server started if it fails.
for attempt in 1 2 3; do
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  echo "display $DISPLAY (attempt $attempt) takes no client: $(tail -n 3 "$work/xvfb.log")" >&2
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  [ "$attempt" -lt 3 ] || fail "no display took a client"
done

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
[ -n "$panel" ] || fail "trayer did not show its panel on $DISPLAY: $(tail -n 3 "$work/trayer.log"); Xvfb: $(tail -n 3 "$work/xvfb.log")"

# The app on the home `$1` (under $work), its environment changed by the NAME=value words after
# it; unless PATH is one of them no tools are installed, so its first poll finds none. Sets
# app_pid.
start_app() {
  mkdir -p "$work/user" "$work/config" "$work/data"
  env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    HOME="$work/user" ZUMBREL_TEST_REAL_HOME="$work/user" ZUMBREL_HOME="$1" \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
    "${@:2}" QT_QPA_PLATFORM=xcb "$app" >>"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
}

geometry() {  # x y width height of a window
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ {printf "%s ", $2}'
}

# Runs the command every 0.1 seconds until it succeeds, for at most `$1` seconds; gives whether it
# did. The limits are generous: a loaded machine may take seconds to map or move a window.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# Waits (at most 30 seconds) until the window's geometry has stayed the same for half a second:
# it is mapped, placed and sized. Sets gx gy gw gh; gives whether it settled. Gives up at once
# when the window is gone (a toolkit may replace a window it has just mapped).
settled() {
  local last="" same=0 deadline=$((SECONDS + 30)) now
  while [ "$SECONDS" -lt "$deadline" ]; do
    now="$(geometry "$1" 2>/dev/null)"
    [ -n "$now" ] || xdotool getwindowname "$1" >/dev/null 2>&1 || return 1
    if [ -n "$now" ] && [ "$now" = "$last" ]; then
      same=$((same + 1))
      if [ "$same" -ge 5 ]; then
        read -r gx gy gw gh <<<"$now"
        return 0
      fi
    else
      same=0 last="$now"
    fi
    sleep 0.1
  done
  return 1
}

# The app's panel: its largest visible window at least 200 px wide. Sets popover; gives whether
# there is one.
popover=""
find_popover() {
  local best=0 window wx wy ww wh
  popover=""
  for window in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    read -r wx wy ww wh < <(geometry "$window")
    if [ $((ww * wh)) -gt "$best" ] && [ "$ww" -ge 200 ]; then
      best=$((ww * wh)) popover="$window"
    fi
  done
  [ -n "$popover" ]
}

# Waits until the app's icon has docked: the tray's panel has grown to hold it and stopped
# changing. Sets px py pw ph, the panel's geometry.
docked() {
  wait_for 30 panel_holds_icon || return 1
  settled "$panel" || return 1
  px=$gx py=$gy pw=$gw ph=$gh
  [ "$pw" -ge 16 ]
}
panel_holds_icon() {
  read -r px py pw ph < <(geometry "$panel")
  [ "${pw:-0}" -ge 16 ]
}
