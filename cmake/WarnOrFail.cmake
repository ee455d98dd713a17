# luaform_warn_or_fail(MESSAGE...): a fallback or a missing tool is said;
# under CI (CI=true when configuring) it fails the configuration instead.
function(luaform_warn_or_fail)
  string(JOIN "" text ${ARGN})
  if("$ENV{CI}" STREQUAL "true")
    message(SEND_ERROR "${text} (CI=true: failing)")
  else()
    message(WARNING "${text}")
  endif()
endfunction()
