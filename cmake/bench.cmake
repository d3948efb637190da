# The throughput benchmark's input generator: a plain program, not a Google Benchmark one.
add_executable(generate_log ${CMAKE_SOURCE_DIR}/bench/generate_log.cpp)
target_include_directories(generate_log PRIVATE ${CMAKE_SOURCE_DIR})

# The figures behind the pattern matcher's choice of engine.
add_executable(engine_choice ${CMAKE_SOURCE_DIR}/bench/engine_choice.cpp)
target_link_libraries(engine_choice PRIVATE dayring_log)
