# ccprio: a command's standard output onto the clipboard.
add_library(tools_ccprio STATIC ccprio.cc)
target_link_libraries(tools_ccprio PUBLIC platform_process platform_clipboard_iface)

add_executable(ccprio ccprio_main.cc)
target_link_libraries(ccprio PRIVATE tools_ccprio platform_clipboard)
# Loading the shared C++ runtime is a good part of a run this short.
target_link_options(ccprio PRIVATE -static-libstdc++ -static-libgcc)
install(TARGETS ccprio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install_man_page(ccprio.1.in)

add_executable(tools_ccprio_test ccprio_test.cc)
target_link_libraries(tools_ccprio_test PRIVATE tools_ccprio GTest::gtest_main)
gtest_discover_tests(tools_ccprio_test PROPERTIES TIMEOUT ${SUITE_UNIT_TIMEOUT})
