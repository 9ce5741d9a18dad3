# kv5 links no Qt Widgets and runs a script, a memory chart and its help with
# no display and no platform named in the environment, writing nothing to
# standard error.
#   cmake -DKV5=<kv5> -DSCRIPT=<script.kv5> -DMEMORY=<memory.bin> -DOUT=<dir> -P without_widgets.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ldd ${KV5} OUTPUT_VARIABLE libraries RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ldd ${KV5} failed")
endif()
if(libraries MATCHES "libQt6Widgets")
  message(FATAL_ERROR "kv5 links Qt Widgets:\n${libraries}")
endif()

file(MAKE_DIRECTORY ${OUT})
foreach(run "run;${SCRIPT}" "memory;chart;${MEMORY};-o;${OUT}/chart.png" "serve;--help")
  execute_process(COMMAND env -i PATH=/usr/bin:/bin ${KV5} ${run}
    WORKING_DIRECTORY ${OUT} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "kv5 ${run} without a display: exit ${status}, standard error:\n${errors}")
  endif()
endforeach()
message(STATUS "kv5 needs no Qt Widgets and no display")
