#!/usr/bin/env bash
# Starting the app a second time, as a user meets it on a desktop with a system tray: a second
# start on the home of the running app (spelt through a link) ends at once with status 0, and the
# running app's panel opens under its icon; no second icon docks. A start on another home runs
# beside it, with an icon of its own. Exits 77 (skipped) when no display starts.
#
# usage: second-start.sh <test app>
set -uo pipefail
app="$1"

source "$(dirname "$0")/desktop.sh"

# A home whose getting-started tour was shown before: no tour window stands in the way.
seen_home() {
  (umask 077 && mkdir -p "$1/state")
  printf '{\n  "shownAt": "2026-01-01T00:00:00.000Z"\n}\n' >"$1/state/getting-started.json"
}

# Waits at most `$2` seconds for process `$1` to end; gives its status, or fails.
ended_within() {
  local pid="$1" deadline=$((SECONDS + $2))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && fail "process $pid still runs after $2 seconds; log: $(cat "$work/app.log")"
    sleep 0.1
  done
  wait "$pid"
}

seen_home "$work/home"
start_app "$work/home"
first="$app_pid"
docked || fail "no icon docked in the tray; app log: $(cat "$work/app.log")"
one_icon="$pw"
find_popover && fail "the panel is open before anything asked for it"

# The second start, on the same home through a link to its folder.
ln -s "$work" "$work/link"
start_app "$work/link/home"
ended_within "$app_pid" 30
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status; log: $(cat "$work/app.log")"
app_pid="$first"
wait_for 30 find_popover || fail "the running app's panel did not open; log: $(cat "$work/app.log")"
settled "$popover" || fail "the panel never settled"
[ "$gy" -ge $((py + ph - 2)) ] && [ "$gy" -le $((py + ph + 40)) ] || fail "the panel is not under the icon"
sleep 1
read -r _ _ now _ < <(geometry "$panel")
[ "$now" -eq "$one_icon" ] || fail "the tray grew from $one_icon to $now px: a second icon docked"
echo "a second start on the same home ended with status 0; the running app's panel opened under its one icon"

# A start on another home is an app of its own: its icon docks beside the first one's.
seen_home "$work/other"
start_app "$work/other"
other="$app_pid"
grown() {
  read -r _ _ now _ < <(geometry "$panel")
  [ "${now:-0}" -gt "$one_icon" ]
}
wait_for 30 grown || fail "no second icon docked for another home; log: $(cat "$work/app.log")"
kill -0 "$first" 2>/dev/null || fail "the first app ended"
kill -0 "$other" 2>/dev/null || fail "the app on another home ended"
echo "a start on another home runs beside the first, with an icon of its own"

kill -TERM "$first" "$other"
ended_within "$first" 30 || fail "the first app ended with status $?"
ended_within "$other" 30 || fail "the other app ended with status $?"
exit 0
