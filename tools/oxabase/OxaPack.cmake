# oxa_module_container(TARGET NAME KIND [DESTINATION dir]): packs the shared object built by
# TARGET into DESTINATION/NAME.avl (default build/dist) with tools/oxabase, as part of `all`.
include_guard(GLOBAL)

set(OXA_CONTAINER_KEY ${CMAKE_SOURCE_DIR}/tests/keys/container-test.key.pem
    CACHE FILEPATH "Private key (PEM) that module containers are packed with; must match OXA_PUBLIC_KEY")

function(oxa_module_container target)
    cmake_parse_arguments(ARG "" "NAME;KIND;DESTINATION" "" ${ARGN})
    if(NOT ARG_DESTINATION)
        set(ARG_DESTINATION ${OXA_DIST_DIR})
    endif()
    set(out ${ARG_DESTINATION}/${ARG_NAME}.avl)
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DESTINATION}
        COMMAND oxabase pack --kind ${ARG_KIND} --key ${OXA_CONTAINER_KEY}
                $<TARGET_FILE:${target}> ${out}
        DEPENDS ${target} oxabase ${OXA_CONTAINER_KEY}
        COMMENT "Packing ${ARG_NAME}.avl"
        VERBATIM)
    add_custom_target(${target}_container ALL DEPENDS ${out})
    if("${ARG_DESTINATION}" STREQUAL "${OXA_DIST_DIR}")
        oxa_product_part(${target}_container)
    endif()
endfunction()
