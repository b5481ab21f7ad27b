# Include rules of the layers (docs/architecture.md): a file may include only
# what lies at or below its layer; a lower layer reaches higher ones through
# hooks installed at start-up. Fails naming every include that points up.
# Usage: cmake -DSOURCE=<source dir> -P layers_check.cmake
#
# Each rule: the files it covers, "=>", the include prefixes they refuse.
set(rules
  "interp/*.cpp,interp/*.h => screen/,plugin/plugin.h,objects/,host/,system/,media/,picture/,platform/platform.h,platform/memgdi.h"
  "platform/*.cpp,platform/*.h => interp/,screen/,objects/,host/,plugin/plugin.h,system/,media/,picture/"
  "screen/*.cpp,screen/*.h => host/,objects/,plugin/plugin.h,interp/vars.h,interp/vm.h"
  "picture/*.cpp,picture/*.h,media/*.cpp,media/*.h,system/*.cpp,system/*.h,files/*.cpp,files/*.h => host/,objects/"
  "plugin/*.cpp,plugin/*.h,objects/*.cpp,objects/*.h => host/")
set(violations "")
set(checked 0)
foreach(rule IN LISTS rules)
  string(FIND "${rule}" " => " arrow)
  string(SUBSTRING "${rule}" 0 ${arrow} globText)
  math(EXPR after "${arrow} + 4")
  string(SUBSTRING "${rule}" ${after} -1 refusedText)
  string(REPLACE "," ";" globs "${globText}")
  string(REPLACE "," ";" refused "${refusedText}")
  foreach(g IN LISTS globs)
    file(GLOB files RELATIVE "${SOURCE}" "${SOURCE}/${g}")
    foreach(f IN LISTS files)
      math(EXPR checked "${checked} + 1")
      file(STRINGS "${SOURCE}/${f}" includes REGEX "^#include \"")
      foreach(line IN LISTS includes)
        foreach(prefix IN LISTS refused)
          string(FIND "${line}" "#include \"${prefix}" at)
          if(at EQUAL 0)
            list(APPEND violations "${f}: ${line}")
          endif()
        endforeach()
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
