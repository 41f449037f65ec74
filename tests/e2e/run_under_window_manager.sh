#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the real pacetune under a window manager (openbox, on the X server that xvfb-run starts
# around this script) and tries to move and resize its windows as a user would: Alt+drag to
# move, Alt+right-drag to resize, Move and Resize from the window menu (Alt+Space) and from a
# key, and a _NET_MOVERESIZE_WINDOW request as a pager sends. Both windows must stay centred,
# the main window at 378 x 373: while the button is still held or the move is still going on,
# and once it is over. The window menu must not offer Move or Resize. The menu checks are first
# tried on a plain window that may be moved, and must find it moved: a check that cannot fail
# proves nothing.
#
# With --wine, it runs the Windows build from its deploy folder under Wine (WINEPREFIX set to a
# throwaway prefix). Wine asks the window manager to let the user move every window it manages
# (its _MOTIF_WM_HINTS always allow moving, whatever the window's styles), and the window manager
# tells a client nothing of a drag until it ends; the program's pacetune-wine-hints, in the
# folder's wine folder, takes the moving out of those hints. The windows must stay in place there
# too, also while the button is held, and keep their hints without moving and resizing.
# Usage: run_under_window_manager.sh PACETUNE OUTPUT_DIR
#        run_under_window_manager.sh --wine DEPLOY_DIR OUTPUT_DIR
set -euo pipefail

wine=
if [ "${1:-}" = --wine ]; then
    wine=1
    shift
    : "${WINEPREFIX:?WINEPREFIX must name a throwaway Wine prefix}"
fi
program=$1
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
    if [ -n "$wine" ]; then
        # Wine's own processes of this prefix hold the X server; they end before it does.
        timeout 30 wineserver -k 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/e2e/helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"
# The pictures of this run are named by the build they show.
shots=e2e-openbox${wine:+-wine}

# Where a window of size $1 (WIDTHxHEIGHT) stands when centred on this screen, as X,Y.
centred_position() {
    local screen w h sw sh
    screen=$(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')
    sw=${screen%x*} sh=${screen#*x} w=${1%x*} h=${1#*x}
    echo "$(((sw - 1) / 2 - (w - 1) / 2)),$(((sh - 1) / 2 - (h - 1) / 2))"
}

# Holds a mouse button down with Alt on the window's point ($2, $3) and drags by ($5, $6) in
# small steps, keeping the button held. The window manager starts a drag only past a
# threshold, and only from motion it sees, hence the steps and the pauses.
alt_drag_and_hold() {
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
}

# Lets go of mouse button $1 and of Alt.
let_go() {
    xdotool mouseup "$1"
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

# Whether window $1 is gone from the screen.
is_gone() { [ -z "$(window_position "$1")" ]; }
is_at_or_gone() { is_at "$@" || is_gone "$1"; }

# Runs the check "$@" on a window while a move or resize of it is still going on. Natively it is
# waited for up to 3 s. Under Wine the window is given time to move, should it, and looked at
# once: the splash would soon be gone, whether moved or not.
while_held() {
    if [ -n "$wine" ]; then
        sleep 0.5
        "$@"
    else
        wait_until 30 "$@"
    fi
}

# Drags window $1, which belongs at $2 (X,Y) at size $3, with Alt and mouse button $4 from its
# point ($5, $6) by ($7, $8); $9 says what is tried. It must not leave its place while the
# button is held, nor afterwards. A window that goes away meanwhile (the splash does) ends the
# check with a note.
drag_window() {
    local id=$1 place=$2 size=$3 button=$4 x=$5 y=$6 dx=$7 dy=$8 what=$9
    alt_drag_and_hold "$id" "$x" "$y" "$button" "$dx" "$dy"
    # Still held: the window manager alone knows of the drag, and the program could not put the
    # window back before it ends.
    while_held is_at_or_gone "$id" "$place" "$size" ||
        fail "$what, the button held: the window is at $(window_position "$id")," \
            "$(window_size "$id"); it should be at $place, $size" \
            "($(xprop -id "$id" _MOTIF_WM_HINTS 2>&1))"
    import -window root "$out/$shots-held-$(tr 'A-Z +' 'a-z--' <<<"$what").png"
    let_go "$button"
    wait_until 30 is_at_or_gone "$id" "$place" "$size" ||
        fail "$what, the button let go: the window is at $(window_position "$id")," \
            "$(window_size "$id"); it should be at $place, $size"
    if is_gone "$id"; then
        echo "note: the window was gone before $what could be looked at to the end"
    fi
}

# The windows mapped straight on the root: the frames of the clients, and the menus and pop-ups
# of openbox, which makes a new window for each menu it opens and destroys it on closing.
shown_on_root() {
    local w
    for w in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        if xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$w"
        fi
    done
}
is_shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
is_closed() { ! is_shown "$1"; }

# Sets $menu to a window shown on the root now that is not in $shown_before.
menu_opened() {
    menu=$(comm -13 <(sort <<<"$shown_before") <(shown_on_root | sort) | head -n 1)
    [ -n "$menu" ]
}

# Opens openbox's window menu on window $1, which has the focus and belongs at $2 (X,Y) at size
# $3, with Alt+Space, and picks $4 (Move or Resize) with its key $5; openbox then moves or
# resizes the window after the pointer and the arrow keys until Return ends it. Where the menu
# will not (openbox greys out what the window does not allow, and leaves the menu open when it
# is picked), the menu is closed and the key $6 asks for the same without the menu. The window
# must not leave its place while it would be moving, nor afterwards, and the menu must not
# offer $4.
menu_move_window() {
    local id=$1 place=$2 size=$3 item=$4 key=$5 binding=$6 what="window menu $4"
    local name shown_before offered=
    name=$(tr 'A-Z +' 'a-z--' <<<"$what")
    shown_before=$(shown_on_root)
    menu=
    xdotool key alt+space
    wait_until 30 menu_opened || fail "$what: Alt+Space opened no window menu"
    sleep 0.2
    import -window root "$out/$shots-$name.png"
    xdotool key "$key"
    # openbox runs a picked item at once and closes the menu.
    sleep 0.3
    if is_shown "$menu"; then
        xdotool key Escape
        wait_until 30 is_closed "$menu" || fail "$what: Escape did not close the window menu"
        xdotool key "$binding"
    else
        offered=1
    fi
    sleep 0.1
    # The pointer and the arrow keys, which move the window (or its corner) while it goes on.
    # Where openbox refused, the keys reach pacetune's window, whose focus is then on a picture,
    # which does nothing with them.
    for _ in 1 2 3 4 5; do
        xdotool mousemove_relative -- 20 16
        sleep 0.05
    done
    for arrow in Right Right Down Down; do
        xdotool key "$arrow"
        sleep 0.05
    done
    sleep 0.2
    # Still going on: as with a held button, openbox alone knows of it until it ends.
    while_held is_at "$id" "$place" "$size" ||
        fail "$what, still going on: the window is at $(window_position "$id")," \
            "$(window_size "$id"); it should be at $place, $size"
    import -window root "$out/$shots-held-$name.png"
    xdotool key Return
    wait_until 30 is_at "$id" "$place" "$size" ||
        fail "$what, ended with Return: the window is at $(window_position "$id")," \
            "$(window_size "$id"); it should be at $place, $size"
    [ -z "$offered" ] || fail "$what: the window menu offers $item"
}

# The menu checks on a plain window of xmessage, which lets the user move and resize it: each
# must fail there, for its window moving or changing size while the move or resize goes on.
# Its pictures go to the folder self-check.
check_menu_checks_fail_on_movable_window() {
    local plain plain_pid place size item key binding status message
    # Started again if its window does not come up: once in a CI run none came within 10 s.
    local attempt
    for attempt in 1 2 3; do
        xmessage -title "a plain window" "a window that may be moved" 2>"$work/xmessage.log" &
        plain_pid=$!
        plain=$(wait_window '^a plain window$') && break
        kill "$plain_pid" 2>/dev/null || true
        wait "$plain_pid" 2>/dev/null || true
        echo "note: no xmessage window within 10 s (attempt $attempt): $(tr '\n' ' ' <"$work/xmessage.log")"
        plain=
    done
    [ -n "$plain" ] || fail "no xmessage window after 3 attempts: $(tr '\n' ' ' <"$work/xmessage.log")"
    xdotool windowactivate --sync "$plain"
    place=$(window_position "$plain") size=$(window_size "$plain")
    mkdir -p "$out/self-check"
    for item in Move:m:alt+F7 Resize:z:alt+F8; do
        IFS=: read -r item key binding <<<"$item"
        status=0
        message=$(out=$out/self-check menu_move_window "$plain" "$place" "$size" "$item" \
            "$key" "$binding" 2>&1) || status=$?
        # Ends the move or resize that the failed check left going on; its failure's picture shows
        # the window while it went on.
        xdotool key Escape
        mv -f "$out/self-check/e2e-failure.png" \
            "$out/self-check/$shots-held-window-menu-${item,,}.png" 2>/dev/null || true
        if [ "$status" -eq 0 ] || ! grep -q 'still going on' <<<"$message"; then
            fail "the window menu $item check missed xmessage moving (exit code $status): $message"
        fi
        echo "self-check: the window menu $item check fails on xmessage: ${message#FAIL: }"
        # Escape put it back, as openbox does when the user calls a move or resize off.
        wait_until 30 is_at "$plain" "$place" "$size" ||
            fail "xmessage is at $(window_position "$plain"), $(window_size "$plain") after" \
                "Escape; it was at $place, $size"
    done
    kill "$plain_pid"
    wait "$plain_pid" 2>/dev/null || true
}

wm_is_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
has_ended() { ! kill -0 "$1" 2>/dev/null; }

# openbox with its default settings, not those of whoever runs the test, and two keys of other
# desktops (Alt+F7 moves, Alt+F8 resizes, from the keyboard), which start its interactive move
# and resize without the window menu.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"
sed '/<keyboard>/a\
  <keybind key="A-F7"><action name="Move"/></keybind>\
  <keybind key="A-F8"><action name="Resize"/></keybind>' \
    /etc/xdg/openbox/rc.xml >"$work/rc.xml"
grep -q 'key="A-F8"' "$work/rc.xml" || fail "no openbox settings in /etc/xdg/openbox/rc.xml"
openbox --sm-disable --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_until 100 wm_is_running ||
    fail "openbox did not start: $(cat "$work/openbox.log")"
check_menu_checks_fail_on_movable_window

if [ -n "$wine" ]; then
    # The folder as it stands: no WINEPATH, no Qt variables.
    unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_FONTDIR
    (cd "$program" && exec wine ./pacetune.exe) &
    pid=$!
    # The first start in a fresh prefix also starts Wine's own services.
    starting=1200
else
    export PACETUNE_REGISTRY=$work/registry.db
    export QT_QPA_PLATFORM=xcb
    "$program" &
    pid=$!
    starting=200
fi

# The splash: centred; an Alt+drag, tried while it is still up, leaves it there.
splash=
for _ in $(seq "$starting"); do
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$(window_size "$id")" = 306x277 ] && splash=$id
    done
    [ -n "$splash" ] && break
    has_ended "$pid" && fail "pacetune ended before showing its splash"
    sleep 0.05
done
[ -n "$splash" ] || fail "no splash window"
# It is up for 1.25 s only: on a slow machine it may be gone before a step, which is noted.
splash_home=$(centred_position 306x277)
wait_until 30 is_at_or_gone "$splash" "$splash_home" 306x277 ||
    fail "the splash window is at $(window_position "$splash"), not centred at $splash_home"
if is_gone "$splash"; then
    echo "note: the splash was gone before it could be dragged"
else
    drag_window "$splash" "$splash_home" 306x277 1 150 130 100 80 "Alt+drag of the splash"
fi

main=$(wait_window '^Linkpace 2000$') || fail "no main window"
home=$(centred_position 378x373)
expect_kept "$main" "$home" 378x373 "opening"
import -window root "$out/$shots.png"

drag_window "$main" "$home" 378x373 1 100 100 150 100 "Alt+drag"
drag_window "$main" "$home" 378x373 3 370 365 100 80 "Alt+right-drag"
# The window menu is the focused window's, and the splash never has the focus (nor a title bar
# to right-click): only the main window has one to try.
menu_move_window "$main" "$home" 378x373 Move m alt+F7
menu_move_window "$main" "$home" 378x373 Resize z alt+F8
wmctrl -i -r "$main" -e 0,10,20,500,450
expect_kept "$main" "$home" 378x373 "_NET_MOVERESIZE_WINDOW to 10,20, 500 x 450"
import -window root "$out/$shots-after.png"

# Exit Linkpace 2000 tab, Quit.
xdotool mousemove --window "$main" 315 23 click 1
sleep 0.3
xdotool mousemove --window "$main" 184 291 click 1
wait_until 100 has_ended "$pid" || fail "pacetune is still running after Quit"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "pacetune ended with status $status"
echo "window manager run${wine:+ under Wine} passed"
