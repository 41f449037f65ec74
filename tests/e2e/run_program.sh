#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the real pacetune on a real X server (started by xvfb-run around this script) and uses
# it as a person would: waits for the splash and the main window, types an MTU with a round of
# the Tab key in the middle, saves, clicks a banner, and quits. Clicks go to fixed points of
# the window's fixed layout.
# Usage: run_program.sh PACETUNE PACETUNE_REG OUTPUT_DIR
set -euo pipefail

pacetune=$1
reg=$2
out=$3
mkdir -p "$out"
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/e2e/helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"

# A point of the main window, given in the window's own pixels.
click_at() {
    xdotool mousemove --window "$main" "$1" "$2" click 1
    sleep 0.3
}

export PACETUNE_REGISTRY=$work/registry.db
export QT_QPA_PLATFORM=xcb
# The banner click hands the page to xdg-open: a stand-in on PATH writes down its arguments.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/xdg-open.args.tmp" && mv "%s/xdg-open.args.tmp" "%s/xdg-open.args"\n' \
    "$work" "$work" "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

"$pacetune" &
pid=$!

# The splash window comes first: frameless, 306 x 277, with no title.
splash=$(wait_window_of_size "$pid" 306x277) || fail "no splash window"
import -window root "$out/e2e-splash.png"

main=$(wait_window '^Linkpace 2000$') || fail "no main window"
[ "$(window_size "$main")" = "378x373" ] || fail "main window is $(window_size "$main")"
sleep 0.5
# The splash is gone once the main window is there.
for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    [ "$id" = "$splash" ] && fail "the splash window is still shown"
done

# MTU Settings tab, the MTU box, type 57; Tab once round the page (the two buttons, the tab
# strip, the banner box) and back into the box, type the 6; then Save MTU and RWIN.
click_at 130 23
click_at 142 221
xdotool type --delay 50 57
for _ in 1 2 3 4 5; do
    xdotool key --delay 50 Tab
done
xdotool type --delay 50 6
sleep 0.3
import -window root "$out/e2e-mtu.png"
click_at 300 211
box=$(wait_window '^Saved!$') || fail "no Saved! box"
import -window root "$out/e2e-saved.png"
xdotool windowfocus --sync "$box" key Return
sleep 0.5
xdotool search --onlyvisible --name '^Saved!$' >/dev/null 2>&1 && fail "the Saved! box stayed"

for n in 1 2 3 4 5 6; do
    "$reg" query "HKLM\\System\\CurrentControlSet\\Services\\Class\\NetTrans\\000$n" /v MaxMTU |
        grep -Eq 'MaxMTU +REG_SZ +576$' || fail "binding key 000$n holds no MaxMTU 576"
done
"$reg" query 'HKLM\System\CurrentControlSet\Services\VxD\MSTCP' /v DefaultRcvWindow |
    grep -Eq 'DefaultRcvWindow +REG_SZ +2144$' || fail "the stack key holds no RWIN 2144"

# The banner on the Information tab opens the sponsor page.
click_at 40 23
click_at 301 315
for _ in $(seq 50); do
    [ -f "$work/xdg-open.args" ] && break
    sleep 0.1
done
[ "$(cat "$work/xdg-open.args" 2>/dev/null)" = "https://store.sponsor.example/" ] ||
    fail "xdg-open was not handed the sponsor page"

# Let the banners rotate at least once, so that the picture holder exists, then quit.
sleep 2
import -window root "$out/e2e-main.png"
click_at 315 23
click_at 184 291
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "pacetune is still running after Quit"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "pacetune ended with status $status"
echo "end-to-end run passed"
