# The throughput benchmark's input generator: a plain program, not a Google Benchmark one.
add_executable(generate_log ${CMAKE_SOURCE_DIR}/bench/generate_log.cpp)
