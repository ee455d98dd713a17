# Sourced by the scripts. What cannot be done as planned (a fallback, a
# missing tool) is said; under CI (CI=true) it fails the run instead.
warn_or_fail() {
  if [ "${CI:-}" = true ]; then echo "${0##*/}: $* (CI=true: failing)" >&2; exit 1; fi
  echo "${0##*/}: warning: $*" >&2
}
