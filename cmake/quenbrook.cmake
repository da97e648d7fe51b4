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

# qb_module(NAME SOURCES ... DEPS ...): a plug-in the designer loads at run time
# by its file name (lib<NAME>.so), built beside the designer where it looks
# first; only what the module marks visible is exported.
function(qb_module name)
  cmake_parse_arguments(QB "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${QB_SOURCES})
  target_link_libraries(${name} PRIVATE ${QB_DEPS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app
    CXX_VISIBILITY_PRESET hidden)
endfunction()

# qb_test(NAME [GUI] [UNITY] [EACH_CASE] [SHARDS n] SOURCES... DEPS ...): one GoogleTest executable, registered with CTest.
# Tests run from the repository root so fixture paths are stable; QUENBROOK_HOME points at data/.
# GUI: the test's main creates a QGuiApplication (fonts, painting) on the offscreen platform.
# UNITY: the test's sources compile in batches like the libraries' (their
# file-local names are distinct); without it they compile one by one.
# The program runs as one CTest test: a process per case spent about half of
# the whole run's processor time on starting processes, Qt and the sanitizer
# runtimes, and the cases of a program are written to run one after another.
# EACH_CASE registers every case as a test of its own, each in a fresh
# process: for programs whose cases start the designer as a user would, each
# start a new program (the language, the profile and the windows it leaves
# behind are the process's).
#
# Where the sanitizer run takes a folder's tests (QB_TESTS_RUN_SANITIZED, set
# by tests/CMakeLists.txt), a test file runs there alone unless its checks
# differ with the build: it, or a header of the tests it includes, asks which
# build it is in (a sanitizer's macro) or measures the process (PictureCost.h:
# the peak memory here, the bytes allocated there). Such a file runs in both,
# with the files of its program that define no cases (helpers); a program
# without one runs in the sanitizer build alone.
# Test bodies are compiled unoptimised: GoogleTest's macros make the optimiser
# the larger part of the build, and the code under test keeps its own flags.
set(QB_TEST_BODY_OPTIMISATION $<$<OR:$<CONFIG:RelWithDebInfo,Release>,$<BOOL:${QB_SANITIZE}>,$<BOOL:${QB_TSAN}>>:-O0>)
option(QB_PCH_TESTS "Test bodies of Qt code take a precompiled header of their own kind" ON)

# What a test source says of itself: whether it calls qbtool() and defines
# cases, read from it; whether its checks differ with the build (a
# sanitizer's macro, PictureCost.h), read from it and from the tests' headers
# it includes, as the compiler finds them.
function(qb_test_source_marks path out)
  set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
  set(todo ${path})
  set(seen "")
  set(found "")
  while(todo)
    list(POP_FRONT todo file)
    if(file IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${file})
    file(STRINGS ${file} lines REGEX
         "qbtool\\(\\)|__SANITIZE_(ADDRESS|THREAD)__|_sanitizer\\)|PictureCost\\.h|^#include \"|^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    foreach(line IN LISTS lines)
      if(line MATCHES "__SANITIZE_|_sanitizer\\)|PictureCost")
        list(APPEND found BUILD_DEPENDENT)
      elseif(line MATCHES "^#include \"([^\"]+)\"")
        cmake_path(GET file PARENT_PATH dir)
        foreach(base IN ITEMS ${dir} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
          cmake_path(ABSOLUTE_PATH CMAKE_MATCH_1 BASE_DIRECTORY ${base} NORMALIZE OUTPUT_VARIABLE header)
          if(EXISTS ${header})
            cmake_path(IS_PREFIX tests_dir ${header} NORMALIZE of_tests)
            if(of_tests)
              list(APPEND todo ${header})
            endif()
            break()
          endif()
        endforeach()
      elseif(file STREQUAL path)
        if(line MATCHES "qbtool\\(\\)")
          list(APPEND found RUNS_TOOL)
        else()
          list(APPEND found CASES)
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(qb_test name)
  cmake_parse_arguments(QB "GUI;UNITY;EACH_CASE" "SHARDS" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  # What the sources say of the program: whether it runs the tool (a call of
  # qbtool()) and which of its files' checks differ with the build.
  set(runs_tool OFF)
  set(dependent_sources "")
  set(case_free_sources "")
  foreach(src IN LISTS QB_SOURCES)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE src_path)
    qb_test_source_marks(${src_path} marks)
    if(RUNS_TOOL IN_LIST marks)
      set(runs_tool ON)
    endif()
    if(BUILD_DEPENDENT IN_LIST marks)
      list(APPEND dependent_sources ${src})
    elseif(NOT CASES IN_LIST marks)
      list(APPEND case_free_sources ${src})
    endif()
  endforeach()
  if(QB_TESTS_RUN_SANITIZED)
    if(NOT dependent_sources)
      return()
    endif()
    # The cases the sanitizer run checks alike are left to it.
    set(QB_SOURCES ${dependent_sources} ${case_free_sources})
  endif()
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
  target_compile_options(${name} PRIVATE ${QB_TEST_BODY_OPTIMISATION})
  # (No precompiled header of the library code's flags fits them; they take
  # one of their own kind: qb_finish_dir.)
  set_target_properties(${name} PROPERTIES QB_TEST_BODY ON)
  target_compile_definitions(${name} PRIVATE
    QB_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QB_QBTOOL="$<TARGET_FILE:qbtool>"
    QB_TEST_LOCALE_DIR="${QB_TEST_LOCALE_DIR}")
  # Only a test that runs the tool waits for it to be built.
  if(runs_tool)
    add_dependencies(${name} qbtool)
  endif()
  # A test that starts the embedded browser loads the browser module built here.
  if(QB_WEBENGINE_TEST_SUPPORT IN_LIST QB_SOURCES)
    target_compile_definitions(${name} PRIVATE QB_SHOPBROWSER="$<TARGET_FILE:qbshopbrowser>")
    add_dependencies(${name} qbshopbrowser)
  endif()
  if(NOT QB_LABELS)
    set(QB_LABELS unit)
  endif()
  if(QB_SHARDS AND NOT QB_EACH_CASE)
    # A program whose cases together take minutes runs as SHARDS tests, each
    # a share of its cases in a process of its own (GoogleTest's sharding):
    # on two cores the whole program ran near CTest's time limit, and its
    # shares run side by side.
    math(EXPR last "${QB_SHARDS} - 1")
    foreach(shard RANGE ${last})
      set(env GTEST_TOTAL_SHARDS=${QB_SHARDS} GTEST_SHARD_INDEX=${shard} ${QB_ENVIRONMENT})
      add_test(NAME ${name}/${shard} COMMAND ${name} --gtest_also_run_disabled_tests WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
      set_tests_properties(${name}/${shard} PROPERTIES LABELS "${QB_LABELS}" ENVIRONMENT "${env}")
    endforeach()
  elseif(NOT QB_EACH_CASE)
    # A case that skips itself shows as skipped in the program's output; the
    # program's test passes unless a case failed.
    add_test(NAME ${name} COMMAND ${name} --gtest_also_run_disabled_tests WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES LABELS "${QB_LABELS}")
    if(QB_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QB_ENVIRONMENT}")
    endif()
  elseif(QB_ENVIRONMENT)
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

# qb_data_check(<name> COMMAND ... [WORKING_DIRECTORY dir]): committed data
# files checked against what their generator makes. The check is the same in
# every build: the sanitizer builds leave it out.
function(qb_data_check name)
  if(NOT QB_SANITIZE AND NOT QB_TSAN)
    add_test(NAME ${name} ${ARGN})
    set_tests_properties(${name} PROPERTIES LABELS unit)
  endif()
endfunction()

# qb_locale_runs(<test> LOCALES <locale>... [FILTER <gtest filter>] [EACH_CASE]
#                [ENVIRONMENT <var=value>]): the test program once more under
# each of a user's own locales (de_DE.UTF-8: numbers written "29,95";
# tr_TR.UTF-8: 'I' lowercases to a dotless i), named <test>@de_DE (each case
# <case>@de_DE). The locale is made where the machine lacks it (the
# qb_test_locales fixture) and taken by tests/TestEnvironment.cpp. EACH_CASE:
# one CTest entry per case, as qb_test makes them (all cases: the test
# discovery takes no filter, and no ENVIRONMENT beside the locale's).
set(QB_TEST_LOCALE_DIR ${CMAKE_BINARY_DIR}/test-locales)
function(qb_locale_runs name)
  cmake_parse_arguments(QB "EACH_CASE" "FILTER" "LOCALES;ENVIRONMENT" ${ARGN})
  if(NOT TARGET ${name})
    return() # the program runs in the sanitizer build alone (qb_test)
  endif()
  foreach(locale IN LISTS QB_LOCALES)
    string(REGEX REPLACE "[.].*$" "" short ${locale})
    if(QB_EACH_CASE)
      # The discovery takes no list for a property: one label, one variable.
      gtest_discover_tests(${name}
        TEST_SUFFIX "@${short}"
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        PROPERTIES LABELS locale ENVIRONMENT "QB_TEST_LOCALE=${locale}" FIXTURES_REQUIRED qb_test_locales
        DISCOVERY_TIMEOUT 60)
    else()
      set(args --gtest_also_run_disabled_tests)
      if(QB_FILTER)
        list(APPEND args "--gtest_filter=${QB_FILTER}")
      endif()
      set(env "QB_TEST_LOCALE=${locale}" ${QB_ENVIRONMENT})
      add_test(NAME ${name}@${short} COMMAND ${name} ${args} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
      set_tests_properties(${name}@${short} PROPERTIES LABELS locale FIXTURES_REQUIRED qb_test_locales
                           ENVIRONMENT "${env}")
    endif()
  endforeach()
endfunction()

# Tests that start the embedded browser: no sandbox, as CI runs as root (one
# variable: the test discovery cannot carry a list). The offscreen platform
# comes from tests/TestEnvironment.cpp, the sanitizer settings for the
# browser engine's own code from tests/WebEngineTestSupport.cpp.
set(QB_WEBENGINE_TEST_ENV "QTWEBENGINE_DISABLE_SANDBOX=1")
set(QB_WEBENGINE_TEST_SUPPORT ${CMAKE_SOURCE_DIR}/tests/WebEngineTestSupport.cpp)

# --- Precompiled headers ---
# A batch of library code spends seconds on the Qt headers before any code of
# ours; loading a precompiled header instead costs about half of that, but for
# the whole header (on this kind of machine every one of its 150-200 MB of
# pages is a fault), so the lists hold what most batches include. Test bodies
# of Qt code (-O0, so kinds of their own) take the same lists and GoogleTest:
# now that they are compiled in batches, the 111 compiles of the normal
# build's test bodies took 308 s on two cores with theirs (the two headers'
# making included) against 373 s without. Plain C++ code builds no faster
# with one and goes without.
# GCC takes a precompiled header only where the macros it was made with are
# defined alike (more may be), and at the same optimisation and -fPIC
# settings: one is made per kind of target (QtGui or QtWidgets, library code
# or test body), by a donor target of that kind, and every target of the
# kind reuses it. Only headers
# from outside the project go in, so a change to one of ours rebuilds what
# includes it and nothing else.
set(QB_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <map> <memory> <mutex> <string> <thread> <utility> <vector>)
set(QB_PCH_GUI <QString> <QStringList> <QByteArray> <QFile> <QFileInfo> <QDir> <QHash> <QVector> <QUrl>
    <QRegularExpression> <QDateTime> <QObject> <QPointer> <QCoreApplication> <QGuiApplication> <QTimer> <QThread>
    <QElapsedTimer> <QProcess> <QTemporaryDir> <QMimeData> <QImage> <QImageReader> <QPixmap> <QPainter>
    <QPainterPath> <QFont> <QFontMetricsF> <QColor> <QTransform> <QRect> <QRectF> <QSize> <QPoint> <QPointF>)
set(QB_PCH_WIDGETS <QWidget> <QApplication> <QDialog> <QPushButton> <QAbstractButton> <QLabel> <QComboBox>
    <QListWidget> <QTreeWidget> <QLineEdit> <QTextEdit> <QPlainTextEdit> <QCheckBox> <QRadioButton> <QButtonGroup>
    <QGroupBox> <QDialogButtonBox> <QSpinBox> <QToolButton> <QMenu> <QMenuBar> <QAction> <QMessageBox> <QFileDialog>
    <QVBoxLayout> <QHBoxLayout> <QMouseEvent> <QKeyEvent>)

# The Qt level whose compile definitions reach a target: "widgets", "gui",
# "core" or "none", from the libraries it links and those they pass on (not
# the $<LINK_ONLY:...> ones, which carry no definitions).
function(qb_qt_level target out)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(seen "")
  set(level none)
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    if(lib MATCHES "^Qt6?::Widgets$")
      set(level widgets)
      break()
    elseif(lib MATCHES "^Qt6?::Gui$")
      set(level gui)
    elseif(lib MATCHES "^Qt6?::Core$" AND level STREQUAL "none")
      set(level core)
    endif()
    get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND todo ${next})
    endif()
  endwhile()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# The donor of one kind: an object library of an empty file, with the kind's
# flags and nothing more, that makes the precompiled header.
function(qb_pch_donor donor qt test)
  if(TARGET ${donor})
    return()
  endif()
  add_library(${donor} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_donor.cpp)
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  set(headers ${QB_PCH_STD} ${QB_PCH_GUI})
  if(qt STREQUAL "gui")
    target_link_libraries(${donor} PRIVATE Qt6::Gui)
  else()
    target_link_libraries(${donor} PRIVATE Qt6::Widgets)
    list(APPEND headers ${QB_PCH_WIDGETS})
  endif()
  if(test)
    # A test body's flags (qb_test). QtTest stays out: its headers test
    # QT_TESTCASE_BUILDDIR, which differs from folder to folder.
    target_link_libraries(${donor} PRIVATE GTest::gtest)
    target_compile_options(${donor} PRIVATE ${QB_TEST_BODY_OPTIMISATION})
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

# Only a target that declares a meta-object class of its own, in a source or
# in the header beside one, keeps its moc step: without, it is a scan and an
# empty extra compile (one that still loads the precompiled header).
function(qb_moc_where_declared target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(src IN LISTS srcs)
    if(src MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE header)
    foreach(file IN ITEMS ${path} ${header})
      if(EXISTS ${file})
        file(STRINGS ${file} declares REGEX "Q_(OBJECT|GADGET|NAMESPACE|PLUGIN_METADATA)" LIMIT_COUNT 1)
        if(declares)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# Settles every C++ target below DIR: its moc step, and the precompiled header
# of its kind for Qt library code and programs.
function(qb_finish_dir dir)
  get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$" OR t MATCHES "^qb_pch_")
      continue()
    endif()
    qb_moc_where_declared(${t})
    if(NOT QB_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      continue()
    endif()
    get_target_property(test ${t} QB_TEST_BODY)
    qb_qt_level(${t} qt)
    if(NOT qt MATCHES "^(gui|widgets)$" OR (test AND NOT QB_PCH_TESTS))
      continue()
    endif()
    set(kind ${qt})
    if(test)
      set(kind test_${qt})
    endif()
    qb_pch_donor(qb_pch_${kind} ${qt} "${test}")
    target_precompile_headers(${t} REUSE_FROM qb_pch_${kind})
  endforeach()
  get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qb_finish_dir(${sub})
  endforeach()
endfunction()
