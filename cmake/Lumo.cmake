# Build configurations, warnings and the helpers every package uses.

set(LUMO_BUILD_TYPES Debug Release RelWithDebInfo Asan Tsan)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()
set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS ${LUMO_BUILD_TYPES})

# Asan: AddressSanitizer + UndefinedBehaviorSanitizer, optimised enough to keep the test suite quick.
# Debug information is line tables only (-g1): stack traces keep their files and lines, large files
# compile up to a quarter faster; the debug configuration is the one to inspect variables in.
# The debug sections are not compressed (no -gz): at the exit of every test program that shows a
# window, the leak checker symbolizes the stacks of fontconfig's unfreed caches to match them against
# scripts/lsan.supp, and the sanitizer's symbolizer inflates a compressed program's debug sections
# first, about 0.7 s of processor time per test. A full build takes about a third more disk instead.
# Three of the undefined-behaviour checks are left out: a misaligned access (alignment), which x86
# tolerates and our code makes only through memcpy; a null pointer used (null), which faults under
# AddressSanitizer anyway, with its stack trace; and an object used as the wrong dynamic type
# (vptr). Their instrumentation is most of what UBSan adds to compile time: without them a large
# file compiles about 30% faster, which shortens a build from scratch on a small machine.
set(LUMO_SANITIZE_FLAGS "-fsanitize=address,undefined -fno-sanitize=vptr,alignment,null -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS_ASAN "-O1 -g1 ${LUMO_SANITIZE_FLAGS}")
set(CMAKE_CXX_FLAGS_ASAN "-O1 -g1 ${LUMO_SANITIZE_FLAGS}")
# Its programs are linked at a fixed address (-no-pie): a position-independent test program has some
# 140 000 relative relocations, and applying them at start writes to every page they lie on: about
# a fifth of the processor time of starting one of the suite's two thousand test processes. The
# release build stays position-independent.
set(CMAKE_EXE_LINKER_FLAGS_ASAN "${LUMO_SANITIZE_FLAGS} -no-pie")
set(CMAKE_SHARED_LINKER_FLAGS_ASAN "${LUMO_SANITIZE_FLAGS}")
# Tsan: ThreadSanitizer, for the packages that start threads (scripts/test-tsan).
set(CMAKE_C_FLAGS_TSAN "-O1 -g1 -gz -fsanitize=thread -fno-omit-frame-pointer")
set(CMAKE_CXX_FLAGS_TSAN "-O1 -g1 -gz -fsanitize=thread -fno-omit-frame-pointer")
set(CMAKE_EXE_LINKER_FLAGS_TSAN "-gz -fsanitize=thread")
set(CMAKE_SHARED_LINKER_FLAGS_TSAN "-gz -fsanitize=thread")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")

# mold links a test program in about a tenth of ld.bfd's time, on all cores: some seventy programs
# each link the whole framework, most of the tail of a build from scratch on a small machine.
if(NOT DEFINED CMAKE_LINKER_TYPE)
  find_program(LUMO_MOLD mold)
  if(LUMO_MOLD)
    set(CMAKE_LINKER_TYPE MOLD)
  endif()
endif()
# Relative relocations packed (DT_RELR): a sanitizer test program's 16 MB of relocation entries
# shrink to a few hundred kB, which each of the suite's two thousand test processes reads at start.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" LUMO_PACK_RELOCS)
if(LUMO_PACK_RELOCS)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,-z,pack-relative-relocs>")
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # ccache caches files built with a precompiled header only with this sloppiness (the header is
  # made just before the files that use it) and -fpch-preprocess (see lumo_precompile_headers).
  set(LUMO_CCACHE_LAUNCHER ${CCACHE_PROGRAM}
      sloppiness=pch_defines,time_macros,include_file_mtime,include_file_ctime)
  set(CMAKE_C_COMPILER_LAUNCHER ${LUMO_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${LUMO_CCACHE_LAUNCHER})
endif()

# lumo_precompile_headers(<target> <header>...): precompiles the headers for the target's own files,
# in a form that the compiler cache can cache.
function(lumo_precompile_headers target)
  # clang 19 misreads a precompiled header that starts with GLib's C headers (C's max_align_t and
  # va_list before any C++ library header): a file built with it refuses libstdc++'s own va_list
  # calls in <string>. Under clang such a list is not precompiled; the test programs' lists start
  # with GoogleTest, whose C++ headers come first, and are kept.
  list(GET ARGN 0 first)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT first STREQUAL "<gmock/gmock.h>")
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(CCACHE_PROGRAM)
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
# The test configuration (Asan, what CI builds) treats warnings as errors; others may opt in.
if(CMAKE_BUILD_TYPE STREQUAL "Asan")
  set(lumo_werror_default ON)
else()
  set(lumo_werror_default OFF)
endif()
option(LUMO_WERROR "Treat warnings as errors" ${lumo_werror_default})
if(LUMO_WERROR)
  add_compile_options(-Werror)
endif()

find_package(PkgConfig REQUIRED)

# Every target compiles its files in batches of this many, each batch as one source: the headers and
# templates that the files share are compiled once per batch instead of once per file (a fresh build
# takes about half the compile time); an edit recompiles its batch. A file whose file-local names
# clash with a neighbour's is compiled on its own (lumo_package's APART).
set(LUMO_BATCH 8 CACHE STRING "Files compiled together as one source (0: one per file)")
if(LUMO_BATCH GREATER 1)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${LUMO_BATCH})
endif()

# Pins the platform API: newer or deprecated GTK/libadwaita calls fail the build here.
set(LUMO_GTK_VERSION_DEFINES
  GDK_VERSION_MIN_REQUIRED=GDK_VERSION_4_14
  GDK_VERSION_MAX_ALLOWED=GDK_VERSION_4_14
  ADW_VERSION_MIN_REQUIRED=ADW_VERSION_1_5
  ADW_VERSION_MAX_ALLOWED=ADW_VERSION_1_5)

# Environment of tests that build real widgets. The renderer is the same on every machine: cairo,
# with GL switched off, so that no graphics driver is loaded (which one GTK would pick depends on the
# machine, and the pixels the tests compare assume cairo's).
set(LUMO_GUI_TEST_ENV
  G_DEBUG=fatal-warnings
  GSK_RENDERER=cairo
  GDK_DISABLE=gl
  GTK_A11Y=test
  GIO_USE_VFS=local
  NO_AT_BRIDGE=1)

# Libraries that a target may name without a target behind them: the C library's own parts.
set(LUMO_SYSTEM_LINK_NAMES dl m pthread rt atomic ${CMAKE_DL_LIBS})

# lumo_package(<folder-name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [APART ...] [OBJECT])
# Declares the library of one package folder: target name = folder with '-' -> '_', public headers in include/.
# A package links only what exists when it is declared: the packages configured before it, imported
# targets and LUMO_SYSTEM_LINK_NAMES. APART: sources compiled on their own, outside the batches (see
# LUMO_BATCH).
function(lumo_package name)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;DEPS;PRIVATE_DEPS;APART" ${ARGN})
  string(REPLACE "-" "_" target ${name})
  foreach(dep IN LISTS ARG_DEPS ARG_PRIVATE_DEPS)
    if(NOT TARGET ${dep} AND NOT dep IN_LIST LUMO_SYSTEM_LINK_NAMES)
      message(FATAL_ERROR "lumo_package(${name}) links \"${dep}\", which is not a target here: a package links "
                          "only the packages configured before it (LUMO_ALL_PACKAGES) and imported targets")
    endif()
  endforeach()
  if(ARG_OBJECT)
    add_library(${target} OBJECT ${ARG_SOURCES})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(ARG_APART)
    set_source_files_properties(${ARG_APART} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# lumo_registrations(<target> SOURCES ... [DEPS ...])
# Files whose static registrars fill a link-time table (element-id declarations and the like). A
# linker takes from a static library only the members something refers to, and nothing refers to a
# registrar; so these files become an OBJECT library whose objects every program that links
# <target> receives directly. DEPS give the files their headers (not <target> itself).
function(lumo_registrations target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target}_registrations OBJECT ${ARG_SOURCES})
  target_link_libraries(${target}_registrations PRIVATE ${ARG_DEPS})
  target_sources(${target} INTERFACE $<TARGET_OBJECTS:${target}_registrations>)
endfunction()

# Every test file includes GoogleTest and GoogleMock: they are parsed once for the whole build, into a
# precompiled header that every test program reuses.
add_library(lumo_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_link_libraries(lumo_test_pch PRIVATE GTest::gtest GTest::gmock)
# Compiled as the test programs are, or they could not use it: position-independent executable code,
# and -pthread (which the GTK and libcurl flags bring to some of them) for all.
set_target_properties(lumo_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(lumo_test_pch PRIVATE -fPIE -pthread)
lumo_precompile_headers(lumo_test_pch <gmock/gmock.h> <gtest/gtest.h>)
set(LUMO_TEST_PCH_SOURCE ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)

# The test programs that build widgets also include GTK first: they share a second header, GoogleTest
# with GTK, made once by the first package that asks for it (a sanitizer build of it is ~200 MB, and as
# long to compile as a large source file). Compiled with what those programs get from the GTK packages:
# GTK's paths and the platform version pins.
function(lumo_gtk_test_pch)
  if(TARGET lumo_gtk_test_pch)
    return()
  endif()
  pkg_check_modules(LUMO_GTK_TEST_PCH REQUIRED IMPORTED_TARGET GLOBAL gtk4)
  add_library(lumo_gtk_test_pch OBJECT ${LUMO_TEST_PCH_SOURCE})
  target_link_libraries(lumo_gtk_test_pch PRIVATE GTest::gtest GTest::gmock PkgConfig::LUMO_GTK_TEST_PCH)
  target_compile_definitions(lumo_gtk_test_pch PRIVATE ${LUMO_GTK_VERSION_DEFINES})
  set_target_properties(lumo_gtk_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(lumo_gtk_test_pch PRIVATE -fPIE -pthread)
  lumo_precompile_headers(lumo_gtk_test_pch <gmock/gmock.h> <gtest/gtest.h> <gtk/gtk.h>)
endfunction()

# lumo_tests(<target> SOURCES ... DEPS ... [GUI] [ENV ...] [REAL_INPUT filter] [LOCK name] [PCH header...])
# One GoogleTest executable, its cases registered with ctest. GUI tests get the widget test environment.
function(lumo_tests target)
  # PCH: further headers that the program's files all include, precompiled with GoogleTest for this
  # program alone; <gtk/gtk.h> alone reuses the shared GTK one, no PCH the shared GoogleTest one.
  # REAL_INPUT: a gtest filter of the tests that send real input through the X server (which moves
  # the one pointer and keyboard focus of a display): each runs on an X server of its own
  # (lumo-testing/src/display_ready.cpp), so they run beside the other tests.
  # LOCK: a resource that the program's tests hold one at a time (other tests run beside them).
  cmake_parse_arguments(ARG "GUI" "REAL_INPUT;LOCK" "SOURCES;DEPS;ENV;PCH" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_PCH AND NOT ARG_PCH STREQUAL "<gtk/gtk.h>")
    lumo_precompile_headers(${target} <gmock/gmock.h> <gtest/gtest.h> ${ARG_PCH})
  else()
    if(ARG_PCH)
      lumo_gtk_test_pch()
      target_precompile_headers(${target} REUSE_FROM lumo_gtk_test_pch)
    elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # clang refuses a precompiled header made with other target flags than the file's, and a
      # program that links GTK gets graphene's SSE flags, which the shared GoogleTest one lacks:
      # under clang these programs parse GoogleTest themselves.
      target_precompile_headers(${target} REUSE_FROM lumo_test_pch)
    endif()
    target_compile_options(${target} PRIVATE -pthread)
    if(CCACHE_PROGRAM)
      target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
  endif()
  set(env ${ARG_ENV} LUMO_LOG=info)
  if(ARG_GUI)
    list(APPEND env ${LUMO_GUI_TEST_ENV})
    # The tests start once the display answers (lumo-testing/src/display_ready.cpp); a configure of
    # the first packages alone has no lumo-testing.
    if("lumo-testing" IN_LIST LUMO_CONFIGURED_PACKAGES)
      target_link_libraries(${target} PRIVATE lumo_testing_display)
    endif()
  endif()
  # The discovered tests take their properties as one list: the variables' own separators are
  # escaped, or only the first variable would be set.
  list(JOIN env "\\;" env)
  set(lock "")
  if(ARG_LOCK)
    # A chain of tests that take turns is started first, so that it runs beside the others instead of
    # after them.
    set(lock RESOURCE_LOCK ${ARG_LOCK} COST 1000)
  endif()
  if(ARG_REAL_INPUT)
    if(NOT ARG_GUI)
      message(FATAL_ERROR "lumo_tests(${target}): REAL_INPUT tests need GUI")
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "-${ARG_REAL_INPUT}"
      PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300 ${lock})
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${ARG_REAL_INPUT}"
      PROPERTIES TIMEOUT 300 ENVIRONMENT "${env}\\;LUMO_TEST_OWN_DISPLAY=1" ${lock})
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300 ${lock})
  endif()
endfunction()

# Every name a target of this configure links must be a target (one of ours or an imported one) or one of
# LUMO_SYSTEM_LINK_NAMES. CMake passes any other plain name to the linker as "-l<name>", so a package that
# links a package this configure left out (LUMO_PACKAGES) would otherwise fail only when it links. Runs once
# the whole tree is configured.
function(lumo_check_link_names)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(targets "")
  set(imported "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(dir_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(dir_imported DIRECTORY ${dir} PROPERTY IMPORTED_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${dir_targets})
    list(APPEND imported ${dir_imported})
    list(APPEND dirs ${subdirs})
  endwhile()
  set(faults "")
  foreach(target IN LISTS targets)
    get_target_property(direct ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(name IN LISTS direct interface)
      # A static library's private links reach its users as $<LINK_ONLY:name>; other generator
      # expressions, paths, flags and CMake's scope markers ("::@...") are not names.
      string(REGEX REPLACE "^\\$<LINK_ONLY:([^$<>]+)>$" "\\1" name "${name}")
      if(name STREQUAL "" OR name MATCHES "-NOTFOUND$" OR name MATCHES "^(::@|-|/|\\$<)")
        continue()
      endif()
      if(TARGET ${name} OR name IN_LIST imported OR name IN_LIST LUMO_SYSTEM_LINK_NAMES)
        continue()
      endif()
      list(APPEND faults "  ${target} links \"${name}\"")
    endforeach()
  endforeach()
  if(faults)
    list(REMOVE_DUPLICATES faults)
    list(JOIN faults "\n" faults)
    message(FATAL_ERROR "Link names that name no target of this configure (a package left out of "
                        "LUMO_PACKAGES, or a misspelt name):\n${faults}\n"
                        "Configured packages: ${LUMO_CONFIGURED_PACKAGES}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL lumo_check_link_names)
