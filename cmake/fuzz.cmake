# libFuzzer targets, one program per fuzz/*_fuzz.cpp, with AddressSanitizer and
# UndefinedBehaviorSanitizer over the whole core. Only in a configuration of its own:
#   cmake -S . -B build-fuzz -DDAYRING_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16
# scripts/fuzz does this and runs every target for a bounded time.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "DAYRING_FUZZ needs clang (libFuzzer); pass -DCMAKE_CXX_COMPILER=clang++-16")
endif()

# Every object is instrumented for coverage and checked; only the fuzz programs link libFuzzer's
# main.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

function(dayring_add_fuzz_targets)
    file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    set(names)
    foreach(source ${fuzz_sources})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE dayring_core)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        # The companion's log formats are a library of their own.
        if(name STREQUAL "log_formats_fuzz")
            target_link_libraries(${name} PRIVATE dayring_formats)
        endif()
        list(APPEND names ${name})
    endforeach()
    add_custom_target(fuzzers DEPENDS ${names})
endfunction()
# The core library is defined further down in the main list file.
cmake_language(DEFER CALL dayring_add_fuzz_targets)
