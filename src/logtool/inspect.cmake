# check and fit: what the drawing program will see in a log, and the geometry that fits it.
# They read logs and configurations with the drawing program's own code.
add_library(dayring_inspect STATIC
    ${CMAKE_CURRENT_LIST_DIR}/check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inspect_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inspect_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inspect_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inspect_words.cpp)
target_link_libraries(dayring_inspect PUBLIC dayring_core)

# Their tests, the fit's drawn by the real program.
enable_testing()
include(GoogleTest)
add_executable(dayring_inspect_tests
    ${CMAKE_CURRENT_LIST_DIR}/check_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fit_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/program_runner.cpp
    ${CMAKE_SOURCE_DIR}/tests/png_picture.cpp)
target_include_directories(dayring_inspect_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(dayring_inspect_tests PRIVATE dayring_inspect GTest::gtest_main)
target_compile_definitions(dayring_inspect_tests PRIVATE
    DAYRING_PROGRAM="$<TARGET_FILE:dayring>"
    DAYRING_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_compile_options(dayring_inspect_tests PRIVATE -Wno-missing-field-initializers)
add_dependencies(dayring_inspect_tests dayring)
gtest_discover_tests(dayring_inspect_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
