#!/usr/bin/env bash
# Runs under an X server (xvfb-run): a destination the program refuses, then
# a good one, in one run of kelvara, with the keyboard alone.
#
#   refused_destination.sh KELVARA IMAGE REFUSED DESTINATION
#
# 1. Return starts the scan; in the results window Shift+Tab reaches the
#    folder tree, "Folder 1" (typed quickly, one keyboard search) chooses
#    that folder, Tab goes back to the file list and Down, Ctrl+Home selects
#    its first row; Tab, Tab reach Restore and Return presses it.
# 2. The folder dialog gets REFUSED (the folder that holds the image): the
#    program says why it refuses it in an Information box, closed with
#    Return.
# 3. The folder dialog opens again and gets DESTINATION; the row is restored
#    there and the "Files restored" box is closed.
# 4. Esc closes the results window; in the main window Tab four times reaches
#    its Close top button, and Return.
#
# Titles and the file the desktop's "open" writes to come from the
# environment as for recover.sh.
set -euo pipefail
source "$(dirname "$0")/xdo_helpers.sh"
kelvara=$1
image=$2
refused=$3
destination=$4

# Types a folder into the folder dialog, in place of whatever its name field
# holds, and accepts it.
choose_destination() {  # folder
  local dialog
  dialog=$(wait_window "^$KELVARA_E2E_FOLDER_DIALOG" 10)
  wait_focus "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 10 "$1"
  xdotool key Return
}

# Waits for an Information box and closes it with Return.
close_information() {
  local info
  info=$(wait_window "^$KELVARA_E2E_INFORMATION" 60)
  wait_focus "$info"
  xdotool key Return
  wait_gone "$info"
}

start_scan_with_keys "$kelvara" "$image"
echo "results window opened"

xdotool key shift+Tab
xdotool type --delay 20 "Folder 1"
sleep 0.8
xdotool key Tab Down ctrl+Home Tab Tab Return
choose_destination "$refused"
close_information
echo "refused destination answered"
choose_destination "$destination"
close_information
wait_lines "$KELVARA_E2E_OPENED" 1
echo "restored into the second destination"

wait_focus "$results"
xdotool key Escape
wait_gone "$results"
exit_with_keys "$main" "$pid"
