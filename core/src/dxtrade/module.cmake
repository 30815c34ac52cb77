# The DXtrade connector, in three layers:
#   dxtrade_wire     stream frames, the message catalogue and its translation
#                    into broker events (no I/O)
#   dxtrade_http     the browser-like HTTP session: agent, cookie jar, login,
#                    account switch, the handle's shared state
#   dxtrade          WebSocket transport, stream thread, connect sequence and
#                    the trading operations of the handle
qd_core_module(dxtrade_wire DIR dxtrade/wire DEPS qd_state qd_json qd_types qd_broker)
qd_core_module(dxtrade_http DIR dxtrade/http DEPS qd_broker qd_config CURL::libcurl)
qd_core_module(dxtrade DIR dxtrade/connect DEPS qd_dxtrade_wire qd_dxtrade_http qd_boost_net_tls)
qd_network_glue_sources(${CMAKE_CURRENT_LIST_DIR}/connect/ws_connection.cpp)

# The HTTP tests serve answers from an in-process Beast server.
if(TARGET core_dxtrade_http_tests)
  target_link_libraries(core_dxtrade_http_tests PRIVATE qd_boost_net)
endif()

# The connect tests run against our simulated server.
if(TARGET core_dxtrade_tests)
  target_compile_definitions(core_dxtrade_tests PRIVATE QD_DXSIM="$<TARGET_FILE:quilldesk-dxsim>")
  add_dependencies(core_dxtrade_tests quilldesk-dxsim)
endif()
