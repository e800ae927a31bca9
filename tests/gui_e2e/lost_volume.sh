#!/usr/bin/env bash
# Runs under an X server (xvfb-run): a disk whose partition table was made
# again, driven with the keyboard alone.
#
#   lost_volume.sh KELVARA DISK DESTINATION
#
# 1. kelvara is started on DISK, a whole disk: as its window opens it
#    searches the disk for old volumes no partition lists, and selects the
#    one it finds. The selector is enabled again, and has the focus, when the
#    search has ended: its list opens (F4) only then, which is waited for,
#    and Esc closes it without changing the choice.
# 2. Return presses Start. The old volume selected, the scan finds its files
#    and the results window opens; had today's empty volume been scanned, the
#    "Deleted files not found!" box would come instead, and the script fails
#    saying so.
# 3. Shift+Tab reaches the folder tree, Down and Home choose its root (the
#    root is current already but not chosen until the current row moves), and
#    "Restore folder" from the tree's menu restores the whole volume into
#    DESTINATION (typed into the folder dialog over what it proposes); Return
#    closes the "Files restored" box.
# 4. Esc closes the results window, then the main window is closed (four
#    Tabs from Start).
#
# The search does not come from "Search for lost volumes...": that one looks
# at every whole disk of the machine too.
#
# Titles and the file the desktop's "open" writes to come from the
# environment as for recover.sh.
set -euo pipefail
source "$(dirname "$0")/xdo_helpers.sh"
kelvara=$1
disk=$2
destination=$3

# The pointer out of the window's way: no control under it shows a tooltip,
# which would be taken for the selector's list.
xdotool mousemove --sync 0 0
"$kelvara" "$disk" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

main=$(wait_window '^Kelvara$' 30)
wait_focus "$main"
list=$(open_selector_list "$main")
echo "search ended: the selector's list opened ($list)"
xdotool key Escape
wait_gone "$list"
wait_focus "$main"

xdotool key Return
echo "Start pressed with Return"
opened=$(wait_window "^(Kelvara results|$KELVARA_E2E_INFORMATION)" 120)
if [[ $(xdotool getwindowname "$opened") == "$KELVARA_E2E_INFORMATION"* ]]; then
  echo "the scan found nothing: today's volume was scanned, not the old volume found" >&2
  exit 1
fi
results=$opened
wait_focus "$results"
echo "results window opened"

xdotool key shift+Tab Down Home
menu_item 1
dialog=$(wait_window "^$KELVARA_E2E_FOLDER_DIALOG" 30)
wait_focus "$dialog"
xdotool key ctrl+a
xdotool type --delay 10 "$destination"
xdotool key Return
info=$(wait_window "^$KELVARA_E2E_INFORMATION" 60)
wait_focus "$info"
xdotool key Return
wait_gone "$info"
wait_lines "$KELVARA_E2E_OPENED" 1
echo "volume restored"

wait_focus "$results"
xdotool key Escape
wait_gone "$results"
exit_with_keys "$main" "$pid"
