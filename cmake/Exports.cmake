# vx_export_only(<target> <file.def>...)
# A library's exports are the names its .def files give, in every build,
# and nothing else. On Windows the .def files, one after the other, are its
# export table. Elsewhere their names become a linker version script that
# makes every other symbol local: what hidden visibility leaves over (a
# template of the C++ library instantiated for a built-in type keeps the
# library's default visibility) and what the static libraries bring
# (libtiff, zlib, the C++ runtime), which --exclude-libs keeps out of the
# dynamic symbols as well. So a host with a library of its own keeps it,
# and the loader binds no symbol nobody looks up.
function(vx_export_only target)
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
    if(WIN32)
        list(LENGTH ARGN count)
        if(count EQUAL 1)
            target_sources(${target} PRIVATE ${ARGN})
        else()
            set(table "")
            foreach(def ${ARGN})
                file(READ ${def} text)
                string(APPEND table "${text}")
            endforeach()
            set(merged ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
            file(WRITE ${merged} "${table}")
            target_sources(${target} PRIVATE ${merged})
        endif()
        return()
    endif()
    set(names "")
    foreach(def ${ARGN})
        file(STRINGS ${def} lines)
        foreach(line ${lines})
            string(REGEX REPLACE ";.*" "" line "${line}")
            string(STRIP "${line}" line)
            if(line STREQUAL "" OR line MATCHES "^(LIBRARY|EXPORTS)([ \t]|$)")
                continue()
            endif()
            # "name", "name@16 @146 NONAME" or "name = internal@4 @1": the
            # first word, without a stdcall decoration.
            string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${line}")
            list(APPEND names ${name})
        endforeach()
    endforeach()
    string(JOIN ";\n    " globals ${names})
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    # Written only when the names change, so a new configure relinks nothing.
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global:\n    ${globals};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
