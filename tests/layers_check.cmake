# Include rules of the layers (docs/architecture.md): a file may include only
# what lies at or below its layer; a lower layer reaches higher ones through
# hooks installed at start-up. (The build's *_links programs prove the same
# of the symbols; this catches headers too.) Fails naming every include that
# points up. Usage: cmake -DSOURCE=<source dir> -P layers_check.cmake
#
# The layers from the bottom up; the programs on top (host/main.cpp, the
# backends, tools) may include anything.
set(layers base platform os services interp commands host)
set(violations "")
set(checked 0)
list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(rank RANGE ${last})
  list(GET layers ${rank} layer)
  # The folders above this layer.
  set(above "")
  math(EXPR next "${rank} + 1")
  if(next LESS_EQUAL last)
    foreach(r RANGE ${next} ${last})
      list(GET layers ${r} higher)
      list(APPEND above "${higher}/")
    endforeach()
  endif()
  list(APPEND above "backends/" "tools/")
  file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/${layer}/*.cpp" "${SOURCE}/${layer}/*.h"
    "${SOURCE}/${layer}/*.inc" "${SOURCE}/${layer}/*.def")
  list(REMOVE_ITEM files "host/main.cpp")
  foreach(f IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${SOURCE}/${f}" includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      foreach(prefix IN LISTS above)
        string(FIND "${line}" "#include \"${prefix}" at)
        if(at EQUAL 0)
          list(APPEND violations "${f}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${SOURCE}")
endif()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes that point up a layer:\n  ${text}")
endif()
message(STATUS "layer include rules hold in ${checked} files")
