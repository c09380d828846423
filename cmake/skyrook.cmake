include(GoogleTest)

# A native library of the package: no "lib" prefix, flat C exports only (everything else
# hidden), placed in the package folder, finding its siblings through RUNPATH $ORIGIN.
function(skyrook_native_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${SKYROOK_PKG_DIR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE -Wl,--enable-new-dtags)
  target_link_libraries(${name} PRIVATE skyrook_records ${CMAKE_DL_LIBS})
endfunction()

# python/skyrook/<path>/<Name>.cpp -> build/python/skyrook/<path>/<Name>.<abi>.so
function(skyrook_python_module relsrc)
  get_filename_component(_name ${relsrc} NAME_WE)
  get_filename_component(_dir ${relsrc} DIRECTORY)
  string(REPLACE "/" "_" _tgt "py_${_dir}_${_name}")
  pybind11_add_module(${_tgt} MODULE NO_EXTRAS ${CMAKE_SOURCE_DIR}/python/skyrook/${relsrc})
  target_include_directories(${_tgt} PRIVATE ${CMAKE_SOURCE_DIR}/python/include)
  target_link_libraries(${_tgt} PRIVATE skyrook_core)
  if(_dir)
    set(_out ${SKYROOK_PKG_DIR}/${_dir})
    set(_rpath "$ORIGIN/..")
  else()
    set(_out ${SKYROOK_PKG_DIR})
    set(_rpath "$ORIGIN")
  endif()
  set_target_properties(${_tgt} PROPERTIES OUTPUT_NAME ${_name}
    LIBRARY_OUTPUT_DIRECTORY ${_out}
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${_rpath}")
endfunction()

# A GoogleTest executable linked with the core, registered with CTest. TIMEOUT <s> gives each of
# its tests a bound of its own (the network tests: a hang fails that test within seconds).
function(skyrook_gtest name)
  cmake_parse_arguments(_g "" "TIMEOUT" "" ${ARGN})
  add_executable(${name} ${_g_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE skyrook_core GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE SKYROOK_PKG_DIR="${SKYROOK_PKG_DIR}")
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${SKYROOK_PKG_DIR}")
  if(_g_TIMEOUT)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${_g_TIMEOUT})
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
