#!/bin/sh
# Fails when a unit of the class library (a .h with its .cpp) includes,
# directly or through others, a unit that includes it: tsort refuses a loop.
#   unit_cycles.sh VCL-DIR
set -eu
cd "$1"
for file in *.h *.cpp; do
    unit=${file%.*}
    echo "$unit $unit"  # a unit that includes nothing is still listed
    sed -n 's/^#include "\(.*\)\.h".*/\1/p' "$file" | while read -r used; do
        echo "$unit $used"
    done
done | tsort >/dev/null
