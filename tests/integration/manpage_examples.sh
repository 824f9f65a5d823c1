#!/bin/sh
# The recipes of the manual page are the files of contrib/examples: each block marked
# '.\" recipe: FILE' shows FILE exactly (the file's leading comment lines, which the page says
# in prose, left out), every file has its block, and every block but the shell commands names a
# file.
#   manpage_examples.sh PAGE EXAMPLES_DIR
set -u
page=$1
examples=$2
. "$(dirname "$0")/lib.sh"
setup_dir

# without_leading_comments FILE: FILE without the comment lines it begins with (a "#!" line
# stays).
without_leading_comments() {
    awk 'NR == 1 && /^#!/ { print; next }
        head_done || !/^#( |$)/ { head_done = 1; print }' "$1"
}

same_block() {
    manpage_block "$page" "$1" > "$T/block"
    without_leading_comments "$examples/$1" > "$T/file"
    [ -s "$T/block" ] || { echo "no block '.\\\" recipe: $1' in $page"; return 1; }
    cmp -s "$T/block" "$T/file" && return 0
    diff "$T/file" "$T/block"
    return 1
}

for file in $(cd "$examples" && find . -type f | sed 's|^\./||' | sort); do
    check "$file: shown as it is" same_block "$file"
done
for name in $(sed -n 's/^\.\\" recipe: //p' "$page"); do
    [ "$name" = commands ] && continue
    check "recipe $name: a file of $examples" test -f "$examples/$name"
done
finish
