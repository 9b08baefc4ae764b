# ZUNO_SPLIT_DEBUG_INFO: the programs in the program folder carry no debug information. Each is
# stripped after linking and keeps a link (.gnu_debuglink) to the program as linked, kept
# beside it as .debug/<name>.debug, where gdb and perf find its symbols. ./run.sh's build turns
# it on. What is installed and packaged is the program as linked: the packages strip it
# themselves (cmake/ZunoCPackOptions.cmake), so a build either way packs the same.
option(ZUNO_SPLIT_DEBUG_INFO "Keep the programs' debug information apart from them" OFF)

function(zuno_split_debug_info target)
  if(NOT ZUNO_SPLIT_DEBUG_INFO)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "ZUNO_SPLIT_DEBUG_INFO needs objcopy (binutils)")
  endif()
  set(program "$<TARGET_FILE:${target}>")
  set(folder "$<TARGET_FILE_DIR:${target}>/.debug")
  set(linked "${folder}/$<TARGET_FILE_NAME:${target}>.debug")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${program} ${linked}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${linked} ${program}
    COMMENT "Keeping the symbols of ${target} apart"
    VERBATIM)
endfunction()

# Installs `target` into `destination` as it was linked, symbols and all, unless asked to strip.
function(zuno_install_program target destination)
  if(ZUNO_SPLIT_DEBUG_INFO)
    install(PROGRAMS $<TARGET_FILE_DIR:${target}>/.debug/$<TARGET_FILE_NAME:${target}>.debug
            DESTINATION ${destination} RENAME ${target})
    # Stripped when asked (cmake --install --strip, the archive), as a target's install is.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${target}\")
    endif()")
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${destination})
  endif()
endfunction()
