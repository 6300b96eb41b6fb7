#!/usr/bin/env bash
# What the app costs while nothing is due: the test build of the app on a virtual display with a
# home of its own (no accounts, so nothing is ever due), measured over a quiet minute after its
# start-up work: the CPU time of all its threads, their context switches, and its resident memory.
# Goals: no CPU, no wake-ups but due timers, at most 40 MB resident.
set -euo pipefail

app=$(realpath "${1:-build/tests/app/bin/Zumbrel}")
seconds="${ZUMBREL_IDLE_SECONDS:-60}"
for tool in Xvfb dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed; skipping the idle measurement."; exit 0; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(tr -d '[:space:]' <"$work/display")"
bus="$(dbus-daemon --session --print-address=1 --print-pid=1 --fork)"
pids+=("$(sed -n 2p <<<"$bus")")

mkdir -p "$work/user"
env -i PATH=/usr/bin:/bin DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")" \
  HOME="$work/user" ZUMBREL_TEST_REAL_HOME="$work/user" ZUMBREL_HOME="$work/home" \
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

# Start-up work: the first poll, the clean-up of abandoned sign-ins, the tray's wait for a panel.
sleep 15
kill -0 "$app_pid" || { echo "the app ended:"; cat "$work/app.log"; exit 1; }

ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
# "<thread id> <context switches so far>" for each thread.
switches() {
  for task in /proc/"$app_pid"/task/*; do
    awk -v t="${task##*/}" '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print t, n}' "$task/status"
  done 2>/dev/null
}
hz=$(getconf CLK_TCK)
cpu0=$(ticks)
switches >"$work/switches0"
sleep "$seconds"
cpu1=$(ticks)
switches >"$work/switches1"
threads=$(wc -l <"$work/switches1")
# Switches during the minute: of the threads alive at its end, counted from its start (or from
# their own start); threads that ended meanwhile (idle pool threads expire) are named apart.
woken=$(awk 'NR == FNR {before[$1] = $2; next} {n += $2 - before[$1]; delete before[$1]}
             END {print n + 0}' "$work/switches0" "$work/switches1")
ended=$(awk 'NR == FNR {alive[$1] = 1; next} !($1 in alive) {n++} END {print n + 0}' \
          "$work/switches1" "$work/switches0")
rss=$(awk '/^VmRSS/ {print $2}' /proc/"$app_pid"/status)

awk -v c=$((cpu1 - cpu0)) -v hz="$hz" -v s="$seconds" \
  'BEGIN {printf "app idle over %d s: CPU %.2f s (%.3f %%)\n", s, c / hz, 100 * c / hz / s}'
echo "context switches of its $threads threads: $woken (threads that ended meanwhile: $ended)"
awk -v k="$rss" 'BEGIN {printf "resident memory: %.1f MB\n", k / 1024}'
