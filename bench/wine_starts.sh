#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the starts of the Windows build under Wine whose main window appears, each in a fresh
# Wine prefix made as scripts/windows makes it (wineboot without a display), and times the
# splash from outside: an X client of its own notes when each window of the splash's size
# (306 x 277) and of the main window's (378 x 373) is mapped and unmapped. Given
# bench_bare_window.exe (bench/bare_window.cpp, which scripts/windows builds into build-windows/),
# each round also starts that bare Qt program with --hand-over, with the deploy folder's Qt, in a
# prefix of its own: the baseline of the splash's time.
#
# Usage: bench/wine_starts.sh [--strace] [--load N] [--openbox] [--parallel N] DEPLOY_DIR STARTS
#                             [BARE_WINDOW_EXE]
#   --strace      runs each start under strace -f (output thrown away), which slows it down
#   --load N      keeps N cores busy with plain shell loops while the starts run
#   --openbox     runs openbox on each X server, as on a desktop; without it no window manager
#                 runs, as in CI, where Wine is slower to close the splash
#   --parallel N  runs N starts at a time, each on its own X server (default 3)
# Prints one line per start ("KIND N shown SPLASH_MS HANDOVER_MS load=LOAD", or "none" where no main
# window appeared) and a summary; exits non-zero when a start of pacetune.exe showed none.
# A start waits up to 120 s for its main window. Not part of CI: it takes minutes.
set -uo pipefail

use_strace=
load=
openbox=
parallel=3
while [[ ${1:-} == --* ]]; do
    case $1 in
        --strace) use_strace=1 ;;
        --load) load=$2; shift ;;
        --openbox) openbox=1 ;;
        --parallel) parallel=$2; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
deploy=$(realpath "${1:?DEPLOY_DIR}")
starts=${2:?STARTS}
bare=${3:+$(realpath "$3")}
for tool in wine wineboot wineserver xvfb-run xdotool gcc; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[[ -z $use_strace ]] || command -v strace >/dev/null || { echo "needs strace" >&2; exit 2; }
[[ -z $openbox ]] || command -v openbox xprop >/dev/null || { echo "needs openbox and xprop" >&2; exit 2; }

work=$(mktemp -d)
load_pids=()
cleanup() {
    ((${#load_pids[@]})) && kill "${load_pids[@]}" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The bare program runs from a folder of its own with the deploy folder's Qt.
if [[ -n $bare ]]; then
    bare_exe=$bare
    bare=$work/bare
    mkdir "$bare"
    cp "$deploy"/*.dll "$bare/"
    cp -r "$deploy/platforms" "$bare/"
    cp "$bare_exe" "$bare/bare_window.exe"
fi

# Notes each map and unmap of a top-level window with its size and the monotonic time in
# microseconds, until killed.
cat >"$work/map-watch.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <xcb/xcb.h>
static long long now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}
int main(void) {
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) return 1;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    printf("ready %lld\n", now_us());
    fflush(stdout);
    // The size of each window at its map: an unmapped window may be gone already.
    struct { xcb_window_t w; unsigned width, height; } seen[256];
    int count = 0;
    xcb_generic_event_t* e;
    while ((e = xcb_wait_for_event(c))) {
        const long long t = now_us();
        const int type = e->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) {
            const xcb_window_t w = ((xcb_map_notify_event_t*)e)->window;
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), NULL);
            if (g) {
                printf("map %ux%u %lld\n", g->width, g->height, t);
                if (count < 256) {
                    seen[count].w = w;
                    seen[count].width = g->width;
                    seen[count].height = g->height;
                    ++count;
                }
            }
            free(g);
        } else if (type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY) {
            const xcb_window_t w = type == XCB_UNMAP_NOTIFY
                                       ? ((xcb_unmap_notify_event_t*)e)->window
                                       : ((xcb_destroy_notify_event_t*)e)->window;
            for (int i = 0; i < count; ++i) {
                if (seen[i].w == w) {
                    printf("unmap %ux%u %lld\n", seen[i].width, seen[i].height, t);
                    seen[i].w = 0;
                }
            }
        }
        fflush(stdout);
        free(e);
    }
    return 0;
}
C
gcc -O1 -o "$work/map-watch" "$work/map-watch.c" -lxcb || exit 2

# One start, on the X server around it: makes the prefix, starts the watcher and the program
# ($1: a folder, $2: its program, $3...: its arguments), waits for the main window and prints
# "shown SPLASH_MS HANDOVER_MS" or "none". SPLASH is from the splash's map to its unmap,
# HANDOVER from the splash's map to the main window's.
cat >"$work/one-start.sh" <<'SH'
set -uo pipefail
work=$1 dir=$2 exe=$3
shift 3
export WINEPREFIX=$(mktemp -d "$work/prefix.XXXXXX")
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
# As scripts/windows: the prefix is made without a display.
env -u DISPLAY timeout 300 wineboot --init >/dev/null 2>&1 || { echo "noprefix"; exit 0; }
timeout 120 wineserver --wait
log=$WINEPREFIX.maps
wm=
if [[ -n ${OPENBOX:-} ]]; then
    openbox >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
fi
"$work/map-watch" >"$log" &
watch=$!
for _ in $(seq 100); do grep -qs ready "$log" && break; sleep 0.05; done
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_FONTDIR
(cd "$dir" && exec ${STRACE:+strace -f -o /dev/null} wine "./$exe" "$@") >/dev/null 2>&1 &
pid=$!
# Ended by wineserver -k below; no word of that from the shell.
disown "$pid"
main=
for _ in $(seq 1200); do
    main=$(xdotool search --onlyvisible --name '^Linkpace 2000$|^main$' 2>/dev/null | head -n 1)
    [[ -n $main ]] && break
    grep -q '^map 378x373' "$log" && main=1 && break
    sleep 0.1
done
sleep 0.5
kill "$pid" 2>/dev/null
timeout 30 wineserver -k 2>/dev/null
kill "$watch" $wm 2>/dev/null
wait 2>/dev/null
if grep -q '^map 378x373' "$log"; then
    # A splash still mapped when the start was ended has no time of its own: "?".
    awk '/^map 306x277/ && !s {s=$3} /^unmap 306x277/ && !u {u=$3} /^map 378x373/ && !m {m=$3}
         END {printf "shown %s %.0f\n", u ? sprintf("%.0f", (u - s) / 1000) : "?", (m - s) / 1000}' "$log"
else
    echo none
fi
rm -rf "$WINEPREFIX" "$log"
SH

if [[ -n $load ]]; then
    for _ in $(seq "$load"); do
        (while :; do :; done) &
        load_pids+=($!)
    done
fi

start_one() {
    local n=$1 kind=$2 result
    if [[ $kind == bare ]]; then
        result=$(OPENBOX=$openbox xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
            bash "$work/one-start.sh" "$work" "$bare" bare_window.exe --hand-over)
    else
        result=$(OPENBOX=$openbox STRACE=$use_strace xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
            bash "$work/one-start.sh" "$work" "$deploy" pacetune.exe)
    fi
    echo "$kind $n $result load=$(cut -d' ' -f1 /proc/loadavg)"
}

echo "starts of $deploy/pacetune.exe: $starts${use_strace:+, under strace -f}${load:+, with $load busy loops}${openbox:+, under openbox}"
results=$work/results
for n in $(seq "$starts"); do
    while (($(jobs -rp | wc -l) - ${#load_pids[@]} >= parallel)); do sleep 0.2; done
    {
        start_one "$n" pacetune
        [[ -z $bare ]] || start_one "$n" bare
    } | tee -a "$results" &
done
while (($(jobs -rp | wc -l) > ${#load_pids[@]})); do sleep 0.5; done

# Prints "KIND: main window in OK of N starts" and the median and worst of each time.
summary() {
    local kind=$1 shown total
    total=$(awk -v k="$kind" '$1 == k' "$results" | wc -l)
    ((total)) || return 0
    shown=$(awk -v k="$kind" '$1 == k && $3 == "shown"' "$results" | wc -l)
    printf '%s: main window in %d of %d starts' "$kind" "$shown" "$total"
    if ((shown)); then
        local col name
        for col in 4 5; do
            name=$([[ $col == 4 ]] && echo "splash shown" || echo "splash map to main map")
            awk -v k="$kind" -v c="$col" '$1 == k && $3 == "shown" && $c != "?" {print $c}' "$results" |
                sort -n | awk -v name="$name" '{v[NR] = $1}
                    END {printf "; %s ms: median %d, worst %d", name, v[int((NR + 1) / 2)], v[NR]}'
        done
    fi
    echo
}
summary pacetune
summary bare
# Every start of pacetune.exe showed its main window.
! awk '$1 == "pacetune" && $3 != "shown"' "$results" | grep -q .
