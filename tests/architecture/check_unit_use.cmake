# Front ends reach the firmware only through its units: no file under
# src/frontend includes the controller's header (so none can name one of its
# fields), and no file under src/firmware asks which host it runs on.
#   cmake -DSOURCE=<project> [-DPLANTED=<file>] -P check_unit_use.cmake
# PLANTED names one more file to check as a front end's (the check's own test).
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE frontend ${SOURCE}/src/frontend/*.cpp ${SOURCE}/src/frontend/*.h)
if(PLANTED)
  list(APPEND frontend ${PLANTED})
endif()
file(GLOB_RECURSE firmware ${SOURCE}/src/firmware/*.cpp ${SOURCE}/src/firmware/*.h)
set(failures "")
# Every line of `files` that matches `regex` is a failure: its file, then `why`.
function(reject files regex why)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "${regex}")
    if(lines)
      list(APPEND failures "${file} ${why}: ${lines}")
    endif()
  endforeach()
  set(failures ${failures} PARENT_SCOPE)
endfunction()
reject("${frontend}" "#[ \t]*include[ \t]*[<\"]firmware/Kv5Controller\\.h[>\"]"
       "includes firmware/Kv5Controller.h, and a front end reads through the unit")
reject("${firmware}" "dynamic_cast|typeid" "asks for a type at run time")
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
