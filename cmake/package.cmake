# The Debian package, made by CPack from the install rules:
#   cmake --build build --target package   ->   build/veltrani_<version>_<arch>.deb
# Its Depends field is what dpkg-shlibdeps finds for the binaries plus the outside tools that the
# programs start and the font that the window's Japanese texts need.

set(SUITE_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/veltrani)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright DESTINATION ${SUITE_PACKAGE_DOC_DIR})
# A package whose version has no Debian revision keeps its history in changelog.gz.
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog.in ${CMAKE_BINARY_DIR}/package/changelog
  @ONLY)
add_compressed_file(package_changelog ${CMAKE_BINARY_DIR}/package/changelog)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION ${SUITE_PACKAGE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrani)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "veltrani team <veltrani-team@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network printer that makes PDF files, with PostScript and PDF tools")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
veltrani is a raw network printer with one window: it takes print jobs on
TCP port 9100, stores each job unchanged and turns it into a PDF file with
Ghostscript's ps2pdf. Several jobs can be collected into one PDF file.
.
The package also holds the command-line tools that go with it:
 - psgather joins the PostScript files below a folder into one PDF file;
 - marklist lists every page of the PDF files of a folder with the title
   of the bookmark that points to it (Japanese titles in Shift_JIS);
 - stowclip puts its command-line text on the X clipboard;
 - w_find and ccprio, a file lister and a clipboard helper, are started
   by psgather and marklist.
.
Each program has a manual page.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# ghostscript: ps2pdf, run by veltrani and psgather. pdftk-java: pdftk, run by marklist.
# A Japanese font: the window's about entry, about box and folder chooser have Japanese texts, which
# Qt draws as empty boxes with the Latin fonts that a minimal system has. The smaller font comes
# first; a desktop that has the other one already needs nothing more.
# The X11 platform plugin of Qt is part of libqt6gui6, which dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript, pdftk-java, fonts-ipafont-gothic | fonts-noto-cjk")

include(CPack)
