# The Lua the script code links, always statically, so that every call the
# libraries make to luaL_register and lua_load is one the linker can wrap
# (see script/CMakeLists.txt) whatever liblua5.1.so.0 the system has:
# Debian's own liblua5.1.a from liblua5.1-0-dev, or in the sanitizer and fuzz
# builds the same Debian source compiled with the build's own flags, so that
# sanitizers and coverage see inside the interpreter.
#
#   luaform_add_lua(NAME [FROM_SOURCE])
# defines the interface library NAME: Debian's liblua5.1.a, or with
# FROM_SOURCE the static library lua_from_source when the source can be had
# (a warning says when it cannot).
function(luaform_add_lua name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FROM_SOURCE" "" "")
  add_library(${name} INTERFACE)
  if(arg_FROM_SOURCE)
    luaform_lua_from_source(lua_from_source)
  endif()
  if(TARGET lua_from_source)
    target_link_libraries(${name} INTERFACE lua_from_source)
  else()
    luaform_lua_debian(lua_debian)
    target_link_libraries(${name} INTERFACE lua_debian)
  endif()
endfunction()

# Debian's static library, with the headers pkg-config names.
function(luaform_lua_debian target)
  if(TARGET ${target})
    return()
  endif()
  pkg_get_variable(libdir lua5.1 libdir)
  find_library(LUAFORM_LUA_STATIC_LIBRARY NAMES liblua5.1.a HINTS ${libdir} NO_DEFAULT_PATH)
  if(NOT LUAFORM_LUA_STATIC_LIBRARY)
    message(FATAL_ERROR "liblua5.1.a not found in ${libdir}: install liblua5.1-0-dev")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${LUAFORM_LUA_STATIC_LIBRARY}
                        IMPORTED_LINK_INTERFACE_LANGUAGES C)
  target_include_directories(${target} INTERFACE ${LUA_INCLUDE_DIRS})
  target_link_libraries(${target} INTERFACE m ${CMAKE_DL_LIBS})
endfunction()

function(luaform_lua_from_source target)
  # The source's version, which a rebuild of the binaries alone (+b1) leaves.
  execute_process(COMMAND dpkg-query -W -f=\${source:Version} liblua5.1-0-dev
                  OUTPUT_VARIABLE version RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(WARNING "liblua5.1-0-dev is not installed: no Lua to build from its source")
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/lua-source/${version})
  file(GLOB source ${dir}/lua5.1-*/src/lapi.c)
  if(NOT source)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    message(STATUS "Fetching Debian's source of lua5.1 ${version}")
    # dpkg-source applies Debian's patches, so this is the interpreter users run.
    execute_process(COMMAND apt-get source -qq lua5.1=${version}
                    WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed
                    OUTPUT_QUIET ERROR_VARIABLE error)
    file(GLOB source ${dir}/lua5.1-*/src/lapi.c)
    if(failed OR NOT source)
      message(WARNING "apt-get source lua5.1=${version} failed (no deb-src entry? "
                      "scripts/setup-deps test adds one): this build links Debian's liblua5.1.a, "
                      "and sanitizers and coverage do not see inside it.\n${error}")
      return()
    endif()
  endif()
  get_filename_component(src ${source} DIRECTORY)

  # As Debian builds it: the core and the libraries, for Linux.
  set(files lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser
      lstate lstring ltable ltm lundump lvm lzio
      lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit)
  list(TRANSFORM files PREPEND ${src}/)
  list(TRANSFORM files APPEND .c)
  add_library(${target} STATIC ${files})
  # luaconf.h names the multiarch directory through a header that Debian's
  # rules generate.
  set(multiarch ${CMAKE_LIBRARY_ARCHITECTURE})
  if(NOT multiarch)
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
                    OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}-include)
  file(WRITE ${generated}/lua5.1-deb-multiarch.h
       "#ifndef _LUA_DEB_MULTIARCH_\n#define _LUA_DEB_MULTIARCH_\n"
       "#define DEB_HOST_MULTIARCH \"${multiarch}\"\n#endif\n")
  target_include_directories(${target} SYSTEM PUBLIC ${src} ${generated})
  target_compile_definitions(${target} PRIVATE LUA_USE_LINUX)
  target_compile_options(${target} PRIVATE -w)  # not our code: its warnings are not ours to fix
  # The interpreter's own deliberate undefined behaviour (see the list).
  set(ignorelist ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/lua_sanitizer_ignorelist.txt)
  target_compile_options(${target} PRIVATE
                         $<$<C_COMPILER_ID:Clang>:-fsanitize-ignorelist=${ignorelist}>)
  set_source_files_properties(${files} PROPERTIES OBJECT_DEPENDS ${ignorelist})
  target_link_libraries(${target} PUBLIC m ${CMAKE_DL_LIBS})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)

  message(STATUS "Lua from Debian's source ${version} for ${target}")
endfunction()
