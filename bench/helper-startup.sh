#!/usr/bin/env bash
# Times the command-line helper the way it is started for real, on a temporary home:
#  - `zumbrel statusline`, as Claude Code runs it on every refresh of its screen (a process start,
#    Claude's JSON on standard input, the profile's settings read, the rows printed);
#  - a launch (`zumbrel claude --profile ...`) of a tool that exits at once, against starting that
#    tool directly: the difference is what the helper adds before the tool's own start.
# Prints hyperfine's figures and the medians; needs hyperfine (and GNU time for the memory figure).
set -euo pipefail

helper=$(realpath "${1:-build/Zumbrel.app/Contents/Helpers/zumbrel}")
if ! command -v hyperfine >/dev/null; then
  echo "hyperfine is not installed; skipping the helper's start-up timings."
  exit 0
fi

work=$(mktemp -d)
trap "rm -rf \"$work\"" EXIT
mkdir -p "$work/home/profiles/claude/work" "$work/bin" "$work/project"
profile="$work/home/profiles/claude/work"
printf '{"model":"sonnet","statusLine":{"type":"command","command":"%s statusline --profile claude-work"}}\n' \
  "$helper" >"$profile/settings.json"
printf '{"schemaVersion":2,"profiles":[{"id":"claude-work","provider":"claude","name":"Work","home":{"path":{"_0":"%s"}},"state":"active","hidden":false,"createdAt":"2025-01-01T00:00:00.000Z"}],"projects":[],"settings":{}}\n' \
  "$profile" >"$work/home/config.json"
cat >"$work/input.json" <<'EOF'
{"session_id":"4f1c9e2a-77aa-4b0b-9c1d-2e3f4a5b6c7d","transcript_path":"/home/me/.claude/projects/-home-me-app/4f1c9e2a-77aa-4b0b-9c1d-2e3f4a5b6c7d.jsonl",
 "cwd":"/home/me/app","model":{"id":"claude-sonnet-4-20250514","display_name":"Sonnet 4"},
 "workspace":{"current_dir":"/home/me/app","project_dir":"/home/me/app"},"version":"1.0.80",
 "cost":{"total_cost_usd":0.4215,"total_duration_ms":812345},"exceeds_200k_tokens":false,
 "rate_limits":{"five_hour":{"used_percentage":92.4,"resets_at":"2025-07-01T14:00:00Z"},
                "seven_day":{"used_percentage":61.0,"resets_at":"2025-07-04T09:00:00Z"}}}
EOF
# The "tool": a program that ignores its arguments and exits.
cp /bin/true "$work/bin/claude"

export ZUMBREL_HOME="$work/home" COLUMNS=120 PATH="$work/bin:$PATH"
cd "$work/project"

median() { awk -F, 'NR > 1 { printf "%s: median %.2f ms\n", $1, $4 * 1000 }' "$1"; }

status="'$helper' statusline --profile claude-work < '$work/input.json'"
hyperfine --warmup 20 --runs 500 --export-csv "$work/status.csv" -n statusline "$status"
median "$work/status.csv"
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "statusline: peak resident memory %M KiB" sh -c "exec $status" >/dev/null
fi

hyperfine --warmup 10 --runs 200 --export-csv "$work/launch.csv" \
  -n "launch through the helper" "'$helper' claude --profile claude-work" \
  -n "the tool alone" "claude"
median "$work/launch.csv"
