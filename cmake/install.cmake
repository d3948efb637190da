# Where an installed DAYRING lives: the programs in bin/, their manual pages in share/man/man1/,
# the README, the guides, the licence and the bundled example in share/doc/dayring/. The same
# rules fill the Debian package (cmake/package.cmake). The companion dayring-log is installed,
# and its manual page with it, when this tree builds it.
include(GNUInstallDirs)

set(dayring_doc_dir ${CMAKE_INSTALL_DOCDIR})

install(TARGETS dayring RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET dayring-log)
    install(TARGETS dayring-log RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES README.md LICENSE DESTINATION ${dayring_doc_dir})
install(DIRECTORY docs/ DESTINATION ${dayring_doc_dir}/docs FILES_MATCHING
        PATTERN "*.md" PATTERN "*.png")
# Every file the installed documents use: the office example, a web server's log with its
# configuration, and the system logs (a syslog, a rotated set, a journal, an access log) with the
# configuration meant for them.
install(FILES examples/PC.LOG examples/DAYRING.INI examples/access.log.gz examples/ACCESS.INI
              examples/SYSLOG.INI examples/syslog examples/journal.log examples/access.log
        DESTINATION ${dayring_doc_dir}/examples)
install(FILES examples/rotated/syslog examples/rotated/syslog.1 examples/rotated/syslog.2.gz
        DESTINATION ${dayring_doc_dir}/examples/rotated)

# The manual pages are written in scdoc and turned into roff at build time.
find_program(DAYRING_SCDOC scdoc REQUIRED)
set(dayring_man_dir ${CMAKE_BINARY_DIR}/man)
set(dayring_man_pages)
foreach(page dayring dayring-log)
    set(source ${CMAKE_SOURCE_DIR}/man/${page}.1.scd)
    add_custom_command(
        OUTPUT ${dayring_man_dir}/${page}.1
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dayring_man_dir}
        COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${DAYRING_SCDOC} ${source} ${dayring_man_dir}/${page}.1
        DEPENDS ${source}
        COMMENT "Writing the manual page ${page}(1)"
        VERBATIM)
    list(APPEND dayring_man_pages ${dayring_man_dir}/${page}.1)
endforeach()
add_custom_target(dayring_man_pages ALL DEPENDS ${dayring_man_pages})

install(FILES ${dayring_man_dir}/dayring.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET dayring-log)
    install(FILES ${dayring_man_dir}/dayring-log.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
