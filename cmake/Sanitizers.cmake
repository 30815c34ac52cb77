# QD_SANITIZE selects instrumentation for the whole build (our code and tests):
#   address  AddressSanitizer + UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
if(QD_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QD_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QD_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QD_SANITIZE must be empty, 'address' or 'thread' (got '${QD_SANITIZE}')")
endif()
