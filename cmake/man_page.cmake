# Manual pages: each program's page lives beside its code as NAME.1.in. The project's version
# goes into the page's footer, and the page is installed compressed, as Debian keeps them.
find_program(GZIP_PROGRAM gzip REQUIRED)

function(install_man_page source)
  get_filename_component(page ${source} NAME_WLE)
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/${page})
  configure_file(${source} ${configured} @ONLY)
  # -n leaves the name and time stamp out, so the same page always gives the same bytes.
  add_custom_command(OUTPUT ${configured}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${configured}
    DEPENDS ${configured}
    COMMENT "Compressing manual page ${page}")
  add_custom_target(man_${page} ALL DEPENDS ${configured}.gz)
  install(FILES ${configured}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
