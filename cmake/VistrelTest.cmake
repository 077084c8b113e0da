find_package(GTest REQUIRED)
include(GoogleTest)

# vistrel_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; tests/support/test_main.cpp makes it headless (Qt
# offscreen, EGL surfaceless, no real devices) with a fresh HOME per test.
function(vistrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vistrel_test_support ${T_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${T_LABELS}"
      TIMEOUT 300)
endfunction()
