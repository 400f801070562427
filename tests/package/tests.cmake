# Installing and packaging: the metainfo, the shell completions, the .deb.
add_test(NAME PackageMetainfo
         COMMAND ${CMAKE_SOURCE_DIR}/tests/package/metainfo_test.sh
                 ${CMAKE_SOURCE_DIR}/app/io.github.dorvane.dorvane.metainfo.xml)
set_tests_properties(PackageMetainfo PROPERTIES SKIP_RETURN_CODE 77)

add_test(NAME PackageCompletion
         COMMAND ${CMAKE_SOURCE_DIR}/tests/package/completion_test.sh $<TARGET_FILE:dorvane-get>
                 ${CMAKE_SOURCE_DIR}/cli/completion/dorvane-get.bash
                 ${CMAKE_SOURCE_DIR}/cli/completion/_dorvane-get)

if(TARGET dorvane)
  add_test(NAME PackageDeb COMMAND ${CMAKE_SOURCE_DIR}/tests/package/deb_test.sh ${CMAKE_BINARY_DIR})
  # It installs what the build made; dpkg takes one caller at a time.
  set_tests_properties(PackageDeb PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()
