# Small helpers shared by the directories' CMakeLists.

# zek_add_subdirectories([IGNORE dir ...]): adds every immediate subdirectory of the current source
# directory, so that test, benchmark and fuzz folders join the build by existing. A subdirectory without a
# CMakeLists.txt is a configuration error unless it is named in IGNORE (a folder of shared files).
function(zek_add_subdirectories)
  cmake_parse_arguments(S "" "" "IGNORE" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} OR child IN_LIST S_IGNORE)
      continue()
    endif()
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${child} has no CMakeLists.txt (or name it in IGNORE)")
    endif()
    add_subdirectory(${child})
  endforeach()
endfunction()

# zek_release_needs(target ...): what the Release stage runs and ships (the target zek_release_suite: the
# module, the tools, the benchmarks and the programs of the tests labelled release), for a quick local build
# of just that. The stage itself builds the tree's default targets (zek_add_test leaves out the test programs
# the tree does not run). zek_add_test and zek_add_bench add their programs themselves; a test registered with add_test
# names the targets its command runs here. A program left out is not a silent pass: its test fails, as the
# file it runs does not exist.
function(zek_release_needs)
  if(NOT TARGET zek_release_suite)
    add_custom_target(zek_release_suite)
  endif()
  add_dependencies(zek_release_suite ${ARGN})
endfunction()

# zek_test_program_flags(target): how a test program's own sources compile in the sanitizer trees (asan,
# tsan). Optimising a test body (a long run of assertions) costs far more than running it, and the sanitizers
# check it as well without: its sources compile at -O0, while the libraries under test keep their -O2. They
# carry no fuzzing coverage either, as no fuzzer links them, and share one precompiled header.
function(zek_test_program_flags target)
  if(ZEK_SANITIZE OR ZEK_TSAN)
    target_compile_options(${target} PRIVATE -O0)
    if(ZEK_FUZZ)
      target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    # The test framework and the standard library are parsed once for all of them (tests/CMakeLists.txt).
    if(TARGET zek_test_precompiled AND NOT target STREQUAL zek_test_precompiled)
      target_precompile_headers(${target} REUSE_FROM zek_test_precompiled)
    endif()
  endif()
endfunction()

# A test program's TIMEOUT stands for a hang, never for a speed: the value a folder gives is a few times what
# the program takes alone, and the registered bound is that times this scale, so that a loaded machine (every
# wait inside a test is bound on its own, test::kEventWaitMs) never reaches it.
set(ZEK_TEST_TIMEOUT_SCALE 4 CACHE STRING "Multiplies each test program's TIMEOUT (a hang's bound, not a speed)")

# zek_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [NO_MAIN] [RELEASE_PROGRAM])
# A GoogleTest executable registered with CTest. Unless NO_MAIN is given it links the shared
# test main, which sets up the framework's process globals before any test runs. RELEASE_PROGRAM: the Release
# tree runs the program through a test of its own (as the FFT tests under an emulated processor), though its
# labels do not say release.
#
# gcc's tree (no sanitizer) runs only the tests labelled release and the RELEASE_PROGRAM ones: every other test
# program is left out of its default build (both clang trees compile every test source already), but stays a
# target, so that a folder's own settings still apply and `--target name` builds it there when wanted.
function(zek_add_test)
  cmake_parse_arguments(T "NO_MAIN;RELEASE_PROGRAM" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(NOT ZEK_SANITIZE AND NOT ZEK_TSAN AND NOT ZEK_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND NOT "release" IN_LIST T_LABELS AND NOT T_RELEASE_PROGRAM)
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  # GCC 12 at -O3 reports overlapping copies inside libstdc++'s "literal" + std::string that cannot happen
  # (GCC bug 105329); tests build their texts that way freely.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${T_NAME} PRIVATE -Wno-restrict)
  endif()
  if(NOT T_NO_MAIN)
    target_link_libraries(${T_NAME} PRIVATE zek_test_main)
  endif()
  zek_test_program_flags(${T_NAME})
  # A program that gcc's tree does not build has no file to run there: its test stays registered (with its
  # labels, which no stage of that tree selects) so that a folder's own test properties still find it.
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${ZEK_TEST_TIMEOUT_SCALE}")
  # A program that links the X11 fixture needs an X server: label x11, however it reaches the fixture.
  zek_links_target(${T_NAME} zek_test_x11 needs_x)
  if(needs_x)
    list(APPEND T_LABELS x11)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  zek_test_environment(${T_NAME})
  if("release" IN_LIST T_LABELS)
    zek_release_needs(${T_NAME})
  endif()
endfunction()

# zek_test_environment(test ...): each test runs in a world of its own in this tree, never the account's: its
# temporary folder <test>.tmp beside its program is the test framework's (::testing::TempDir(), TEST_TMPDIR)
# and the system's (TMPDIR), so two clones testing at once never share a file name and nothing is left in the
# machine's /tmp; HOME is a home/ inside it, with the XDG folders below that home, so that no test reads or
# writes the settings and files of the account that runs it (a Manager's default preset, a bank, a scheme),
# nor a program it starts (an X server, a window manager, a host). zek_add_test, zek_add_bench and
# zek_add_fuzzer give it; a test registered with add_test calls it, and scripts/check-test-homes.pl fails a
# tree where one does not.
function(zek_test_environment)
  foreach(test ${ARGN})
    set(temp_dir "${CMAKE_CURRENT_BINARY_DIR}/${test}.tmp")
    set(home "${temp_dir}/home")
    file(MAKE_DIRECTORY "${home}")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "TEST_TMPDIR=set:${temp_dir}/" "TMPDIR=set:${temp_dir}" "HOME=set:${home}"
      "XDG_CONFIG_HOME=set:${home}/.config" "XDG_CACHE_HOME=set:${home}/.cache"
      "XDG_DATA_HOME=set:${home}/.local/share" "XDG_STATE_HOME=set:${home}/.local/state")
  endforeach()
endfunction()

# zek_links_target(target wanted out): out is TRUE when target links wanted, directly or through the targets
# it links (those defined so far).
function(zek_links_target target wanted out)
  set(seen "")
  set(queue ${target})
  set(found FALSE)
  while(queue AND NOT found)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link STREQUAL wanted)
        set(found TRUE)
      endif()
      list(APPEND queue ${link})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# zek_test_labels(label test ...): adds a label to tests of the current folder. The labels that select the
# suites whose cases wait for something outside the test's own thread (docs/testing.md, under load):
# process (it starts child or helper processes and waits for them), wait (it waits for other threads,
# timers, locks, sockets or watched files); x11 is added by zek_add_test itself.
function(zek_test_labels label)
  set_property(TEST ${ARGN} APPEND PROPERTY LABELS ${label})
endfunction()

# zek_add_bench(NAME name SOURCES ... LIBS ...): a Google Benchmark program. Its figures are taken by hand;
# the release tests run it once (test name_once, labels release and bench) with a tiny minimum time and
# ZEK_BENCH_QUICK=1 (a reference may plan faster then), so that every case it registers runs and none can
# crash unseen. Every benchmark links the benchmarks' shared helpers (zek_bench_support, bench/support).
function(zek_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} zek_bench_support benchmark::benchmark Threads::Threads)
  add_test(NAME ${B_NAME}_once COMMAND ${B_NAME} --benchmark_min_time=0.001)
  set_tests_properties(${B_NAME}_once PROPERTIES LABELS "release;bench" TIMEOUT 600
    ENVIRONMENT "ZEK_BENCH_QUICK=1")
  zek_test_environment(${B_NAME}_once)
  zek_release_needs(${B_NAME})
endfunction()

# zek_add_fuzzer(NAME name SOURCES ... LIBS ... [CORPUS dir] [RUNS n])
# A libFuzzer target, run by CTest for a fixed number of runs over its committed seed corpus.
function(zek_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # libFuzzer brings the C++ library in ahead of a shared sanitizer runtime, which must come first: a
    # fuzzer loads no module, so it takes the runtime statically.
    target_link_options(${F_NAME} PRIVATE -static-libsan)
  endif()
  add_dependencies(zek_fuzzers ${F_NAME})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  set(args -runs=${F_RUNS} -max_total_time=120 -timeout=10 -rss_limit_mb=2048)
  if(F_CORPUS)
    # Work on a copy so that runs never add files to the committed corpus.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
    list(JOIN args " " argline)
    add_test(NAME ${F_NAME}
      COMMAND sh -c "rm -rf '${work}' && cp -r '${F_CORPUS}' '${work}' && '$<TARGET_FILE:${F_NAME}>' ${argline} '${work}'")
  else()
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${args})
  endif()
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz)
  zek_test_environment(${F_NAME})
endfunction()

find_package(Threads REQUIRED)

include(ZekEmbed)

# zek_precompile_libraries(dir): every library (static, shared, module, object) defined in dir and the folders
# below it compiles with the libraries' precompiled header (zek_library_precompiled, made with the libraries'
# own flags), except those that have one of their own; a target or a source compiled for another processor
# (a -m option the header was not made with) compiles without it.
function(zek_precompile_libraries dir)
  get_target_property(header_options zek_library_precompiled COMPILE_OPTIONS)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" OR target STREQUAL zek_library_precompiled)
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(options ${target} COMPILE_OPTIONS)
    zek_other_processor("${options}" "${header_options}" other)
    if(own OR reused OR other)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(has_cxx FALSE)
    foreach(source ${sources})
      if(source MATCHES "\\.cpp$")
        set(has_cxx TRUE)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir})
        get_source_file_property(source_options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        zek_other_processor("${source_options}" "${header_options}" other)
        if(other)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endforeach()
    if(has_cxx)
      target_precompile_headers(${target} REUSE_FROM zek_library_precompiled)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    zek_precompile_libraries(${subdir})
  endforeach()
endfunction()

# zek_other_processor(options header_options out): out is TRUE when options hold a processor option (-m...)
# that header_options do not.
function(zek_other_processor options header_options out)
  set(other FALSE)
  foreach(option ${options})
    if(option MATCHES "^-m" AND NOT option IN_LIST header_options)
      set(other TRUE)
    endif()
  endforeach()
  set(${out} ${other} PARENT_SCOPE)
endfunction()
