# tressa_add_host_module(<target>): turns a shared library target into a module the compositing
# host loads: no "lib" prefix, suffix ".aex" on Windows (".so" elsewhere), only MainEntry and
# PluginDataEntryFunction2 exported, and on Windows the load-time entry and the resources (the
# property list and the manifest).
#
# Options:
#   OUTPUT_NAME <name>   file name without suffix (default: the target's name)
#   PROPERTY_LIST <file> the generated property list bytes, embedded on Windows through the
#                        resource script; the resource script finds it in that file's folder
#   RESOURCE_SCRIPT <rc> the resource script (Windows only)
set(TRESSA_HOST_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_path(GET TRESSA_HOST_MODULE_DIR PARENT_PATH TRESSA_HOST_MODULE_ROOT)

function(tressa_add_host_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;PROPERTY_LIST;RESOURCE_SCRIPT" "")
  if(NOT arg_OUTPUT_NAME)
    set(arg_OUTPUT_NAME ${target})
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set_target_properties(${target} PROPERTIES SUFFIX ".aex")
    target_sources(${target} PRIVATE ${TRESSA_HOST_MODULE_ROOT}/platform/module_entry.cpp)
    if(arg_RESOURCE_SCRIPT)
      target_sources(${target} PRIVATE ${arg_RESOURCE_SCRIPT})
      get_filename_component(rc_dir ${arg_RESOURCE_SCRIPT} DIRECTORY)
      set(rc_includes ${rc_dir})
      if(arg_PROPERTY_LIST)
        get_filename_component(pipl_dir ${arg_PROPERTY_LIST} DIRECTORY)
        list(APPEND rc_includes ${pipl_dir})
        set_property(SOURCE ${arg_RESOURCE_SCRIPT} APPEND PROPERTY OBJECT_DEPENDS ${arg_PROPERTY_LIST})
      endif()
      set_property(SOURCE ${arg_RESOURCE_SCRIPT} APPEND PROPERTY INCLUDE_DIRECTORIES ${rc_includes})
    endif()
    if(MINGW)
      # A module the host loads must not need the toolchain's runtime DLLs beside it.
      target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
  else()
    set_target_properties(${target} PROPERTIES SUFFIX ".so")
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${TRESSA_HOST_MODULE_DIR}/module_exports.map"
      "LINKER:--exclude-libs,ALL"
      "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TRESSA_HOST_MODULE_DIR}/module_exports.map)
  endif()
endfunction()
