# Build helpers shared by every folder.
#
#   pelimbra_add_library(<target> [DIR <subdir>] [LINKS <targets>...])
#     A static library from <subdir>/*.cpp and *.h (default: the folder itself).
#     Includes are by folder from the source root ("core/Log.h").
#
#   pelimbra_add_tests(<target> [DIR <subdir>] [GUI] [COMMA_LOCALE] [LINKS <targets>...])
#     One test program <target>_tests from <subdir>/tests/*.cpp, linked with
#     the library, GoogleTest and a main that creates the Qt application
#     (a QApplication with GUI, else a QCoreApplication). Every test case is
#     its own CTest test, run headless. COMMA_LOCALE runs every case once more
#     in the comma-decimal locale de_DE.UTF-8 (tests named "CommaLocale.*";
#     skipped with a message where that locale cannot be had).

# With Ninja, the moc step of an existing build folder does not notice a file
# that the glob adds later (its inputs are only the files it parsed before),
# which shows as undefined vtables or missing ".moc" files. When a target's
# file list changes, its moc timestamp is removed so that moc runs again.
function(pelimbra_refresh_moc target files)
  string(SHA1 digest "${files}")
  if(DEFINED PELIMBRA_MOC_INPUTS_${target} AND NOT PELIMBRA_MOC_INPUTS_${target} STREQUAL digest)
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  endif()
  set(PELIMBRA_MOC_INPUTS_${target} "${digest}" CACHE INTERNAL "")
endfunction()

function(pelimbra_add_library target)
  cmake_parse_arguments(ARG "" "DIR" "LINKS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARG_DIR)
    set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${dir}/*.h")
  if(NOT sources)
    # Headers only (so far): an interface target keeps dependents linking.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  pelimbra_refresh_moc(${target} "${sources};${headers}")
endfunction()

function(pelimbra_add_tests target)
  if(NOT PELIMBRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI;COMMA_LOCALE" "DIR" "LINKS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARG_DIR)
    set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/tests/*.cpp" "${dir}/tests/*.h")
  if(NOT sources)
    return()
  endif()
  set(test_target ${target}_tests)
  add_executable(${test_target} ${sources})
  if(ARG_GUI)
    set(main pelimbra_test_main_gui)
  else()
    set(main pelimbra_test_main)
  endif()
  target_link_libraries(${test_target} PRIVATE ${target} ${ARG_LINKS} ${main} GTest::gtest GTest::gmock)
  target_compile_definitions(${test_target} PRIVATE
    PELIMBRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PELIMBRA_TEST_DATA_DIR="${dir}/tests/data"
    PELIMBRA_TEST_LOCALE_DIR="${PELIMBRA_TEST_LOCALE_DIR}")
  set_target_properties(${test_target} PROPERTIES AUTOMOC ON)
  pelimbra_refresh_moc(${test_target} "${sources}")
  gtest_discover_tests(${test_target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
  if(ARG_COMMA_LOCALE)
    # The main switches to the locale itself (QT_QPA_PLATFORM defaults there too).
    gtest_discover_tests(${test_target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "CommaLocale."
      PROPERTIES ENVIRONMENT "PELIMBRA_TEST_COMMA_LOCALE=1" TIMEOUT 600)
  endif()
endfunction()
