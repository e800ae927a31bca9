#!/usr/bin/env bash
# Runs under an X server (xvfb-run): a whole recovery through kelvara's
# windows with the keyboard alone; the pointer is never moved or clicked.
#
#   recover.sh KELVARA IMAGE DESTINATION
#
# 1. Return starts the scan (Start is the main window's default button); the
#    results window opens when the scan ends, with the file list focused.
# 2. Shift+Tab reaches the folder tree, where Docs is chosen by typing "d"
#    (the view's keyboard search; it is the only folder beginning with D);
#    Tab goes back to the file list, where "a" and "b" find alpha.txt and
#    beta.bin and Space checks each; gamma.txt stays unchecked.
# 3. Tab, Tab reach Restore and Return presses it; the folder dialog gets
#    DESTINATION typed into it; Return closes the "Files restored" box (Ok is
#    its default button).
# 4. Shift+Tab three times goes back to the tree, "p" chooses Photos, and
#    "Restore folder" is taken from the tree's menu (Menu, Down, Return); the
#    box is closed again.
# 5. Tab four times from the tree reaches the results window's Close and
#    Return presses it; in the main window, which gives the focus back to
#    Start, Tab four times reaches the Close top button, and Return.
#
# One letter per search: letters typed within Qt's keyboard input interval
# (400 ms) extend the search, so two searches are kept further apart than
# that.
#
# The dialogs' titles and the file the desktop's "open" handler writes to
# come from the environment (the test sets them from the windows' own
# tables): KELVARA_E2E_FOLDER_DIALOG, KELVARA_E2E_INFORMATION (window titles)
# and KELVARA_E2E_OPENED.
set -euo pipefail
source "$(dirname "$0")/xdo_helpers.sh"
kelvara=$1
image=$2
destination=$3
# Longer than Qt's keyboard search interval.
search_gap=0.8

"$kelvara" "$image" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

main=$(wait_window '^Kelvara$' 30)
wait_focus "$main"
xdotool key Return
echo "Start pressed with Return"
results=$(wait_window '^Kelvara results' 120)
wait_focus "$results"
echo "results window opened"

# The file list has the focus, the tree is before it: choose Docs, then
# check two of its three files.
xdotool key shift+Tab d
sleep "$search_gap"
xdotool key Tab a space
sleep "$search_gap"
xdotool key b space
xdotool key Tab Tab Return
dialog=$(wait_window "^$KELVARA_E2E_FOLDER_DIALOG" 30)
wait_focus "$dialog"
xdotool type --delay 10 "$destination"
xdotool key Return
echo "destination chosen"
info=$(wait_window "^$KELVARA_E2E_INFORMATION" 60)
wait_focus "$info"
xdotool key Return
wait_gone "$info"
wait_lines "$KELVARA_E2E_OPENED" 1
echo "checked files restored"

# Back in the results window Restore has the focus again.
wait_focus "$results"
xdotool key shift+Tab shift+Tab shift+Tab p
menu_item 1
info=$(wait_window "^$KELVARA_E2E_INFORMATION" 60)
wait_focus "$info"
xdotool key Return
wait_gone "$info"
wait_lines "$KELVARA_E2E_OPENED" 2
echo "folder restored"

# The tree has the focus again: on to Close.
wait_focus "$results"
xdotool key Tab Tab Tab Tab Return
wait_gone "$results"
exit_with_keys "$main" "$pid"
