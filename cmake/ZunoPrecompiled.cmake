# Precompiled headers for the test build (ZUNO_PCH, on in ./test.sh): Qt's and the standard
# library's headers are most of what every source compiles, so they are compiled once per kind
# of target and every target reuses them. GCC uses a header only when the macros it saw match
# the target's (-Winvalid-pch, an error with ZUNO_WERROR), so there are two: one for the
# programs' code (QT_NO_CAST_FROM_ASCII) and one for the test executables. Their owners define
# nothing beyond zuno_build_flags, so no target's own Qt module macros make them invalid.
# The builds without it (dev, release) still find an include a source forgot.
option(ZUNO_PCH "Precompile Qt's and the standard headers for every target (./test.sh)" OFF)

set(zuno_pch_headers
    <QtCore/QtCore>
    <QtGui/QGuiApplication> <QtGui/QPainter> <QtGui/QImage> <QtGui/QPixmap> <QtGui/QIcon>
    <QtGui/QScreen> <QtGui/QAction> <QtGui/QStandardItemModel> <QtGui/QKeyEvent>
    <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QComboBox>
    <QtWidgets/QLineEdit> <QtWidgets/QMenu> <QtWidgets/QGroupBox> <QtWidgets/QListWidget>
    <QtWidgets/QCheckBox> <QtWidgets/QPushButton> <QtWidgets/QRadioButton>
    <QtWidgets/QMessageBox> <QtWidgets/QDialog> <QtWidgets/QTableView> <QtWidgets/QHeaderView>
    <QtWidgets/QSystemTrayIcon> <QtWidgets/QStyle>
    <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkReply> <QtNetwork/QTcpServer>
    <QtNetwork/QTcpSocket> <QtNetwork/QLocalSocket>
    <QtSql/QSqlDatabase> <QtSql/QSqlQuery> <QtSql/QSqlError>
    <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <utility> <vector>)

# Every target of ours (those linking zuno_build_flags) below `dir`, recursively.
function(zuno_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zuno_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zuno_precompile_headers)
  if(NOT ZUNO_PCH)
    return()
  endif()
  foreach(kind program test)
    set(owner zuno_pch_${kind})
    # Written only when it changes, so that a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${owner}.cpp
         CONTENT "// owns the precompiled headers of ${kind}s\n")
    add_library(${owner} OBJECT ${CMAKE_BINARY_DIR}/${owner}.cpp)
    target_link_libraries(${owner} PRIVATE zuno_build_flags)
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
    foreach(module Core Gui Widgets Network Sql)
      target_include_directories(${owner} SYSTEM PRIVATE
          $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_precompile_headers(${owner} PRIVATE ${zuno_pch_headers})
  endforeach()
  set_target_properties(zuno_pch_test PROPERTIES ZUNO_TEST_EXECUTABLE ON)

  zuno_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY)$"
       OR NOT "zuno_build_flags" IN_LIST links)
      continue()
    endif()
    # AUTOMOC's collected file is mostly empty (a test includes its own .moc): loading the
    # header would cost more than it saves.
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    get_target_property(test ${target} ZUNO_TEST_EXECUTABLE)
    if(test)
      target_precompile_headers(${target} REUSE_FROM zuno_pch_test)
    else()
      target_precompile_headers(${target} REUSE_FROM zuno_pch_program)
    endif()
  endforeach()
endfunction()
