#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Figures for the real window under load, on a virtual X server with a window manager:
#  - a mebibyte pasted into the MTU box, then Save: how long the click takes to bring the box,
#    how long OK takes to close it, and the CPU the program spends in the 5 s that start 5 s
#    after the last input, with the text cursor in the box and after the box (from
#    /proc/PID/stat, in clock ticks of 1/100 s);
#  - a save while another program holds the hive locked: how long until the message, and which
#    cursor X shows meanwhile (sampled every 100 ms through XFixes).
# Usage: xvfb-run -a -s "-screen 0 1024x768x24" bench/window_under_load.sh build/pacetune
set -u

pacetune=$(realpath "$1")
work=$(mktemp -d)
pids=()
cleanup() {
    exec 7>&- 2>/dev/null
    kill "${pids[@]}" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export PACETUNE_REGISTRY=$work/registry.db QT_QPA_PLATFORM=xcb
for tool in xdotool xclip openbox sqlite3 bc; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

# A small XFixes program that names the cursor X shows now.
cat >"$work/cursor.c" <<'C'
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1;
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    for (int i = 0; i < n; ++i) {
        XFixesCursorImage* c = XFixesGetCursorImage(d);
        printf("%s\n", c && c->name && *c->name ? c->name : "(unnamed)");
        fflush(stdout);
        XFree(c);
        usleep(100000);
    }
    return 0;
}
C
cursor=
gcc -O1 -o "$work/cursor" "$work/cursor.c" -lX11 -lXfixes 2>/dev/null && cursor=$work/cursor

now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc; }
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# Waits up to 30 s until $2 visible windows are named $1.
wait_windows() {
    for _ in $(seq 600); do
        [ "$(xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l)" -ge "$2" ] && return 0
        sleep 0.05
    done
    return 1
}
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }
close_box() {
    local box
    box=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1)
    xdotool windowactivate --sync "$box" 2>/dev/null
    xdotool key Return
}

openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
"$pacetune" 2>/dev/null &
pid=$!
pids+=("$pid")
wait_windows '^Linkpace 2000$' 1 || { echo "no main window" >&2; exit 1; }
main=$(xdotool search --onlyvisible --name '^Linkpace 2000$' | head -n 1)
sleep 0.5

head -c 1048576 /dev/zero | tr '\0' '7' | xclip -selection clipboard -i -loops 0 &
pids+=($!)
sleep 0.3
click 130 23       # the MTU Settings tab
sleep 0.3
click 142 221      # the MTU box
sleep 0.3
xdotool key ctrl+v
sleep 5
before=$(ticks)
sleep 5
echo "1 MiB pasted: CPU from 5 s to 10 s after the paste, the text cursor in the box: $(($(ticks) - before)) ticks of 10 ms"
start=$(now)
click 290 200      # Save MTU and RWIN
wait_windows '^Saved!$' 1 || { echo "no Saved! box" >&2; exit 1; }
echo "1 MiB pasted: Save click to the Saved! box: $(since "$start") s"
start=$(now)
close_box '^Saved!$'
for _ in $(seq 600); do
    [ -z "$(xdotool search --onlyvisible --name '^Saved!$' 2>/dev/null)" ] && break
    sleep 0.05
done
echo "1 MiB pasted: OK to the box gone: $(since "$start") s"
sleep 5
before=$(ticks)
sleep 5
echo "1 MiB pasted: CPU from 5 s to 10 s after the last input: $(($(ticks) - before)) ticks of 10 ms"
grep VmRSS "/proc/$pid/status"

# Another program takes the hive's write lock and keeps it.
mkfifo "$work/locker.in"
sqlite3 "$PACETUNE_REGISTRY" <"$work/locker.in" >"$work/locker.out" 2>&1 &
pids+=($!)
exec 7>"$work/locker.in"
echo "BEGIN EXCLUSIVE; SELECT 'locked';" >&7
for _ in $(seq 100); do grep -q locked "$work/locker.out" && break; sleep 0.1; done
xdotool mousemove --window "$main" 290 200
start=$(now)
xdotool click 1
sampler=
if [ -n "$cursor" ]; then
    "$cursor" 60 >"$work/cursor.log" &
    sampler=$!
fi
wait_windows '^Linkpace 2000$' 2 || { echo "no failure message" >&2; exit 1; }
echo "hive locked: Save click to the failure message: $(since "$start") s"
if [ -n "$sampler" ]; then
    wait "$sampler"
    echo "hive locked: cursors seen in the first 6 s after the click (samples of 100 ms):"
    uniq -c "$work/cursor.log"
fi
