# orvane_add_test(<name> SOURCES ... LIBS ... [ENV ...] [LAUNCHER <script> [options...]])
# One Qt Test executable per area, registered with CTest under the sanitizer settings of the tree.
# A LAUNCHER runs the test executable (given after its own options) inside the environment it sets
# up, e.g. LAUNCHER tests/app/with-desktop.sh --tray=<tray host>.
set(ORVANE_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/scripts/lsan.supp")

function(orvane_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV;LAUNCHER" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    if(ARG_LAUNCHER)
        add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set(env
        "QT_QPA_PLATFORM=offscreen"
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
        "LSAN_OPTIONS=suppressions=${ORVANE_LSAN_SUPPRESSIONS}:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        ${ARG_ENV})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()

# orvane_uses_browsers(<test> ...): tests that start real browsers take the one "browsers" lock,
# so CTest runs one of them at a time beside the other tests. Each looks only at the browsers it
# started, so a user's own (or another run's) beside them change nothing.
function(orvane_uses_browsers)
    set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK browsers)
endfunction()

# orvane_add_benchmark(<name> SOURCES ... LIBS ...): built by `make bench` as bench/bench_<name>.
function(orvane_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS})
    add_dependencies(orvane_benchmarks bench_${name})
endfunction()
