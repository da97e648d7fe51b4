# Helpers shared by every folder's CMakeLists.txt.

# qb_library(NAME [DEPS ...]): one static library from the folder's *.cpp files.
# Headers are included by their path below the repository root ("netlib/base/StringBuffer.h").
function(qb_library name)
  cmake_parse_arguments(QB "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${QB_DEPS})
endfunction()

# qb_test(NAME [GUI] [UNITY] SOURCES... DEPS ...): one GoogleTest executable, its cases registered with CTest.
# Tests run from the repository root so fixture paths are stable; QUENBROOK_HOME points at data/.
# GUI: the test's main creates a QGuiApplication (fonts, painting) on the offscreen platform.
# UNITY: the test's sources compile in batches like the libraries' (their
# file-local names are distinct); without it they compile one by one.
function(qb_test name)
  cmake_parse_arguments(QB "GUI;UNITY" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  if(QB_GUI)
    add_executable(${name} ${QB_SOURCES} ${CMAKE_SOURCE_DIR}/tests/GuiTestMain.cpp
                   ${CMAKE_SOURCE_DIR}/tests/TestEnvironment.cpp)
    target_link_libraries(${name} PRIVATE ${QB_DEPS} Qt6::Gui GTest::gtest)
  else()
    add_executable(${name} ${QB_SOURCES} ${CMAKE_SOURCE_DIR}/tests/TestEnvironment.cpp)
    target_link_libraries(${name} PRIVATE ${QB_DEPS} GTest::gtest GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(QB_UNITY AND CMAKE_UNITY_BUILD)
    # Test files keep their fixtures in anonymous namespaces; in a batch a
    # gtest class derived from one is no longer file-local, which GCC flags.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  else()
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  # Test bodies are compiled unoptimised: GoogleTest's macros make the optimiser
  # the larger part of the build, and the code under test keeps its own flags.
  target_compile_options(${name} PRIVATE $<$<OR:$<CONFIG:RelWithDebInfo,Release>,$<BOOL:${QB_SANITIZE}>,$<BOOL:${QB_TSAN}>>:-O0>)
  target_compile_definitions(${name} PRIVATE
    QB_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QB_QBTOOL="$<TARGET_FILE:qbtool>")
  # Only a test that runs the tool (a source calls qbtool()) waits for it to be
  # built, and only one that declares a meta-object class of its own gets a moc
  # step: without, it is a scan and an empty extra compile per test program.
  set(uses_moc OFF)
  foreach(src IN LISTS QB_SOURCES)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE src_path)
    file(STRINGS ${src_path} uses REGEX "qbtool\\(\\)" LIMIT_COUNT 1)
    if(uses)
      add_dependencies(${name} qbtool)
    endif()
    file(STRINGS ${src_path} declares REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
    if(declares)
      set(uses_moc ON)
    endif()
  endforeach()
  if(NOT uses_moc)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  endif()
  if(NOT QB_LABELS)
    set(QB_LABELS unit)
  endif()
  if(QB_ENVIRONMENT)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      PROPERTIES LABELS "${QB_LABELS}" ENVIRONMENT "${QB_ENVIRONMENT}"
      DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      PROPERTIES LABELS "${QB_LABELS}"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Tests that start the embedded browser: no sandbox, as CI runs as root (one
# variable: the test discovery cannot carry a list). The offscreen platform
# comes from tests/TestEnvironment.cpp, the sanitizer settings for the
# browser engine's own code from tests/WebEngineTestSupport.cpp.
set(QB_WEBENGINE_TEST_ENV "QTWEBENGINE_DISABLE_SANDBOX=1")
set(QB_WEBENGINE_TEST_SUPPORT ${CMAKE_SOURCE_DIR}/tests/WebEngineTestSupport.cpp)
