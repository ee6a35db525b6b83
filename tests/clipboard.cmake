# End-to-end tests of stowclip and ccprio; each test program starts an Xvfb of its own.
foreach(program stowclip ccprio)
  if(TARGET ${program})
    add_executable(${program}_e2e_test ${CMAKE_CURRENT_LIST_DIR}/${program}_e2e_test.cc)
    target_link_libraries(${program}_e2e_test
      PRIVATE platform_clipboard platform_x_test_server e2e_support GTest::gtest_main)
    add_dependencies(${program}_e2e_test ${program})
    gtest_discover_tests(${program}_e2e_test PROPERTIES TIMEOUT ${SUITE_E2E_TIMEOUT} LABELS e2e)
  endif()
endforeach()
