# The Debian package: built from the install rules, checked with dpkg-deb and lintian, and its
# psgather and marklist run from an unpacked copy with nothing of the build folder on PATH.
add_test(NAME package_test
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(package_test PROPERTIES TIMEOUT ${SUITE_PACKAGE_TIMEOUT} LABELS e2e)
