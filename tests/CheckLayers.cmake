# The layers hold: no library depends on itself through others, and every
# #include "<folder>/..." in a library's folder, in its tests (tests/<folder>/)
# and in its fuzz targets (tests/fuzz/<folder>_*) names its own folder or a
# library it depends on, directly or through others.
#   cmake -DSOURCE_DIR=... -DLAYERS=<file setting libraries and deps_<library>> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
include(${LAYERS})

set(faults "")
foreach(lib ${libraries})
  set(reach ${deps_${lib}})
  set(i 0)
  list(LENGTH reach count)
  while(i LESS count)
    list(GET reach ${i} dep)
    foreach(next ${deps_${dep}})
      if(NOT next IN_LIST reach)
        list(APPEND reach ${next})
      endif()
    endforeach()
    math(EXPR i "${i} + 1")
    list(LENGTH reach count)
  endwhile()
  if(lib IN_LIST reach)
    string(APPEND faults "${lib} depends on itself through ${deps_${lib}}\n")
  endif()
  set(reach_${lib} ${reach})
endforeach()

foreach(lib ${libraries})
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${lib}/*.cpp ${SOURCE_DIR}/${lib}/*.h
    ${SOURCE_DIR}/tests/${lib}/*.cpp ${SOURCE_DIR}/tests/${lib}/*.h
    ${SOURCE_DIR}/tests/fuzz/${lib}_*.cpp)
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" folder "${line}")
      if(folder IN_LIST libraries AND NOT folder STREQUAL lib AND NOT folder IN_LIST reach_${lib})
        string(APPEND faults "${file}: includes ${folder}/, which ${lib} does not depend on\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "An arrow runs against the layers:\n${faults}")
endif()
list(LENGTH libraries count)
message(STATUS "The includes of the ${count} libraries follow their dependencies")
