# libFuzzer targets, one program per fuzz/*_fuzz.cpp, over a core built with coverage and the
# sanitizers. Only in a configuration of its own:
#   cmake -S . -B build-fuzz -DDAYRING_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16
# scripts/fuzz does this and runs every target for a bounded time.
#
# DAYRING_FUZZ_SANITIZERS picks the checks: "address,undefined" (build-fuzz/, the default) finds
# every memory fault; "undefined" alone (build-fuzz-ubsan/) runs several times faster and serves
# long campaigns, whose corpus is then replayed through the first.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "DAYRING_FUZZ needs clang (libFuzzer); pass -DCMAKE_CXX_COMPILER=clang++-16")
endif()
set(DAYRING_FUZZ_SANITIZERS "address,undefined" CACHE STRING
    "Sanitizers of the fuzz build: address,undefined or undefined")
set_property(CACHE DAYRING_FUZZ_SANITIZERS PROPERTY STRINGS "address,undefined" "undefined")
if(NOT DAYRING_FUZZ_SANITIZERS MATCHES "^(address,undefined|undefined)$")
    message(FATAL_ERROR "DAYRING_FUZZ_SANITIZERS is address,undefined or undefined")
endif()

# Every object is instrumented for coverage and checked; only the fuzz programs link libFuzzer's
# main. The harnesses' own code (their models, decoders and in-memory hosts) gives no coverage
# feedback: only the program's paths grow the corpus.
add_compile_options(-fsanitize=fuzzer-no-link,${DAYRING_FUZZ_SANITIZERS}
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                    -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/coverage.ignorelist)
if(DAYRING_FUZZ_SANITIZERS MATCHES "address")
    # Locals stay on the real stack: no fake frame per call.
    add_compile_options(-fsanitize-address-use-after-return=never)
endif()
add_link_options(-fsanitize=${DAYRING_FUZZ_SANITIZERS})

# A small file buffer: each open costs less, and inputs of a few KiB already cross refills.
add_compile_definitions(DAYRING_FILE_BUFFER_BYTES=4096)

function(dayring_add_fuzz_targets)
    file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    set(names)
    foreach(source ${fuzz_sources})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE dayring_core)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        # The companion's log formats are a library of their own.
        if(name MATCHES "^(log_formats|json_lines)_fuzz$")
            target_link_libraries(${name} PRIVATE dayring_formats)
        endif()
        # The table of counts is the labelled pictures' library's.
        if(name STREQUAL "counts_fuzz")
            target_link_libraries(${name} PRIVATE dayring_render)
        endif()
        list(APPEND names ${name})
    endforeach()
    add_custom_target(fuzzers DEPENDS ${names})
endfunction()
# The core library is defined further down in the main list file.
cmake_language(DEFER CALL dayring_add_fuzz_targets)
