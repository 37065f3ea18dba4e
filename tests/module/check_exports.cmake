# Checks that LIBRARY exports exactly Get_vxCPTPClient and Free_vxCPTPClient, undecorated.
# Run with -DLIBRARY=<file> and either -DNM=<nm> (ELF) or -DOBJDUMP=<objdump> (PE).
set(expected Free_vxCPTPClient Get_vxCPTPClient)

if(NM)
    execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
        OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    set(names)
    foreach(line IN LISTS lines)
        # "address type name"; the version node of the version script is not a function.
        if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ ]+)$")
            if(NOT CMAKE_MATCH_1 STREQUAL "A")
                list(APPEND names ${CMAKE_MATCH_2})
            endif()
        endif()
    endforeach()
else()
    execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
        OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
    endif()
    # The export name table: "[Ordinal/Name Pointer] Table", then one "[   n] name" line per
    # export, then a blank line.
    string(REGEX MATCHALL "[^\n]*\n" lines "${listing}")
    set(names)
    set(inTable FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
            set(inTable TRUE)
        elseif(inTable AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] ([^ \t\r\n]+)")
            list(APPEND names ${CMAKE_MATCH_1})
        elseif(inTable)
            set(inTable FALSE)
        endif()
    endforeach()
endif()

list(SORT names)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports [${names}], expected exactly [${expected}]")
endif()
message(STATUS "${LIBRARY} exports exactly: ${names}")
