# kv5_subsystem(<folder> DEPS <targets...>): the library kv5_<folder> from every
# .cpp file of the folder. Nothing is made while the folder has no sources yet.
function(kv5_subsystem folder)
  cmake_parse_arguments(S "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(kv5_${folder} STATIC ${sources})
  target_include_directories(kv5_${folder} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kv5_${folder} PUBLIC ${S_DEPS})
endfunction()
