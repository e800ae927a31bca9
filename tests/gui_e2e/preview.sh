#!/usr/bin/env bash
# Runs under an X server (xvfb-run): Preview of a program and of a picture
# through kelvara's windows, as a person does it with the keyboard and the
# pointer.
#
#   preview.sh KELVARA IMAGE
#
# 1. Start is clicked; the results window opens when the scan ends.
# 2. Shift+Tab goes from the file list, which has the focus, to the folder
#    tree, where "t" chooses Tools (the only folder beginning with T); Tab
#    goes back to the file list, "s" selects setup.exe and Preview is clicked:
#    the program goes to the plain-text viewer, whose recorder writes to
#    KELVARA_E2E_TEXT_VIEWED.
# 3. "p" selects photo.jpg and Preview is clicked: the picture goes to the
#    desktop's "open" (KELVARA_E2E_OPENED).
# 4. The results window and then the program are closed with their buttons.
#
# The places of the buttons and the recorders' files come from the
# environment as for recover.sh, with KELVARA_E2E_PREVIEW for the Preview
# button.
set -euo pipefail
source "$(dirname "$0")/xdo_helpers.sh"
kelvara=$1
image=$2

start_scan "$kelvara" "$image"  # sets pid, main and results

xdotool key shift+Tab t Tab s
click_in "$results" "$KELVARA_E2E_PREVIEW"
wait_lines "$KELVARA_E2E_TEXT_VIEWED" 1
echo "program previewed"

wait_focus "$results"
# A new search: letters within Qt's keyboard input interval (400 ms) would
# extend the last one ("sp").
sleep 0.6
xdotool key p
click_in "$results" "$KELVARA_E2E_PREVIEW"
wait_lines "$KELVARA_E2E_OPENED" 1
echo "picture previewed"

close_and_exit "$results" "$main" "$pid"
