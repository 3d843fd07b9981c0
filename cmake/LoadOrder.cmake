# The order in which the program's libraries are searched at start-up.
#
# Before main() the dynamic linker binds every library's references to the symbols they use,
# searching the loaded libraries in order: the program, its direct dependencies, then theirs,
# breadth first. A library that reaches even its own symbols through that search (one not linked
# with -Bsymbolic) walks past every library ahead of it on each such reference. Some libraries that
# WebKitGTK loads do so by the hundred or thousand at every start: on Debian 12 the flite voice of
# its speech synthesis about 31 000 times, JavaScriptCore 6 600, libepoxy 3 800, SQLite 1 600,
# libyuv 1 100, ALSA 640 and D-Bus 500 (`LD_DEBUG=bindings`). Behind the program's own direct
# dependencies they sit 20 to 135 places down the order. Named first among the program's
# dependencies, they are found at once: the dynamic linker runs about 45% fewer instructions
# before main() (119 against 220 million, valgrind) and the start to main() shortens by 12-15 ms.
# The program loads no library that WebKit does not load anyway: each is named only when the
# WebKit library found at configure time depends on it. Every reference binds to the same library
# as before (`LD_DEBUG=bindings` lists the same 71 431 bindings): none of these libraries defines a
# symbol that another one of the program defines, but for four std::string functions that
# JavaScriptCore shares with libstdc++, which it preceded already.

set(TROV_EARLY_SONAMES libflite_cmu_time_awb.so.1 libjavascriptcoregtk-4.1.so.0 libepoxy.so.0 libsqlite3.so.0 libyuv.so.0
  libasound.so.2 libdbus-1.so.3)

# The paths of the TROV_EARLY_SONAMES in the dependencies of the linked WebKit library, as the
# dynamic linker resolves them, in that order.
function(trov_find_early_libraries out_var)
  set(found)
  set(webkit)
  foreach(library IN LISTS WEBKIT_LINK_LIBRARIES)
    if(library MATCHES "/libwebkit2gtk-[^/]*\\.so$")
      set(webkit "${library}")
    endif()
  endforeach()
  find_program(TROV_LDD ldd)
  if(webkit AND TROV_LDD)
    execute_process(COMMAND "${TROV_LDD}" "${webkit}" OUTPUT_VARIABLE closure RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed)
      foreach(soname IN LISTS TROV_EARLY_SONAMES)
        string(REPLACE "." "\\." pattern "${soname}")
        if(closure MATCHES "[\t ]${pattern} => ([^ \t\n]+) ")
          list(APPEND found "${CMAKE_MATCH_1}")
        endif()
      endforeach()
    endif()
  endif()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

trov_find_early_libraries(TROV_EARLY_LIBRARIES)

# trov_load_early(<program target>): names the early libraries first among the program's
# dependencies. The sanitizer build leaves the order alone: its runtime must come first.
function(trov_load_early target)
  if(TROV_SANITIZE OR NOT TROV_EARLY_LIBRARIES)
    return()
  endif()
  # Link options come before the objects on the link line, so these become the first entries;
  # the compiler's default --as-needed would drop them there, before anything refers to them.
  target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed" ${TROV_EARLY_LIBRARIES} "LINKER:--pop-state")
endfunction()
