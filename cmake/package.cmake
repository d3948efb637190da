# The Debian package, built by `cpack` (or the `package` target) in the build folder:
# dayring_VERSION-1_ARCH.deb with the programs, their manual pages and the documentation, its
# library dependencies computed by dpkg-shlibdeps. What Debian wants beyond the plain install
# (compressed manual pages, the copyright file in its machine-readable form, the packaging
# changelog) is added to the staged tree by cmake/debian/stage.cmake.
set(DAYRING_PACKAGE_MAINTAINER "DAYRING developers <dayring@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dayring)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The DAYRING developers")
set(CPACK_PACKAGE_CONTACT ${DAYRING_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "draw a timestamped text log as 24-hour dials")
set(CPACK_PACKAGE_DESCRIPTION
    "DAYRING reads a log whose lines start with a date and a time of day and\n"
    "draws it as a picture of 24-hour dials, one dial a day: every record is a\n"
    "dot at its time of day, records of one minute stack into a spoke, and\n"
    "records that hold one of the configured texts get a tick in that text's\n"
    "colour. The picture is shown in a window (SDL2), in the terminal (kitty or\n"
    "sixel images, or coloured character cells), or only written as a PNG\n"
    "snapshot, in the screen modes of the classic PC display adapters.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
if(TARGET dayring-log)
    string(APPEND CPACK_PACKAGE_DESCRIPTION
           "\n\nThe companion dayring-log converts syslog, journal, web server and\n"
           "other logs into the program's layout, checks what the program will see\n"
           "and fits the dials to the screen.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# A Debian revision of its own: the packaging is not the program's release, and its changelog
# is then changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DAYRING_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Vectorscan is loaded at run time, where dpkg-shlibdeps cannot see it: its library is named
# here as its own package names it, beside the computed dependencies.
string(REGEX MATCH "^[0-9]+" DAYRING_HS_MAJOR "${HS_VERSION}")
# render's pictures set their texts in DejaVu Sans, a font no library links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libvectorscan${DAYRING_HS_MAJOR} (>= ${HS_VERSION}), fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by the staging script.
set(CPACK_DAYRING_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_DAYRING_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_DAYRING_MAN_DIR ${CMAKE_INSTALL_MANDIR})
string(TIMESTAMP CPACK_DAYRING_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/stage.cmake)

include(CPack)
