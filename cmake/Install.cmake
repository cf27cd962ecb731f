# Install rules for Linux, in the layout hosts and desktops look for without configuration:
#
#   <prefix>/lib/vst3/KALDRO5 Vessmor.vst3      the VST3 bundle
#   <prefix>/lib/lv2/KALDRO5 Vessmor.lv2        the LV2 bundle
#   <prefix>/lib/kaldro5-vessmor/               the standalone application
#   <prefix>/bin/kaldro5-vessmor                its launcher; kaldro5-render and kaldro5-bank-check
#   <prefix>/share/applications, share/pixmaps  its desktop entry and icon
#   <prefix>/share/man/man1                     the programs' manual pages
#   <prefix>/share/kaldro5-vessmor/             the piano bank, once
#
# Each format's own bank folder (where the bank locator looks) is a relative symbolic link to the one
# bank, so the installed tree can be moved or packaged as a whole. DESTDIR is honoured.

include_guard(GLOBAL)

set(KALDRO5_INSTALL_BANK_DIR "share/kaldro5-vessmor")
set(KALDRO5_INSTALL_APP_DIR "lib/kaldro5-vessmor")

# A relative symbolic link, at install time, from <prefix>/<folder>/KALDRO5 to the installed bank.
function(kaldro5_install_bank_link folder)
    install(CODE "
        set(_folder \"\${CMAKE_INSTALL_PREFIX}/${folder}\")
        file(RELATIVE_PATH _target \"\${_folder}\" \"\${CMAKE_INSTALL_PREFIX}/${KALDRO5_INSTALL_BANK_DIR}\")
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${_folder}\")
        file(REMOVE_RECURSE \"\$ENV{DESTDIR}\${_folder}/KALDRO5\")
        message(STATUS \"Installing: \$ENV{DESTDIR}\${_folder}/KALDRO5 -> \${_target}\")
        file(CREATE_LINK \"\${_target}\" \"\$ENV{DESTDIR}\${_folder}/KALDRO5\" SYMBOLIC)")
endfunction()

# The bundles as built, without the bank folder each carries in the build tree.
install(DIRECTORY "${KALDRO5_VST3_BUNDLE}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS
    REGEX "/Contents/Resources/KALDRO5$" EXCLUDE)
kaldro5_install_bank_link("lib/vst3/KALDRO5 Vessmor.vst3/Contents/Resources")

install(DIRECTORY "${KALDRO5_LV2_BUNDLE}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS
    REGEX "/Resources/KALDRO5$" EXCLUDE)
kaldro5_install_bank_link("lib/lv2/KALDRO5 Vessmor.lv2/Resources")

# The application beside its bank link, started through a launcher in bin that gives it its full path.
install(PROGRAMS "${KALDRO5_STANDALONE_APP}" DESTINATION "${KALDRO5_INSTALL_APP_DIR}")
kaldro5_install_bank_link("${KALDRO5_INSTALL_APP_DIR}/Resources")
get_filename_component(_kaldro5_app_name "${KALDRO5_STANDALONE_APP}" NAME)
set(KALDRO5_LAUNCHER_TARGET "../${KALDRO5_INSTALL_APP_DIR}/${_kaldro5_app_name}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/kaldro5-vessmor.in"
    "${PROJECT_BINARY_DIR}/packaging/kaldro5-vessmor" @ONLY)
install(PROGRAMS "${PROJECT_BINARY_DIR}/packaging/kaldro5-vessmor" DESTINATION bin)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/kaldro5-vessmor.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/source/assets/vessmor-logo.png" DESTINATION share/pixmaps
    RENAME kaldro5-vessmor.png)

install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/man/kaldro5-vessmor.1" DESTINATION share/man/man1)

install(DIRECTORY "${KALDRO5_BANK_DIR}/" DESTINATION "${KALDRO5_INSTALL_BANK_DIR}")
