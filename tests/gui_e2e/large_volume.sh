#!/usr/bin/env bash
# Runs under an X server (xvfb-run): the results window of a volume of
# 40 000 files, driven with the keyboard alone; xdotool only moves and sizes
# the window. After each restore the files in DESTINATION are listed into
# LOG/stepN.txt ("path<TAB>size" per line) for the test to check.
#
#   large_volume.sh KELVARA IMAGE DESTINATION LOG
#
# The volume's folders are "Folder 0" to "Folder 9"; Folder 0 holds the
# small files (a few hundred bytes each), the others thousands of files of up
# to 8 MB. In the folder tree one folder is chosen by typing its whole name
# quickly (one keyboard search). In the file list Down, Ctrl+Home selects the
# first row (the current row after a folder is chosen is not selected, and
# Home alone goes to the row's first cell), Page Down the row a page below.
#
# 1. At the window's first size (720 x 550) the row a page below the first in
#    Folder 1 is restored (Restore with nothing checked restores the selected
#    row); the folder dialog gets DESTINATION: step1.
# 2. The window is moved to the screen's corner and sized 1200 x 800; the
#    restored row is unchecked (the list's menu: Check off) and the same is
#    done again: the row a page below is further down, as the list is taller:
#    step2.
# 3. Folder 0 is chosen, Ctrl+F goes to the search, "Document 123*" is
#    typed; in the list, the menu's Check on checks all shown, and Restore:
#    step3. Check off again, and Esc in the search empties it.
# 4. Folder 2 is chosen, the menu's "Sort by size" sorts it, the first row is
#    selected and restored: step4.
# 5. Restore folder on Folder 3 (the tree's menu); while it runs the focus is
#    on its Stop button (the controls before it are disabled), and Space
#    presses it once the first files are written; Return answers
#    Yes to "Cancel operation?". The time from Yes to the "Files restored" box
#    is printed as "stopped: box after N ms": step5.
# 6. Esc closes the results window; in the main window Tab four times reaches
#    its Close top button, and Return.
#
# Titles and the file the desktop's "open" writes to come from the
# environment as for recover.sh, with KELVARA_E2E_CONFIRMATION (the
# question's title).
set -euo pipefail
source "$(dirname "$0")/xdo_helpers.sh"
kelvara=$1
image=$2
destination=$3
log=$4
# Longer than Qt's keyboard search interval (400 ms), so that the next
# letters start a new search.
search_gap=0.8
# Time for the list to answer a search before the keys that act on it.
settle=1

# The files in the destination now, one "path<TAB>size" per line.
snapshot() {  # step
  find "$destination" -type f -printf '%P\t%s\n' | sort >"$log/step$1.txt"
  echo "step $1: $(wc -l <"$log/step$1.txt") files in the destination"
}

# The window's size as "WIDTHxHEIGHT".
window_size() {  # window
  # The geometry sets WIDTH and HEIGHT, and X, Y, SCREEN and WINDOW unused here.
  # shellcheck disable=SC2034
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "${WIDTH}x${HEIGHT}"
}

# Waits until a folder below the destination holds at least count files: the
# restore is under way.
wait_files() {  # folder count
  local _
  for _ in $(seq 200); do
    if [[ -d $1 ]] && (($(find "$1" -type f | head -n "$2" | wc -l) >= $2)); then
      return 0
    fi
    sleep 0.05
  done
  echo "$1 did not reach $2 files" >&2
  return 1
}

# Chooses a folder in the tree, which has the focus.
choose_folder() {  # name
  xdotool type --delay 20 "$1"
  sleep "$search_gap"
}

# Waits for the "Files restored" box, closes it with Return and waits for
# the results window to have the focus again.
close_restored_box() {  # restores-so-far
  local info
  info=$(wait_window "^$KELVARA_E2E_INFORMATION" 60)
  wait_focus "$info"
  xdotool key Return
  wait_gone "$info"
  wait_lines "$KELVARA_E2E_OPENED" "$1"
  wait_focus "$results"
}

start_scan_with_keys "$kelvara" "$image"
echo "results window opened at $(window_size "$results")"

# 1. The file list has the focus; the tree is before it.
xdotool key shift+Tab
choose_folder "Folder 1"
xdotool key Tab Down ctrl+Home Next Tab Tab Return
dialog=$(wait_window "^$KELVARA_E2E_FOLDER_DIALOG" 30)
wait_focus "$dialog"
xdotool key ctrl+a
xdotool type --delay 10 "$destination"
xdotool key Return
close_restored_box 1
snapshot 1

# 2. Restore has the focus; the list is two controls before it.
xdotool windowmove --sync "$results" 0 0
xdotool windowsize --sync "$results" 1200 800
echo "results window sized $(window_size "$results")"
xdotool key shift+Tab shift+Tab
menu_item 2
xdotool key Down ctrl+Home Next Tab Tab Return
close_restored_box 2
snapshot 2

# 3. From Restore back to the tree, to the small files' folder, then the
#    search; from the search field the list is four controls back.
xdotool key shift+Tab shift+Tab shift+Tab
choose_folder "Folder 0"
xdotool key ctrl+f
xdotool type --delay 20 "Document 123*"
sleep "$settle"
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab
menu_item 1
xdotool key Tab Tab Return
close_restored_box 3
snapshot 3
xdotool key shift+Tab shift+Tab
menu_item 2
xdotool key ctrl+f Escape
sleep "$settle"

# 4. From the search field back to the tree (five controls), Folder 2, and
#    the list's menu: Check on, Check off, then the sorts from "Sort by name".
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
choose_folder "Folder 2"
xdotool key Tab
menu_item 4
sleep "$settle"
xdotool key Down ctrl+Home Tab Tab Return
close_restored_box 4
snapshot 4

# 5. Back to the tree, Folder 3, Restore folder from the tree's menu.
xdotool key shift+Tab shift+Tab shift+Tab
choose_folder "Folder 3"
menu_item 1
wait_files "$destination/Folder 3" 20
xdotool key space
question=$(wait_window "^$KELVARA_E2E_CONFIRMATION" 10)
wait_focus "$question"
yes_at=$(date +%s%N)
xdotool key Return
info=$(wait_window "^$KELVARA_E2E_INFORMATION" 30)
box_at=$(date +%s%N)
echo "stopped: box after $(((box_at - yes_at) / 1000000)) ms"
wait_focus "$info"
xdotool key Return
wait_gone "$info"
# The files the Stop cut are named in a box of their own before the
# destination opens.
for ((box = 0; box < 3; ++box)); do
  (($(wc -l <"$KELVARA_E2E_OPENED") >= 5)) && break
  if info=$(wait_window "^$KELVARA_E2E_INFORMATION" 5); then
    wait_focus "$info"
    xdotool key Return
    wait_gone "$info"
  fi
done
wait_lines "$KELVARA_E2E_OPENED" 5
wait_focus "$results"
snapshot 5

# 6. Esc closes the results window, then the main window is closed.
xdotool key Escape
wait_gone "$results"
exit_with_keys "$main" "$pid"
