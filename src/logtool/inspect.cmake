# check and fit: what the drawing program will see in a log, and the geometry that fits it.
# They read logs and configurations with the drawing program's own code.
add_library(dayring_inspect STATIC
    ${CMAKE_CURRENT_LIST_DIR}/check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fit.cpp)
target_link_libraries(dayring_inspect PUBLIC dayring_core)
