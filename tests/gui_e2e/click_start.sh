#!/usr/bin/env bash
# Runs under an X server (xvfb-run): starts kelvara on an image, clicks Start
# in its window with the real pointer, waits for the results window, closes
# it and then the program. Exit 0 when all of that happened.
#
#   click_start.sh KELVARA IMAGE
set -euo pipefail
kelvara=$1
image=$2
# Places in the windows' client pixels: the Start button's centre, the
# results window's Close button's centre, the main window's Close glyph.
start_x=250 start_y=345
results_close_x=648 results_close_y=517
main_close_x=486 main_close_y=11

"$kelvara" "$image" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

click_in() {  # window x y
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3))
  sleep 0.2
  xdotool click 1
}

main=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kelvara$' | head -n1)
echo "main window $main"
sleep 1
click_in "$main" $start_x $start_y
echo "Start clicked"
results=$(timeout 120 xdotool search --sync --onlyvisible --name '^Kelvara results$' | head -n1)
echo "results window $results opened"
sleep 0.5
click_in "$results" $results_close_x $results_close_y
sleep 1
click_in "$main" $main_close_x $main_close_y
for _ in $(seq 50); do
  if ! kill -0 $pid 2>/dev/null; then
    wait $pid
    status=$?
    trap - EXIT
    echo "kelvara ended with $status"
    exit $status
  fi
  sleep 0.2
done
echo "kelvara did not end after its Close button" >&2
exit 1
