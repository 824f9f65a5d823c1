#!/bin/sh
# The manual page formats without a single groff or man warning (man-db prints them on stderr
# and still exits 0, so stderr is what counts).
#   manpage_lint.sh PAGE
set -u
page=$1
if ! command -v man > /dev/null; then
    echo "SKIP: man not found (install man-db)"
    exit 77
fi
[ -f "$page" ] || { echo "FAIL: $page not found"; exit 1; }
err=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 > /dev/null)
rc=$?
if [ "$rc" -ne 0 ] || [ -n "$err" ]; then
    printf 'FAIL: man exited with %s; warnings:\n%s\n' "$rc" "$err"
    exit 1
fi
echo "ok: $page formats without warnings"
