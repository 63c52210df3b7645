# heatplate_test_environment(TESTS_VARIABLE NAME=VALUE...): the environment of the tests that
# gtest_discover_tests lists into TESTS_VARIABLE (its TEST_LIST), set once they are listed.
# A test's environment is a list, which the discovery's own PROPERTIES would split.
function(heatplate_test_environment tests_variable)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${tests_variable}_environment.cmake")
  file(GENERATE OUTPUT "${file}" CONTENT "if(NOT \"\${${tests_variable}}\" STREQUAL \"\")
  set_tests_properties(\${${tests_variable}} PROPERTIES ENVIRONMENT \"${ARGN}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
