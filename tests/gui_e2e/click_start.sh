#!/usr/bin/env bash
# Runs under an X server (xvfb-run): starts kelvara on an image, clicks Start
# in its window with the real pointer, waits for the results window, closes
# it and then the program. Exit 0 when all of that happened.
#
#   click_start.sh KELVARA IMAGE
#
# The places of the buttons come from the environment, as "x y" in client
# pixels: KELVARA_E2E_START, KELVARA_E2E_RESULTS_CLOSE, KELVARA_E2E_MAIN_CLOSE.
set -euo pipefail
source "$(dirname "$0")/xdo_helpers.sh"
kelvara=$1
image=$2

start_scan "$kelvara" "$image"  # sets pid, main and results
close_and_exit "$results" "$main" "$pid"
