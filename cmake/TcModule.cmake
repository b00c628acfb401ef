# tc_add_module(<name> SOURCES <files...> [LIBS <targets...>])
# Builds a module library (dll_xxx.so) in the program folder from its own sources plus the
# shared template. Only the module contract is exported (the template marks it visible).
function(tc_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tc_module_template tc_platform Qt6::Widgets ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  if(TARGET tc_app_data)
    add_dependencies(${name} tc_app_data)
  endif()
  set_property(GLOBAL APPEND PROPERTY TC_MODULE_LIBRARIES ${name})
endfunction()

# tc_add_test(<name> SOURCES <files...> [LIBS <targets...>] [FILTER <gtest filter>])
# One GoogleTest program per folder, run under the offscreen platform. FILTER keeps helper
# entries (such as a child-process body) out of the CTest list.
function(tc_add_test name)
  cmake_parse_arguments(ARG "" "FILTER" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_FILTER)
    set(ARG_FILTER "*")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           INSTALL_RPATH "${TC_APP_DIR}")
  target_link_libraries(${name} PRIVATE tc_testsupport GTest::gtest ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "${ARG_FILTER}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
