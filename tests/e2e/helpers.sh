# shellcheck shell=bash
# Helpers of the end-to-end scripts, which run under `set -euo pipefail` on an X server with
# xdotool. A script that sources this sets $out (where screenshots go) before calling fail.

fail() {
    echo "FAIL: $*" >&2
    import -window root "${out:?}/e2e-failure.png" 2>/dev/null || true
    exit 1
}

# Runs the command every 0.1 s until it succeeds, for at most $1 tenths of a second.
wait_until() {
    local tenths=$1
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to 10 s for a visible window whose name matches $1; prints its id.
wait_window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# Waits up to 10 s for a visible window of process $1 that is $2 (WIDTHxHEIGHT); prints its id.
wait_window_of_size() {
    local id
    for _ in $(seq 200); do
        for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
            [ "$(window_size "$id")" = "$2" ] && { echo "$id"; return 0; }
        done
        sleep 0.05
    done
    return 1
}

window_size() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/.*Geometry: //p'; }
window_position() {
    xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p'
}
