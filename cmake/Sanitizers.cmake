# QD_SANITIZE selects instrumentation for the whole build (our code and tests):
#   address  AddressSanitizer + UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
if(QD_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # With the instrumentation GCC 12 reports false "may be used uninitialized"
  # warnings inside libstdc++ (<regex>'s std::function moves); -Werror would
  # turn them into errors.
  add_compile_options(-Wno-maybe-uninitialized)
  # Unoptimised: ASan and UBSan report at least as much at -O0 as at any
  # higher level (nothing the checks see is optimised away), and our program
  # and library code compiles in less time than at -O1 (the test code is -O0
  # in every build). The network glue that the normal build compiles at -O1
  # (qd_network_glue_sources) follows this level too.
  set(QD_SANITIZER_OPTIMIZATION -O0)
  add_compile_options(${QD_SANITIZER_OPTIMIZATION})
elseif(QD_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # GCC warns that TSan does not model atomic_thread_fence, which Boost.Asio
  # uses; the warning is about the tool, not our code.
  add_compile_options(-Wno-tsan)
  # Given to every test (the end-to-end harness passes it on to the programs).
  set(QD_TEST_ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan-suppressions.txt")
elseif(NOT QD_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QD_SANITIZE must be empty, 'address' or 'thread' (got '${QD_SANITIZE}')")
endif()
