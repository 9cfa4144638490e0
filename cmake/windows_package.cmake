# The download for Windows users: dist/xlsx-header-repeat-<version>-windows-x64.zip with both
# programs, the short guide and the licence texts of everything linked into them.
set(XHR_WINDOWS_ZIP ${PROJECT_SOURCE_DIR}/dist/xlsx-header-repeat-${PROJECT_VERSION}-windows-x64.zip)
find_program(XHR_PACK_PYTHON python3 HINTS /usr/bin REQUIRED)
add_custom_target(windows-package
  COMMAND ${XHR_PACK_PYTHON} ${PROJECT_SOURCE_DIR}/windows/pack_zip.py
          --output ${XHR_WINDOWS_ZIP}
          --folder xlsx-header-repeat-${PROJECT_VERSION}
          --file $<TARGET_FILE:xlsx-header-repeat> --file $<TARGET_FILE:xlsx-header-repeat-cli>
          --file ${PROJECT_SOURCE_DIR}/windows/使用说明.txt
          --licences ${XHR_WINDOWS_PREFIX}/licenses
  DEPENDS xlsx-header-repeat xlsx-header-repeat-cli
  COMMENT "Packing ${XHR_WINDOWS_ZIP}"
  VERBATIM)
