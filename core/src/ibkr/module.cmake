# The IBKR connector. ibkr_types maps TWS API records into our trading
# records (no I/O); the TWS API client itself is the tws module.
qd_core_module(ibkr_types DIR ibkr/types DEPS qd_tws qd_types)
