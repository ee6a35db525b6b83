# The X11 clipboard and its tests.
find_package(X11 REQUIRED)

add_library(platform_clipboard STATIC x_clipboard.cc)
target_link_libraries(platform_clipboard PUBLIC platform_clipboard_iface X11::X11)

# An Xvfb of its own for each test program that needs a display.
add_library(platform_x_test_server STATIC x_test_server.cc)
target_link_libraries(platform_x_test_server PUBLIC X11::X11 e2e_support)

add_executable(platform_clipboard_test x_clipboard_test.cc)
target_link_libraries(platform_clipboard_test
  PRIVATE platform_clipboard platform_x_test_server GTest::gtest_main)
gtest_discover_tests(platform_clipboard_test PROPERTIES TIMEOUT ${SUITE_UNIT_TIMEOUT})
