# The VGA console fonts of the console-setup-linux package, turned at build time into a C++ source
# of code page 437 glyphs (8, 14 and 16 rows) by a small host tool. The fonts are looked up through
# their Unicode tables; a glyph missing from the first font of a height is taken from the next.
find_package(ZLIB REQUIRED)

set(DAYRING_FONT_DIR /usr/share/consolefonts CACHE PATH "Folder of the PSF console fonts")
set(dayring_font_heights 8 14 16)
set(dayring_font_args)
set(dayring_font_files)
foreach(height ${dayring_font_heights})
    set(chain)
    foreach(family Uni2 FullGreek FullCyrSlav)
        set(file ${DAYRING_FONT_DIR}/${family}-VGA${height}.psf.gz)
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "Console font ${file} not found (package console-setup-linux)")
        endif()
        list(APPEND chain ${file})
        list(APPEND dayring_font_files ${file})
    endforeach()
    list(JOIN chain "," chain_text)
    list(APPEND dayring_font_args "${height}=${chain_text}")
endforeach()

add_executable(dayring_embed_fonts ${CMAKE_CURRENT_LIST_DIR}/embed_fonts.cpp
                                   ${CMAKE_SOURCE_DIR}/src/pc/cp437.cpp)
target_include_directories(dayring_embed_fonts PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(dayring_embed_fonts PRIVATE ZLIB::ZLIB)

set(dayring_fonts_source ${CMAKE_BINARY_DIR}/generated/console_fonts.cpp)
add_custom_command(
    OUTPUT ${dayring_fonts_source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND dayring_embed_fonts ${dayring_fonts_source} ${dayring_font_args}
    DEPENDS dayring_embed_fonts ${dayring_font_files}
    COMMENT "Embedding the VGA console fonts"
    VERBATIM)
list(APPEND DAYRING_GENERATED_SOURCES ${dayring_fonts_source})
