# kv5_subsystem(<folder> [PUBLIC <targets...>] [PRIVATE <targets...>]): the
# library kv5_<folder> from every .cpp file of the folder. PUBLIC are the
# libraries whose headers the folder's own headers include; PRIVATE the ones
# only its sources use. Nothing is made while the folder has no sources yet.
function(kv5_subsystem folder)
  cmake_parse_arguments(S "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(kv5_${folder} STATIC ${sources})
  target_include_directories(kv5_${folder} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kv5_${folder} PUBLIC ${S_PUBLIC} PRIVATE ${S_PRIVATE})
  # Tests, benchmarks and fuzz targets of a folder may use every library the
  # folder is built on, not only the ones its headers show.
  set_target_properties(kv5_${folder} PROPERTIES KV5_DEPS "${S_PUBLIC};${S_PRIVATE}")
endfunction()

# kv5_folder_libraries(<out var> <folder>): kv5_<folder> and the libraries it is
# built on. A program named after a folder that has no library is a mistake in
# its file name, and stops the configure step.
function(kv5_folder_libraries out folder what)
  if(NOT TARGET kv5_${folder})
    message(FATAL_ERROR "${what}: there is no library kv5_${folder} for the folder '${folder}' in its name")
  endif()
  get_target_property(deps kv5_${folder} KV5_DEPS)
  if(NOT deps)
    set(deps "")
  endif()
  set(${out} kv5_${folder} ${deps} PARENT_SCOPE)
endfunction()

# kv5_folder_programs(<prefix> [LIBRARIES <targets...>] [LINK_OPTIONS <options...>]):
# one program per <prefix>_<folder>_<name>.cpp of the current folder, linked
# with kv5_<folder>, what it is built on and LIBRARIES. Used by bench/ and fuzz/.
function(kv5_folder_programs prefix)
  cmake_parse_arguments(P "" "" "LIBRARIES;LINK_OPTIONS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${prefix}_*.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "^${prefix}_([a-z]+)_.*$" "\\1" folder ${name})
    kv5_folder_libraries(libs ${folder} ${name})
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${libs} ${P_LIBRARIES})
    if(P_LINK_OPTIONS)
      target_link_options(${name} PRIVATE ${P_LINK_OPTIONS})
    endif()
  endforeach()
endfunction()

# kv5_require_package(<package> <debian package> <option>): find_package, or
# stop the configure step naming the Debian package to install and the option
# that turns off what needs it.
macro(kv5_require_package package debian option)
  find_package(${package} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${package} was not found. Install the Debian package ${debian} "
      "(sudo apt-get install ${debian}), or configure with -D${option}=OFF.")
  endif()
endmacro()
