#!/usr/bin/env bash
# Runs the real pacetune under a window manager (openbox, on the X server that xvfb-run starts
# around this script) and tries to move and resize its windows as a user would: Alt+drag to
# move, Alt+right-drag to resize, and a _NET_MOVERESIZE_WINDOW request as a pager sends. Both
# windows must stay centred, the main window at 378 x 373.
# Usage: run_under_window_manager.sh PACETUNE OUTPUT_DIR
set -euo pipefail

pacetune=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
pid=
wm_pid=
cleanup() {
    local p
    for p in $pid $wm_pid; do
        kill "$p" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/e2e/helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"

# Where a window of size $1 (WIDTHxHEIGHT) stands when centred on this screen, as X,Y.
centred_position() {
    local screen w h sw sh
    screen=$(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')
    sw=${screen%x*} sh=${screen#*x} w=${1%x*} h=${1#*x}
    echo "$(((sw - 1) / 2 - (w - 1) / 2)),$(((sh - 1) / 2 - (h - 1) / 2))"
}

# Holds a mouse button down with Alt on the window's point ($2, $3), drags by ($5, $6) in
# small steps and lets go. The window manager starts a drag only past a threshold, and only
# from motion it sees, hence the steps and the pauses.
alt_drag() {
    local id=$1 x=$2 y=$3 button=$4 dx=$5 dy=$6
    xdotool mousemove --window "$id" "$x" "$y"
    sleep 0.1
    xdotool keydown alt
    sleep 0.05
    xdotool mousedown "$button"
    sleep 0.05
    for _ in 1 2 3 4 5; do
        xdotool mousemove_relative -- $((dx / 5)) $((dy / 5))
        sleep 0.05
    done
    xdotool mouseup "$button"
    sleep 0.05
    xdotool keyup alt
}

# Whether window $1 stands at $2 (X,Y) at size $3.
is_at() { [ "$(window_position "$1")" = "$2" ] && [ "$(window_size "$1")" = "$3" ]; }

# Fails unless window $1 stands at $2 (X,Y) at size $3 within 3 s; $4 says what was tried.
expect_kept() {
    wait_until 30 is_at "$1" "$2" "$3" ||
        fail "$4: the window is at $(window_position "$1"), $(window_size "$1");" \
            "it should be at $2, $3"
}

wm_is_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
has_ended() { ! kill -0 "$1" 2>/dev/null; }

# openbox with its default settings, not those of whoever runs the test.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_until 100 wm_is_running ||
    fail "openbox did not start: $(cat "$work/openbox.log")"

export PACETUNE_REGISTRY=$work/registry.db
export QT_QPA_PLATFORM=xcb
"$pacetune" &
pid=$!

# The splash: centred; an Alt+drag, tried while it is still up, leaves it there.
splash=$(wait_window_of_size "$pid" 306x277) || fail "no splash window"
# It is up for 1.25 s only: on a slow machine it may be gone before a step, which is noted.
splash_home=$(centred_position 306x277)
splash_at=$(window_position "$splash")
if [ -n "$splash_at" ]; then
    [ "$splash_at" = "$splash_home" ] ||
        fail "the splash window is at $splash_at, not centred at $splash_home"
    alt_drag "$splash" 150 130 1 100 80
    splash_at=$(window_position "$splash")
fi
if [ -n "$splash_at" ]; then
    [ "$splash_at" = "$splash_home" ] || fail "Alt+drag moved the splash to $splash_at"
else
    echo "note: the splash was gone before it could be dragged and looked at again"
fi

main=$(wait_window '^Linkpace 2000$') || fail "no main window"
home=$(centred_position 378x373)
expect_kept "$main" "$home" 378x373 "opening"
import -window root "$out/e2e-openbox.png"

alt_drag "$main" 100 100 1 150 100
expect_kept "$main" "$home" 378x373 "Alt+drag"
alt_drag "$main" 370 365 3 100 80
expect_kept "$main" "$home" 378x373 "Alt+right-drag"
wmctrl -i -r "$main" -e 0,10,20,500,450
expect_kept "$main" "$home" 378x373 "_NET_MOVERESIZE_WINDOW to 10,20, 500 x 450"
import -window root "$out/e2e-openbox-after.png"

# Exit Linkpace 2000 tab, Quit.
xdotool mousemove --window "$main" 315 23 click 1
sleep 0.3
xdotool mousemove --window "$main" 184 291 click 1
wait_until 50 has_ended "$pid" || fail "pacetune is still running after Quit"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "pacetune ended with status $status"
echo "window manager run passed"
