# Files installed compressed, as Debian keeps manual pages and changelogs: the manual page of each
# program lives beside its code as NAME.1.in and gets the project's version in its footer.
find_program(GZIP_PROGRAM gzip REQUIRED)

# Makes FILE.gz beside FILE at build time (target NAME); -n leaves the file name and time out, so
# the same text always gives the same bytes.
function(add_compressed_file name file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${file}")
  add_custom_target(${name} ALL DEPENDS ${file}.gz)
endfunction()

function(install_man_page source)
  get_filename_component(page ${source} NAME_WLE)
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/${page})
  configure_file(${source} ${configured} @ONLY)
  add_compressed_file(man_${page} ${configured})
  install(FILES ${configured}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
