# The IBKR connector. ibkr_types maps TWS API records into our trading
# records (no I/O); the TWS API client itself is the tws module.
qd_core_module(ibkr_types DIR ibkr/types DEPS qd_tws qd_types qd_broker)
# connect: ibkr::connect, the handle's operations, the fetch routines and the
# stream threads, on top of the TWS API client.
qd_core_module(ibkr DIR ibkr/connect DEPS qd_ibkr_types qd_broker qd_config qd_state)

# The connector tests run against our simulated TWS.
if(TARGET core_ibkr_tests)
  target_compile_definitions(core_ibkr_tests PRIVATE QD_TWSSIM="$<TARGET_FILE:quilldesk-twssim>")
  add_dependencies(core_ibkr_tests quilldesk-twssim)
endif()
