# tressa_native_pipl_generator(<out-var>): for a cross build, builds tressa_pipl_gen for the build
# machine in a native build of this project under <build>/native-tools (its own configure, no
# tests, no tools) and sets <out-var> to the executable. The custom target tressa_native_tools
# builds it; depend on it. The native build takes the build machine's default compilers; put
# extra configure arguments into TRESSA_NATIVE_TOOLS_ARGS.
include(ExternalProject)

set(TRESSA_NATIVE_TOOLS_ARGS "" CACHE STRING "Extra configure arguments of the native build of the build-time tools")

function(tressa_native_pipl_generator out_var)
  set(dir ${CMAKE_BINARY_DIR}/native-tools)
  set(exe ${dir}/host/tressa_pipl_gen)
  if(NOT TARGET tressa_native_tools)
    ExternalProject_Add(tressa_native_tools
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${dir}
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTRESSA_BUILD_TESTS=OFF -DTRESSA_BUILD_TOOLS=OFF ${TRESSA_NATIVE_TOOLS_ARGS}
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${dir} --target tressa_pipl_gen
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${exe}
      INSTALL_COMMAND ""
      USES_TERMINAL_BUILD ON)
  endif()
  set(${out_var} ${exe} PARENT_SCOPE)
endfunction()
