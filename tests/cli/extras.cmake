# The process tests start the built program.
target_compile_definitions(cli_dorvane_get_test PRIVATE DORVANE_GET="$<TARGET_FILE:dorvane-get>")
add_dependencies(cli_dorvane_get_test dorvane-get)
target_compile_definitions(cli_dorvane_get_settings_test PRIVATE DORVANE_GET="$<TARGET_FILE:dorvane-get>")
add_dependencies(cli_dorvane_get_settings_test dorvane-get)
