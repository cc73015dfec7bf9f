# The layers of src/, lowest first. A layer may include and link only the
# layers before it in this list (docs/ARCHITECTURE.md, "Layers").
set(LARKSPIN_LAYERS platform controls core model scan browser viewer mainwindow app)

# The rank of a layer in LARKSPIN_LAYERS, -1 for anything else.
function(larkspin_layer_rank layer out)
    list(FIND LARKSPIN_LAYERS "${layer}" rank)
    set(${out} ${rank} PARENT_SCOPE)
endfunction()

# larkspin_add_layer(<layer> [EXCLUDE <file>...]): the static library
# larkspin_<layer> of src/<layer>, linking the layer below it. Its headers
# are seen through an include folder of the build tree that links only
# src/<layer> and the folders of the layers below it, so that an include of
# a higher layer's header fails to compile.
function(larkspin_add_layer layer)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE")
    larkspin_layer_rank(${layer} rank)
    if(rank LESS 0)
        message(FATAL_ERROR "larkspin_add_layer: ${layer} is not in LARKSPIN_LAYERS")
    endif()
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp
        ${CMAKE_SOURCE_DIR}/src/${layer}/*.h)
    foreach(excluded IN LISTS arg_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${layer}/${excluded})
    endforeach()
    add_library(larkspin_${layer} STATIC ${sources})

    set(view ${CMAKE_BINARY_DIR}/layers/${layer})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(visible IN LISTS LARKSPIN_LAYERS)
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${visible} ${view}/${visible} SYMBOLIC)
        if(visible STREQUAL layer)
            break()
        endif()
    endforeach()
    target_include_directories(larkspin_${layer} PUBLIC ${view})

    if(rank GREATER 0)
        math(EXPR below "${rank} - 1")
        list(GET LARKSPIN_LAYERS ${below} lower)
        target_link_libraries(larkspin_${layer} PUBLIC larkspin_${lower})
    endif()
endfunction()

# The layer a target belongs to: larkspin_<layer> and test_<layer>; empty
# for other targets.
function(larkspin_target_layer target out)
    set(layer "")
    if(target MATCHES "^(larkspin|test)_(.+)$")
        larkspin_layer_rank(${CMAKE_MATCH_2} rank)
        if(rank GREATER_EQUAL 0)
            set(layer ${CMAKE_MATCH_2})
        endif()
    endif()
    set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Fails the configuration when a layer library links a layer at or above
# its own, or a test binary one above the layer it tests.
function(larkspin_check_layer_links)
    set(targets)
    foreach(layer IN LISTS LARKSPIN_LAYERS)
        list(APPEND targets larkspin_${layer})
        if(TARGET test_${layer})
            list(APPEND targets test_${layer})
        endif()
    endforeach()
    foreach(target IN LISTS targets)
        larkspin_target_layer(${target} layer)
        larkspin_layer_rank(${layer} rank)
        get_target_property(direct ${target} LINK_LIBRARIES)
        get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
        foreach(linked IN LISTS direct interface)
            larkspin_target_layer("${linked}" linkedLayer)
            if(NOT linkedLayer OR NOT linked MATCHES "^larkspin_")
                continue()
            endif()
            larkspin_layer_rank(${linkedLayer} linkedRank)
            # A test binary may link its own layer, a library only lower ones.
            set(limit ${rank})
            if(target MATCHES "^test_")
                math(EXPR limit "${rank} + 1")
            endif()
            if(linkedRank GREATER_EQUAL limit)
                message(FATAL_ERROR "${target} links ${linked}: the ${layer} layer may use only the layers "
                    "below it (${LARKSPIN_LAYERS}, lowest first)")
            endif()
        endforeach()
    endforeach()
endfunction()
