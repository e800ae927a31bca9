# shellcheck shell=bash
# Helpers for driving kelvara's windows under an X server with xdotool;
# sourced by the scripts beside it. Every wait is bounded, so a window that
# never comes fails the script instead of hanging it.

# The windows are found by their English texts, whatever language the
# desktop running the tests has (a German one would open German.lng).
export LANGUAGE=en

# Waits until a visible window whose name matches the pattern exists and
# prints its id. A window that goes away while xdotool looks at it (a dialog
# closing) ends the search with an X error (BadWindow); then it looks again.
wait_window() {  # pattern [seconds]
  local id end=$((SECONDS + ${2:-60}))
  while ((SECONDS < end)); do
    id=$(timeout "$((end - SECONDS))" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null |
      head -n1) || true
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  echo "no window named like '$1' appeared" >&2
  return 1
}

# Waits until the window has the keyboard focus (the program gives it the
# focus itself once the window is mapped; there is no window manager).
wait_focus() {  # window
  local _
  for _ in $(seq 200); do
    if [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; then
      return 0
    fi
    sleep 0.05
  done
  echo "window $1 did not get the keyboard focus" >&2
  return 1
}

# Waits until the window is no longer visible (a search that ends with an X
# error, as above, proves nothing and is made again).
wait_gone() {  # window
  local _ shown
  for _ in $(seq 200); do
    if shown=$(xdotool search --onlyvisible --name '.*' 2>/dev/null) && ! grep -qx "$1" <<<"$shown"; then
      return 0
    fi
    sleep 0.05
  done
  echo "window $1 is still shown" >&2
  return 1
}

# Waits until a file has at least the given number of lines.
wait_lines() {  # file count
  local _
  for _ in $(seq 600); do
    if [[ -f $1 ]] && (($(wc -l <"$1") >= $2)); then
      return 0
    fi
    sleep 0.1
  done
  echo "$1 did not reach $2 lines" >&2
  return 1
}

# Clicks with the real pointer at client pixels "x y" of a window (the
# windows are frameless, so client and window pixels are the same).
click_in() {  # window "x y" [button]
  local X Y x y
  read -r x y <<<"$2"
  # The geometry sets X and Y, and WIDTH, HEIGHT, SCREEN and WINDOW unused here.
  # shellcheck disable=SC2034
  local WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + x)) $((Y + y))
  xdotool click "${3:-1}"
}

# Waits until the process has ended and returns its exit status.
wait_exit() {  # pid
  local _ status
  for _ in $(seq 100); do
    if ! kill -0 "$1" 2>/dev/null; then
      status=0
      wait "$1" || status=$?
      return $status
    fi
    sleep 0.1
  done
  echo "process $1 did not end" >&2
  return 1
}

# Starts kelvara on an image, clicks Start and waits for the results window
# to open and take the focus. Sets pid (the program, killed should the script
# end early), main and results (the windows).
start_scan() {  # kelvara image
  "$1" "$2" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  main=$(wait_window '^Kelvara$' 30)
  echo "main window $main"
  click_in "$main" "$KELVARA_E2E_START"
  echo "Start clicked"
  results=$(wait_window '^Kelvara results' 120)
  wait_focus "$results"
  echo "results window $results opened"
}

# Closes the results window and then the main window with their Close
# buttons, waits for the program to end and exits the script with its status.
close_and_exit() {  # results main pid
  local status=0
  wait_focus "$1"
  click_in "$1" "$KELVARA_E2E_RESULTS_CLOSE"
  wait_gone "$1"
  click_in "$2" "$KELVARA_E2E_MAIN_CLOSE"
  wait_exit "$3" || status=$?
  trap - EXIT
  echo "kelvara ended with $status"
  exit $status
}

# start_scan with the keyboard alone: Return presses Start, the main
# window's default button.
start_scan_with_keys() {  # kelvara image
  "$1" "$2" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  main=$(wait_window '^Kelvara$' 30)
  wait_focus "$main"
  xdotool key Return
  results=$(wait_window '^Kelvara results' 120)
  wait_focus "$results"
}

# Once the results window is gone: the main window's Close with the keyboard
# alone (five Tabs from Start, past the check box for file contents), then
# waits for the program to end and exits the script with its status.
exit_with_keys() {  # main pid
  local status=0
  wait_focus "$1"
  xdotool key Tab Tab Tab Tab Tab Return
  wait_exit "$2" || status=$?
  trap - EXIT
  echo "kelvara ended with $status"
  exit $status
}

# Opens the focused control's menu (the menu key) and takes its nth item
# once the menu is shown: keys sent before it maps would go to the list
# (half a second is enough on a loaded machine).
menu_item() {  # n
  xdotool key Menu
  sleep 0.5
  local i
  for ((i = 0; i < $1; ++i)); do
    xdotool key Down
  done
  xdotool key Return
  sleep 0.5
}

# Opens the list of the window's volume selector, which has the focus, and
# prints the list's window once it is shown. While the window is busy (the
# search for old volumes as it opens) the selector is disabled and F4 does
# nothing: it is pressed again until the list shows.
open_selector_list() {  # window
  local _ before after
  before=$(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null | sort) || true
  for _ in $(seq 60); do
    xdotool key F4
    for _ in $(seq 20); do
      after=$(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null | sort) || true
      after=$(comm -13 <(echo "$before") <(echo "$after") | head -n1)
      if [[ -n $after ]]; then
        echo "$after"
        return 0
      fi
      sleep 0.05
    done
  done
  echo "the selector of window $1 never opened its list" >&2
  return 1
}
