#!/usr/bin/env bash
# The getting-started tour on a brand-new home: the app started on a home without config.json
# and without a tour record shows a "Getting Started" window and writes the record; started again
# on that home, it shows no tour (watched well past the tray icon's appearance) and leaves the
# record as it was. Exits 77 (skipped) when no display starts.
#
# usage: first-run-tour.sh <test app>
set -uo pipefail
app="$1"

source "$(dirname "$0")/desktop.sh"

record="$work/home/state/getting-started.json"
tour_window() { xdotool search --all --onlyvisible --pid "$app_pid" --name '^Getting Started$' 2>/dev/null | head -n 1; }
quit_app() {
  kill "$app_pid" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$app_pid" 2>/dev/null
}

start_app "$work/home"
tour=""
for _ in $(seq 150); do
  tour="$(tour_window)"
  [ -n "$tour" ] && break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null || fail "the app ended: $(cat "$work/app.log")"
[ -n "$tour" ] || fail "no Getting Started window on a new home; app log: $(cat "$work/app.log")"
read -r _ _ tw th < <(geometry "$tour")
echo "tour window ${tw}x${th}"
[ "$tw" -eq 640 ] && [ "$th" -eq 520 ] || fail "the tour window is ${tw}x${th}, not 640x520"
[ -f "$record" ] || fail "the tour's record was not written"
grep -q '"shownAt"' "$record" || fail "the record holds no shownAt: $(cat "$record")"
stored="$(cat "$record")"
quit_app

# Again on the same home: the icon docks, and no tour follows within a generous margin.
start_app "$work/home"
docked || fail "no icon docked on the second start; app log: $(cat "$work/app.log")"
for _ in $(seq 50); do
  [ -n "$(tour_window)" ] && fail "the tour opened again on the second start"
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null || fail "the app ended: $(cat "$work/app.log")"
[ "$(cat "$record")" = "$stored" ] || fail "the record changed on the second start"
quit_app
echo "the tour opened once, and its record stayed"
exit 0
