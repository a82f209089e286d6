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

# Tests on the platform's fixed ports (chat 2211, web 8880, media 1935) each run
# in a network namespace of their own where this machine allows one (as root),
# so they run side by side; elsewhere they take turns.
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/netns-run.sh true
                RESULT_VARIABLE ostra_netns_result OUTPUT_QUIET ERROR_QUIET)
if(ostra_netns_result EQUAL 0)
  set(OSTRA_PORTS_WRAPPER ${CMAKE_SOURCE_DIR}/scripts/netns-run.sh)
else()
  set(OSTRA_PORTS_WRAPPER "")
  message(STATUS "No network namespaces here: tests on fixed ports run one at a time")
endif()
# A test that changes its network (USER_NETWORK) runs, without root, in a user
# namespace of its own where the machine allows one.
set(OSTRA_USER_NETWORK_WRAPPER ${OSTRA_PORTS_WRAPPER})
if(NOT OSTRA_PORTS_WRAPPER)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/netns-run.sh --user true
                  RESULT_VARIABLE ostra_userns_result OUTPUT_QUIET ERROR_QUIET)
  if(ostra_userns_result EQUAL 0)
    set(OSTRA_USER_NETWORK_WRAPPER ${CMAKE_SOURCE_DIR}/scripts/netns-run.sh --user)
  endif()
endif()

# ostra_fixed_ports(<test> <processors> [<wrapper>...]): a test that starts the
# platform on its fixed ports, and how many cores its programs keep busy. Tests
# whose wrapper (OSTRA_PORTS_WRAPPER unless named) gives them no network of
# their own take turns.
function(ostra_fixed_ports name processors)
  set(wrapper ${OSTRA_PORTS_WRAPPER})
  if(ARGN)
    set(wrapper ${ARGN})
  endif()
  set_tests_properties(${name} PROPERTIES PROCESSORS ${processors})
  if(NOT wrapper)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK platform_ports)
  endif()
endfunction()

# ostra_add_qtest(<name> SOURCES ... LIBS ... [GUI] [FIXED_PORTS] [OWN_NETWORK] [USER_NETWORK] [TIMEOUT s]):
# a Qt Test executable registered with CTest. GUI tests run under xvfb-run, the
# others offscreen. OWN_NETWORK: in a network namespace of its own where there
# is one, for a test that reads the sockets of its network (/proc/net).
# USER_NETWORK: the same, and without root in a user namespace of its own, for
# a test that changes its network (traffic control on loopback).
function(ostra_add_qtest name)
  cmake_parse_arguments(A "GUI;FIXED_PORTS;OWN_NETWORK;USER_NETWORK" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  list(GET A_SOURCES 0 main_source)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${main_source})
    message(WARNING "${name}: ${main_source} is missing, test left out")
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${A_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  ostra_test_paths(${name})
  set(wrapper "")
  if(A_FIXED_PORTS OR A_OWN_NETWORK)
    set(wrapper ${OSTRA_PORTS_WRAPPER})
  elseif(A_USER_NETWORK)
    set(wrapper ${OSTRA_USER_NETWORK_WRAPPER})
  endif()
  if(A_GUI)
    add_test(NAME ${name} COMMAND ${wrapper} xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS gui
      ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu")
  else()
    add_test(NAME ${name} COMMAND ${wrapper} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS core ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(A_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
  if(A_FIXED_PORTS)
    ostra_fixed_ports(${name} 2)
  endif()
endfunction()
