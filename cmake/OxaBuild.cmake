# Shared build settings and helper functions for every subsystem.

if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(CCACHE_PROGRAM ccache)
    if(CCACHE_PROGRAM)
        set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    endif()
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 at -O3 reports impossible overlaps inside libstdc++'s string concatenation
    # (GCC bug 105329); the warning has no true positives in this code base.
    add_compile_options(-Wno-restrict)
endif()
if(OXA_WERROR)
    add_compile_options(-Werror)
endif()

if(OXA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(OXA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "OXA_FUZZ needs clang: configure with CC=clang-19 CXX=clang++-19")
    endif()
    # Clang 16's libFuzzer searched its list of rare features for every feature of every run,
    # and in a fresh process that list holds every feature of the corpus until a new one turns
    # up: a quarter of the slowest readers' runs went there. Clang 19's keeps them in a bitset.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
        message(FATAL_ERROR "OXA_FUZZ needs clang 19 or later (CC=clang-19 CXX=clang++-19)")
    endif()
    # Everything is instrumented; only the harnesses link the fuzzer's main. Neither ninja nor
    # ccache sees what the coverage ignorelist holds, only its path (ccache handed back the
    # old, traced objects for sources newly listed): ccache hashes the list itself, and a
    # change to it configures again, with its digest in the flags so that ninja builds every
    # object again.
    set(ignorelist ${CMAKE_SOURCE_DIR}/fuzz/coverage_ignorelist.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ignorelist})
    file(MD5 ${ignorelist} ignorelist_digest)
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
        set(CMAKE_C_COMPILER_LAUNCHER
            ${CMAKE_COMMAND} -E env CCACHE_EXTRAFILES=${ignorelist} ${CMAKE_C_COMPILER_LAUNCHER})
        set(CMAKE_CXX_COMPILER_LAUNCHER
            ${CMAKE_COMMAND} -E env CCACHE_EXTRAFILES=${ignorelist} ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fsanitize-coverage-ignorelist=${ignorelist}
        -DOXA_COVERAGE_IGNORELIST=${ignorelist_digest})
    add_link_options(-fsanitize=address,undefined)
endif()

# oxa_dist(target): put a deliverable into build/dist.
function(oxa_dist target)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${OXA_DIST_DIR}
        LIBRARY_OUTPUT_DIRECTORY ${OXA_DIST_DIR})
    oxa_product_part(${target})
endfunction()

# oxa_product_part(target): `target` makes part of build/dist, which every test may read (the
# tests depend on all such targets through oxa_product).
function(oxa_product_part target)
    set_property(GLOBAL APPEND PROPERTY OXA_PRODUCT_TARGETS ${target})
endfunction()

# oxa_shared_library(target OUTPUT name EXPORTS sym... SOURCES src... [LIBS lib...] [NO_DIST])
# A dlopen-able shared object "name.so" that exports exactly the listed C symbols.
function(oxa_shared_library target)
    cmake_parse_arguments(ARG "NO_DIST" "OUTPUT" "EXPORTS;SOURCES;LIBS" ${ARGN})
    add_library(${target} SHARED ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${ARG_OUTPUT})
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
    list(JOIN ARG_EXPORTS ";\n    " syms)
    file(WRITE ${script} "{\n  global:\n    ${syms};\n  local:\n    *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    if(NOT OXA_FUZZ)
        # Every symbol resolved at link time. Clang's sanitizer runtimes live in the harness
        # executable, so instrumented libraries of the fuzz build leave those undefined.
        target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    target_link_libraries(${target} PRIVATE oxa_headers ${ARG_LIBS})
    if(NOT ARG_NO_DIST)
        oxa_dist(${target})
    endif()
endfunction()

# oxa_test(name SOURCES src... [LIBS lib...]): a GoogleTest executable registered with ctest.
function(oxa_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    find_package(GTest REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE oxa_headers oxa_test_support GTest::gtest GTest::gtest_main
                          GTest::gmock ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE OXA_DIST_DIR="${OXA_DIST_DIR}"
                               OXA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # Tests run the product in build/dist: it is built first, whatever else the test needs.
    if(TARGET oxa_product)
        add_dependencies(${name} oxa_product)
    endif()
    include(GoogleTest)
    # Names without the parameter's printed value, which holds pointer bytes for most
    # parameter structs: a test keeps its name from build to build.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()

# oxa_fuzzer(name SOURCES src... [LIBS lib...]): a libFuzzer harness; its corpus is
# fuzz/<name>/corpus (kept in git, every crash ever found included).
function(oxa_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE oxa_headers ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY OXA_FUZZERS ${name})
endfunction()

# oxa_add_children(): add_subdirectory for every child folder that has a CMakeLists.txt.
macro(oxa_add_children)
    file(GLOB _oxa_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _oxa_children)
    foreach(_child ${_oxa_children})
        if(IS_DIRECTORY ${_child} AND EXISTS ${_child}/CMakeLists.txt)
            add_subdirectory(${_child})
        endif()
    endforeach()
endmacro()
