# Gives a Windows program its manifest (UTF-8 code page, DPI awareness, common controls 6), its
# version information and, for the window, its icon.
function(xhr_windows_resources target description icon)
  set(XHR_MANIFEST ${PROJECT_SOURCE_DIR}/windows/app.manifest)
  set(XHR_DESCRIPTION ${description})
  set(XHR_FILENAME ${target}.exe)
  if(icon)
    set(XHR_ICON_LINE "1 ICON \"${icon}\"")
  else()
    set(XHR_ICON_LINE "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/windows/resources.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
