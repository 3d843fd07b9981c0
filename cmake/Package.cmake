# trov_pack_assets(<target> <dist dir> <prefix>)
# Packs a folder of web content, compressed, into a static library that defines
# `trov::shell::EmbeddedAssets <prefix>_assets()`.
function(trov_pack_assets target dist_dir prefix)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS "${dist_dir}/*")
  add_custom_command(
    OUTPUT "${out}/${prefix}.bin" "${out}/${prefix}.S" "${out}/${prefix}_index.cpp"
    COMMAND trov-pack assets "${dist_dir}" "${out}" "${prefix}"
    DEPENDS trov-pack ${dist_files}
    COMMENT "Packing the web content of ${dist_dir}"
    VERBATIM)
  set_source_files_properties("${out}/${prefix}.S" PROPERTIES OBJECT_DEPENDS "${out}/${prefix}.bin")
  add_library(${target} STATIC "${out}/${prefix}.S" "${out}/${prefix}_index.cpp")
  target_link_libraries(${target} PUBLIC trov_shell)
endfunction()

# trov_package_app(<target> <app dir>)
# Packages an application folder (trov.json, shell.json, optional build.json, icons/, dist/) into a
# static library that defines trov::embedded_package(). Link exactly one into a program.
function(trov_package_app target app_dir)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  string(MAKE_C_IDENTIFIER "${target}" prefix)
  trov_pack_assets(${target}_content "${app_dir}/dist" "${prefix}")
  file(GLOB app_documents CONFIGURE_DEPENDS "${app_dir}/*.json" "${app_dir}/*.js" "${app_dir}/icons/*.png")
  add_custom_command(
    OUTPUT "${out}/documents.cpp"
    COMMAND trov-pack documents "${app_dir}" "${out}/documents.cpp" "${prefix}"
    DEPENDS trov-pack ${app_documents}
    COMMENT "Packing the documents of ${app_dir}"
    VERBATIM)
  add_library(${target} STATIC "${out}/documents.cpp")
  target_link_libraries(${target} PUBLIC trov_app ${target}_content)
endfunction()

# trov_read_binary_name(<out var> <app dir>): the "mainBinaryName" of the application configuration.
function(trov_read_binary_name out_var app_dir)
  file(READ "${app_dir}/shell.json" config)
  string(JSON name ERROR_VARIABLE error GET "${config}" mainBinaryName)
  if(error)
    string(JSON name GET "${config}" productName)
  endif()
  set(${out_var} "${name}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${app_dir}/shell.json")
endfunction()
# trov_install_app(<target> <app dir>)
# Installs the program as a desktop program: the executable with its modules, the desktop entry
# "<identifier>.desktop" and the icons/<N>x<N>.png images of the application folder as the icon
# "<identifier>" of the hicolor theme. Desktops then list the program in their menus and match
# its windows (whose class is the identifier), its launcher badge and its notifications to it.
function(trov_install_app target app_dir)
  file(READ "${app_dir}/shell.json" config)
  string(JSON identifier GET "${config}" identifier)
  string(JSON name ERROR_VARIABLE no_name GET "${config}" productName)
  if(no_name)
    set(name "${identifier}")
  endif()
  get_target_property(binary ${target} OUTPUT_NAME)

  install(TARGETS ${target} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  # The program's modules, where it looks for them from its own place (src/base/module.h).
  get_property(modules GLOBAL PROPERTY TROV_MODULES)
  install(TARGETS ${modules} LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/${binary}")

  # The entry names the executable by its absolute path, which is known only when installing:
  # `cmake --install --prefix` may choose another prefix than the one configured.
  install(CODE "
    set(TROV_NAME [==[${name}]==])
    set(TROV_IDENTIFIER [==[${identifier}]==])
    set(TROV_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${binary}\")
    include([==[${PROJECT_SOURCE_DIR}/cmake/DesktopEntry.cmake]==])
    trov_write_desktop_entry([==[${CMAKE_CURRENT_BINARY_DIR}/${identifier}.desktop]==])
    file(INSTALL [==[${CMAKE_CURRENT_BINARY_DIR}/${identifier}.desktop]==] DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  ")

  file(GLOB icons CONFIGURE_DEPENDS "${app_dir}/icons/*.png")
  foreach(icon IN LISTS icons)
    get_filename_component(size "${icon}" NAME_WE)
    if(size MATCHES "^([0-9]+)x([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
      install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps" RENAME "${identifier}.png")
    endif()
  endforeach()
endfunction()

# The program's modules (src/base/module.h): shared objects that a program opens when a feature
# first needs them. The build puts every module into one folder; the install step puts them into
# <libdir>/<program name>/, where an installed program looks for them from its <bindir>.
set(TROV_MODULE_DIR "${CMAKE_BINARY_DIR}/modules")
file(RELATIVE_PATH TROV_LIBDIR_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")

# trov_add_module(<target> <name> <sources>...): the module <name>.so. Only its entry point,
# marked with default visibility, is exported.
function(trov_add_module target name)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${name}" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "${TROV_MODULE_DIR}" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  set_property(GLOBAL APPEND PROPERTY TROV_MODULES ${target})
endfunction()
