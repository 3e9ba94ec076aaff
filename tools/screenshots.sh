#!/bin/sh
# Pictures of the main window with 20 items, of the settings window and of the picture
# windows with a filled grid, and of every window as the caption checks open it
# (captions_*.png), taken on a virtual X display, written into <build>/screenshots for a
# person to look at.
#
#   tools/screenshots.sh [build folder]     (default: build)
#
# Needs xvfb-run (Debian xvfb) and a CJK font (fonts-wqy-microhei), else the captions
# show as empty boxes.
set -eu

build="${1:-build}"
tests="$build/tests/gui_tests"
out="$build/screenshots"

if [ ! -x "$tests" ]; then
  echo "no $tests: build the project first (cmake --build $build)" >&2
  exit 1
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is missing (Debian package xvfb)" >&2
  exit 1
fi
if ! fc-list :lang=zh >/dev/null 2>&1 || [ -z "$(fc-list :lang=zh)" ]; then
  echo "warning: no CJK font found (Debian package fonts-wqy-microhei); captions will not show" >&2
fi

mkdir -p "$out"
out_abs="$(cd "$out" && pwd)"
TAVRILO_SCREENSHOT_DIR="$out_abs" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  "$tests" --gtest_filter='Screenshots.*:ShopScreenshots.*:ProgramWindowsTest.Every*:LoginWindowsTest.*:PickerFitTest.*'
ls -l "$out_abs"/*.png
