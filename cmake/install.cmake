# Where an installed DAYRING lives: the programs in bin/, their manual pages in share/man/man1/,
# the README, the guides, the licence and the bundled example in share/doc/dayring/. The same
# rules fill the Debian package (cmake/package.cmake). The companion dayring-log is installed,
# and its manual page with it, when this tree builds it.
include(GNUInstallDirs)

# The version is written once, in the project() line; --version and the package take it from here.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/dayring_version.h
               @ONLY)

set(dayring_doc_dir ${CMAKE_INSTALL_DOCDIR})

install(TARGETS dayring RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET dayring-log)
    install(TARGETS dayring-log RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES README.md LICENSE DESTINATION ${dayring_doc_dir})
install(DIRECTORY docs/ DESTINATION ${dayring_doc_dir}/docs FILES_MATCHING
        PATTERN "*.md" PATTERN "*.png")
install(FILES examples/PC.LOG examples/DAYRING.INI DESTINATION ${dayring_doc_dir}/examples)
