# kv5_layer(<folder> [PUBLIC <targets...>] [PRIVATE <targets...>]): the
# library of src/<folder>, from its .cpp files and those of its posix/
# subfolder. PUBLIC are the libraries whose headers the folder's own headers
# include; PRIVATE the ones only its sources use. Its headers are included as
# "<folder>/Name.h" through a folder of links made here, which holds the
# public headers only: those in <folder>/internal/ stay the library's own
# (its sources include them as "internal/Name.h").
function(kv5_layer folder)
  cmake_parse_arguments(S "" "" "PUBLIC;PRIVATE" ${ARGN})
  kv5_layer_name(name ${folder})
  set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/posix/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(kv5_${name} STATIC ${sources})
  set(root ${CMAKE_BINARY_DIR}/include/kv5_${name})
  file(REMOVE_RECURSE ${root})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(file ${header} NAME)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${header} ${root}/${folder}/${file} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${root})
  target_include_directories(kv5_${name} PUBLIC ${root})
  target_link_libraries(kv5_${name} PUBLIC ${S_PUBLIC} PRIVATE ${S_PRIVATE})
  # Tests, benchmarks and fuzz targets of a layer may use every library the
  # layer is built on, not only the ones its headers show.
  set_target_properties(kv5_${name} PROPERTIES KV5_DEPS "${S_PUBLIC};${S_PRIVATE}" KV5_FOLDER ${folder})
endfunction()

# kv5_layer_name(<out var> <folder>): "frontend/window" -> "window", "winapi/core" -> "winapi_core".
function(kv5_layer_name out folder)
  string(REGEX REPLACE "^frontend/" "" name ${folder})
  string(REPLACE "/" "_" name ${name})
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# kv5_folder_libraries(<out var> <name>): kv5_<name> and the libraries it is
# built on. A program named after a layer that has no library is a mistake in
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
    # Like tests, they may include a layer's internal headers.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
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
