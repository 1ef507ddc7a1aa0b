# Fails when the program's own sources declare a thread_local. MinGW-w64's GCC builds for Windows with
# POSIX threads emulate thread-local storage (__emutls), and when a thread ends the runtime frees a
# variable's storage before it runs the variable's destructor, which then writes into freed heap: the
# reader threads corrupted the heap that way (GCC bug 80816). State a thread needs belongs to an object
# that the thread's work owns. A thread_local of a trivially destructible type is safe; list its file
# below, with a static_assert of std::is_trivially_destructible_v beside the declaration.
#   cmake -DSOURCE_DIR=<project root> -P CheckThreadLocals.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed "")
set(found "")
foreach(module app cellformat platform tools typing workbook)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${module}/*.cpp" "${SOURCE_DIR}/${module}/*.h")
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        if(name IN_LIST allowed)
            continue()
        endif()
        file(STRINGS "${source}" lines REGEX "(^|[^A-Za-z0-9_])thread_local([^A-Za-z0-9_]|$)")
        foreach(line IN LISTS lines)
            string(STRIP "${line}" line)
            if(NOT line MATCHES "^//")
                list(APPEND found "${name}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "thread_local in the program's sources (see cmake/CheckThreadLocals.cmake):\n  ${text}")
endif()
