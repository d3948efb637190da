# Run by CPack on the staged tree of the Debian package, before it is packed: the manual pages
# compressed, the copyright file in Debian's machine-readable format (from LICENSE), and the
# packaging changelog, as Debian's policy asks of a package.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/${CPACK_DAYRING_DOC_DIR})

# gzip -9n: the best compression, and no name or time stamp, so that builds are reproducible.
function(dayring_gzip file)
    execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${file} failed")
    endif()
endfunction()

file(GLOB pages ${root}/${CPACK_DAYRING_MAN_DIR}/man1/*.1)
foreach(page ${pages})
    dayring_gzip(${page})
endforeach()

# The licence as Debian's copyright format holds it: each line indented, empty lines as " .".
file(STRINGS ${CPACK_DAYRING_SOURCE_DIR}/LICENSE licence_lines)
list(GET licence_lines 2 holder_line)
string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${holder_line}")
set(licence_text "")
foreach(line IN LISTS licence_lines)
    if(line STREQUAL "")
        string(APPEND licence_text " .\n")
    else()
        string(APPEND licence_text " ${line}\n")
    endif()
endforeach()
file(WRITE ${doc}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: dayring\n"
     "\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     "${licence_text}")
# The copyright file carries the licence; a second copy beside it is not wanted.
file(REMOVE ${doc}/LICENSE)

file(WRITE ${doc}/changelog.Debian
     "dayring (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n"
     "\n"
     "  * Packaged from the project's own tree.\n"
     "\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_DAYRING_DATE}\n")
dayring_gzip(${doc}/changelog.Debian)
