# Fails when a layer includes a header that belongs to no layer below it (nor to itself).
#   cmake -DMANIFEST=layers.txt -DSOURCE_DIR=src -P check_layers.cmake
# Each line of the manifest is "layer|layers linked below it|its sources, relative to SOURCE_DIR".
# An #include "..." names a file relative to SOURCE_DIR; the layer that lists that file owns it.
# An #include <...> is checked the same way when it names a file of SOURCE_DIR: the include path
# finds project headers through either form.

cmake_minimum_required(VERSION 3.25)

file(STRINGS ${MANIFEST} lines)
set(layers)
foreach(line ${lines})
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 layer)
    list(GET fields 1 below)
    list(GET fields 2 files)
    separate_arguments(below UNIX_COMMAND "${below}")
    separate_arguments(files UNIX_COMMAND "${files}")
    list(APPEND layers ${layer})
    set(below_${layer} ${below})
    set(files_${layer} ${files})
    foreach(file ${files})
        set(owner_${file} ${layer})
    endforeach()
endforeach()

# What a layer may include: itself and everything it links, however far down.
foreach(layer ${layers})
    set(reach ${layer})
    set(queue ${below_${layer}})
    while(queue)
        list(POP_FRONT queue next)
        if(NOT next IN_LIST reach)
            list(APPEND reach ${next})
            list(APPEND queue ${below_${next}})
        endif()
    endwhile()
    set(reach_${layer} ${reach})
endforeach()

set(faults 0)
foreach(layer ${layers})
    foreach(file ${files_${layer}})
        file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(include ${includes})
            if(include MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
                set(header ${CMAKE_MATCH_1})
                # A system or library header: not the layers' business.
                if(NOT DEFINED owner_${header} AND NOT EXISTS ${SOURCE_DIR}/${header})
                    continue()
                endif()
            elseif(include MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
                set(header ${CMAKE_MATCH_1})
            else()
                continue()
            endif()
            if(NOT DEFINED owner_${header})
                message(SEND_ERROR "${file}: includes \"${header}\", which belongs to no layer")
                math(EXPR faults "${faults} + 1")
            elseif(NOT owner_${header} IN_LIST reach_${layer})
                message(SEND_ERROR
                    "${file}: includes \"${header}\" of ${owner_${header}}, which is not below ${layer}")
                math(EXPR faults "${faults} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults GREATER 0)
    message(FATAL_ERROR "${faults} include(s) point up or out of the layers")
endif()
