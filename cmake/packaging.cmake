# packaging.cmake: what `cmake --install` puts beside the two programs on Linux (the menu entry,
# its icon, the copyright note, the changelog and the manual pages), and the Debian package that
# `cpack` makes of it all in dist/.
# The programs' own install rules are with their targets in app/ and cli/.
# Windows gets no package: there each .exe stands alone, with its icon linked in.

if(WIN32)
  return()
endif()

include(GNUInstallDirs)

set(XHR_PACKAGE_NAME xlsx-header-repeat)

# The menu entry only starts the window, so it comes only with the window.
if(XHR_BUILD_APP)
  install(FILES ${PROJECT_SOURCE_DIR}/app/linux/xlsx-header-repeat.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/app/icons/xlsx-header-repeat.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()
# Debian keeps a package's copyright note under its own name, not CMake's project name.
set(XHR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${XHR_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/app/linux/copyright DESTINATION ${XHR_DOC_DIR})

# The changelog and a manual page for each program, compressed as Debian wants them: gzip -9n
# leaves the name and time out, so the same sources give the same package. The package's version
# has no Debian revision, so Debian takes it for a native package, whose changelog is changelog.gz.
set(xhr_linux ${PROJECT_SOURCE_DIR}/app/linux)
set(xhr_changelog ${xhr_linux}/changelog)
set(xhr_docs ${PROJECT_BINARY_DIR}/debian-docs)
file(MAKE_DIRECTORY ${xhr_docs})
add_custom_command(OUTPUT ${xhr_docs}/changelog.gz
  COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${xhr_changelog} ${xhr_docs}/changelog.gz
  DEPENDS ${xhr_changelog}
  VERBATIM)
set(xhr_man_pages)
# The batch tool's page is made from its own --help, so the options there cannot fall behind.
find_program(XHR_HELP2MAN help2man)
if(XHR_HELP2MAN)
  add_custom_command(OUTPUT ${xhr_docs}/xlsx-header-repeat-cli.1.gz
    COMMAND bash ${xhr_linux}/manpage.sh ${PROJECT_VERSION} ${xhr_changelog}
            ${xhr_linux}/xlsx-header-repeat-cli.h2m ${xhr_docs}/xlsx-header-repeat-cli.1.gz
            $<TARGET_FILE:xlsx-header-repeat-cli>
    DEPENDS xlsx-header-repeat-cli ${xhr_linux}/manpage.sh ${xhr_linux}/xlsx-header-repeat-cli.h2m
            ${xhr_changelog}
    VERBATIM)
  list(APPEND xhr_man_pages ${xhr_docs}/xlsx-header-repeat-cli.1.gz)
else()
  message(WARNING "help2man not found (scripts/install-deps.sh installs it): "
                  "xlsx-header-repeat-cli gets no manual page")
endif()
if(XHR_BUILD_APP)
  add_custom_command(OUTPUT ${xhr_docs}/xlsx-header-repeat.1.gz
    COMMAND bash ${xhr_linux}/manpage.sh ${PROJECT_VERSION} ${xhr_changelog}
            ${xhr_linux}/xlsx-header-repeat.1.in ${xhr_docs}/xlsx-header-repeat.1.gz
    DEPENDS ${xhr_linux}/manpage.sh ${xhr_linux}/xlsx-header-repeat.1.in ${xhr_changelog}
    VERBATIM)
  list(APPEND xhr_man_pages ${xhr_docs}/xlsx-header-repeat.1.gz)
endif()
add_custom_target(debian_docs ALL DEPENDS ${xhr_docs}/changelog.gz ${xhr_man_pages})
install(FILES ${xhr_docs}/changelog.gz DESTINATION ${XHR_DOC_DIR})
install(FILES ${xhr_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${XHR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "xlsx-header-repeat developers")
set(CPACK_PACKAGE_CONTACT "xlsx-header-repeat developers <it-helpdesk@example.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
# A package belongs under /usr, whatever prefix a plain `cmake --install` uses on this machine.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian ships programs without their symbol tables; the package is a fraction of the size.
set(CPACK_STRIP_FILES ON)

# The summary becomes the package's one-line synopsis; CPack puts it before the long text itself.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "表头复制：每隔几行重复表头，做工资条 / repeat xlsx header rows for pay slips")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"打开一个 .xlsx 工作簿，把工作表的表头行在每隔几行数据之后重复一次，
另存为新的工作簿，常用于把工资表做成工资条。
包含图形窗口 xlsx-header-repeat 和批处理工具 xlsx-header-repeat-cli。
.
Opens an .xlsx workbook, repeats the header rows of a worksheet after every
few data rows and saves the result as a new workbook, as is done to turn a
payroll sheet into pay slips. Contains the window xlsx-header-repeat and the
batch tool xlsx-header-repeat-cli.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The library dependencies are read off the programs by dpkg-shlibdeps, so they always match
# the libraries this build was linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(XHR_BUILD_APP)
  # Qt loads its display plugins at run time, so dpkg-shlibdeps cannot see them; libqt6gui6
  # only recommends them, and without them the window does not open at all.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  # The window's text is Chinese; a desktop without a CJK font would show empty boxes.
  # The translations give Qt's own buttons (确定, 取消) in Chinese.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei, fonts-crosextra-carlito, fonts-liberation2, qt6-translations-l10n")
endif()

# `cpack --config CPackSourceConfig.cmake` would otherwise pack every build folder too.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/" "/dist/" "__pycache__")

include(CPack)
