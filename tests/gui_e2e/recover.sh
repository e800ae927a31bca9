#!/usr/bin/env bash
# Runs under an X server (xvfb-run): a whole recovery through kelvara's
# windows, as a person does it with the keyboard and the pointer.
#
#   recover.sh KELVARA IMAGE DESTINATION
#
# 1. Start is clicked; the results window opens when the scan ends.
# 2. In the folder tree, the folder Docs is chosen by typing "d" (the view's
#    keyboard search; it is the only folder beginning with D); Tab goes to
#    the file list, whose menu (the Menu key) gives "Check on"; "g" finds
#    gamma.txt and Space unchecks it, leaving alpha.txt and beta.bin.
# 3. Restore is clicked; the folder dialog gets DESTINATION typed into it;
#    the "Files restored" box is closed with Esc.
# 4. Shift+Tab goes back to the tree, "p" chooses Photos, and "Restore
#    folder" is taken from the tree's menu (Menu, Down, Return); the box is
#    closed again.
# 5. The results window and then the program are closed with their buttons.
#
# One letter per search: letters typed within Qt's keyboard input interval
# (400 ms) extend the search, and a slow machine could stretch or squeeze
# the gaps between letters.
#
# The places of the buttons, the dialogs' titles and the file the desktop's
# "open" handler writes to come from the environment (the test sets them from
# the windows' own tables): KELVARA_E2E_START, KELVARA_E2E_MAIN_CLOSE,
# KELVARA_E2E_RESTORE, KELVARA_E2E_RESULTS_CLOSE ("x y" in client pixels),
# KELVARA_E2E_FOLDER_DIALOG, KELVARA_E2E_INFORMATION (window titles) and
# KELVARA_E2E_OPENED.
set -euo pipefail
source "$(dirname "$0")/xdo_helpers.sh"
kelvara=$1
image=$2
destination=$3

start_scan "$kelvara" "$image"  # sets pid, main and results

# The tree has the focus: choose Docs, then check two of its three files.
xdotool key d Tab Menu Down Return g space
click_in "$results" "$KELVARA_E2E_RESTORE"
dialog=$(wait_window "^$KELVARA_E2E_FOLDER_DIALOG" 30)
wait_focus "$dialog"
xdotool type --delay 10 "$destination"
xdotool key Return
echo "destination chosen"
info=$(wait_window "^$KELVARA_E2E_INFORMATION" 60)
wait_focus "$info"
xdotool key Escape
wait_gone "$info"
wait_lines "$KELVARA_E2E_OPENED" 1
echo "checked files restored"

# Back in the results window the file list has the focus again.
wait_focus "$results"
xdotool key shift+Tab p Menu Down Return
info=$(wait_window "^$KELVARA_E2E_INFORMATION" 60)
wait_focus "$info"
xdotool key Escape
wait_lines "$KELVARA_E2E_OPENED" 2
echo "folder restored"

close_and_exit "$results" "$main" "$pid"
