# Reliability tests: the real pelta binary against radiosim's fault options (silence, replies in
# pieces, garbage, floods, hang-ups, a re-plugged adapter), signals at every stage, a terminal
# resize, and a short soak. Included from tests/e2e/CMakeLists.txt, which finds libvterm.
add_executable(pelta_reliability ${CMAKE_CURRENT_LIST_DIR}/harness.cc
                                 ${CMAKE_CURRENT_LIST_DIR}/reliability_test.cc
                                 ${CMAKE_CURRENT_LIST_DIR}/soak.cc)
target_link_libraries(pelta_reliability PRIVATE PkgConfig::VTERM GTest::gtest_main)
target_compile_definitions(pelta_reliability PRIVATE
  PELTA_BINARY="$<TARGET_FILE:pelta>"
  RADIOSIM_BINARY="$<TARGET_FILE:radiosim>")
add_dependencies(pelta_reliability pelta radiosim)
add_test(NAME reliability COMMAND pelta_reliability)
set_tests_properties(reliability PROPERTIES TIMEOUT 400)

# The soak on its own: scripts/soak runs it with the number of passes to drive.
add_executable(pelta_soak ${CMAKE_CURRENT_LIST_DIR}/harness.cc ${CMAKE_CURRENT_LIST_DIR}/soak.cc
                          ${CMAKE_CURRENT_LIST_DIR}/soak_main.cc)
target_link_libraries(pelta_soak PRIVATE PkgConfig::VTERM)
target_compile_definitions(pelta_soak PRIVATE
  PELTA_BINARY="$<TARGET_FILE:pelta>"
  RADIOSIM_BINARY="$<TARGET_FILE:radiosim>")
add_dependencies(pelta_soak pelta radiosim)
