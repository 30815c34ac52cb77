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
  # -O1 keeps every report ASan and UBSan give at -O2 (nothing the checks
  # see is optimised away at either level) for about half the compile time.
  add_compile_options(-O1)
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
