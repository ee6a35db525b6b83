# marklist started as a user would: its own Xvfb, the built ccprio and w_find, the real pdftk.
if(TARGET marklist)
  add_executable(marklist_e2e_test marklist_e2e_test.cc)
  target_link_libraries(marklist_e2e_test
    PRIVATE marklist_lib e2e_support platform_x_test_server GTest::gtest_main)
  add_dependencies(marklist_e2e_test marklist ccprio w_find)
  gtest_discover_tests(marklist_e2e_test TEST_PREFIX "marklist." PROPERTIES TIMEOUT ${SUITE_E2E_TIMEOUT} LABELS e2e)
endif()
