#!/bin/sh
# Fails when a unit of the class library (a .h with its .cpp, in the folder
# or a subfolder) includes, directly or through others, a unit that includes
# it: tsort refuses a loop. A quoted include is looked for beside the file
# first, then from the library's top, as the compiler does.
#   unit_cycles.sh VCL-DIR
set -eu
cd "$1"
find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | while read -r file; do
    unit=${file%.*}
    dir=$(dirname "$file")
    echo "$unit $unit"  # a unit that includes nothing is still listed
    sed -n 's/^#include "\(.*\)\.h".*/\1/p' "$file" | while read -r used; do
        if [ "$dir" != . ] && [ -f "$dir/$used.h" ]; then used=$dir/$used; fi
        echo "$unit $used"
    done
done | tsort >/dev/null
