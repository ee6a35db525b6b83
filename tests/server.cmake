# veltrani started under the virtual display, listening on the real port 9100.
if(TARGET veltrani)
  add_executable(veltrani_e2e_test veltrani_e2e_test.cc)
  target_link_libraries(veltrani_e2e_test PRIVATE e2e_support GTest::gtest_main)
  add_dependencies(veltrani_e2e_test veltrani)
  gtest_discover_tests(veltrani_e2e_test PROPERTIES TIMEOUT ${SUITE_E2E_TIMEOUT} LABELS e2e)
endif()
