# Installs into PREFIX and renders with the installed package alone, which must find the
# installed effect module unaided.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(check "import tressa, tressa.farm
assert tressa.__file__.startswith('${PREFIX}/'), tressa.__file__
assert tressa.module_path() == '${PREFIX}/lib/tressa/Tressa.so', tressa.module_path()
assert tressa.render(downsample=(1, 4)).shape == (135, 240, 4)")
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PACKAGE_DIR} --unset=TRESSA_MODULE
                        ${PYTHON} -c "${check}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed package did not render: ${rc} ${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
