# Module config: the TOML configuration file and the credential store.
qd_core_module(config DEPS qd_base tomlplusplus::tomlplusplus PkgConfig::KEYUTILS)

# The tests load the shipped example file to keep it loadable.
if(TARGET core_config_tests)
  target_compile_definitions(core_config_tests PRIVATE
    QD_EXAMPLE_CONFIG="${PROJECT_SOURCE_DIR}/config.example.toml")
endif()
