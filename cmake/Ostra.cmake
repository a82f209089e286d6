# ostra_add_library(<name> LIBS ...): a subsystem library made of the .cpp files of
# the current folder (sub-folders not included).
function(ostra_add_library name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    set(scope PUBLIC)
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${all})
  else()
    set(scope INTERFACE)  # nothing built here yet
    add_library(${name} INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${A_LIBS} Threads::Threads)
endfunction()

# ostra_test_paths(<target>): the steps from the folder of a test program to the
# source and build folders (tests/testpaths.h); relative, so compile commands
# carry no absolute path and a clone at another path hits the compiler cache.
function(ostra_test_paths target)
  file(RELATIVE_PATH to_source ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  file(RELATIVE_PATH to_binary ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_BINARY_DIR})
  target_compile_definitions(${target} PRIVATE OSTRA_SOURCE_DIR_FROM_TEST="${to_source}"
                                               OSTRA_BINARY_DIR_FROM_TEST="${to_binary}")
endfunction()

# ostra_add_qtest(<name> SOURCES ... LIBS ... [GUI] [TIMEOUT s]): a Qt Test executable
# registered with CTest. GUI tests run under xvfb-run, the others offscreen.
function(ostra_add_qtest name)
  cmake_parse_arguments(A "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  list(GET A_SOURCES 0 main_source)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${main_source})
    message(WARNING "${name}: ${main_source} is missing, test left out")
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${A_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  ostra_test_paths(${name})
  if(A_GUI)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS gui
      ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS core ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(A_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
