# SPDX-License-Identifier: MIT
# A test binary started outside the sandbox refuses to run, with one line on
# its output and a non-zero exit. The filter matches no test, so even a broken
# guard could not reach the real /var.
add_test(NAME sandbox_guard
  COMMAND sh -c [[out=$("$@" 2>&1); rc=$?; printf '%s\n' "$out"
    [ $rc -ne 0 ] && [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] &&
    printf '%s' "$out" | grep -q 'not inside the test sandbox']]
    guard ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:test_locks> --gtest_filter=NoSuchSuite.NoSuchTest)
