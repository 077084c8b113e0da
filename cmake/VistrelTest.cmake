find_package(GTest REQUIRED)
include(GoogleTest)

# vistrel_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...])
# One GoogleTest executable; tests/support/test_main.cpp makes it headless (Qt
# offscreen, EGL surfaceless, no real devices) with a fresh HOME per test.
function(vistrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vistrel_test_support ${T_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${T_ENVIRONMENT}")
  foreach(label IN LISTS T_LABELS)
    set_property(GLOBAL APPEND PROPERTY VISTREL_${label}_TESTS ${name})
  endforeach()
endfunction()

# Targets "asan_tests" and "tsan_tests" build every test executable labelled so;
# the sanitizer stages of scripts/test build one of them and run what was built.
function(vistrel_add_label_targets)
  foreach(label IN ITEMS asan tsan)
    get_property(tests GLOBAL PROPERTY VISTREL_${label}_TESTS)
    add_custom_target(${label}_tests DEPENDS ${tests})
  endforeach()
endfunction()
