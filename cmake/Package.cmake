# trov_package_app(<target> <app dir>)
# Packages an application folder (trov.json, shell.json, optional build.json, icons/, dist/) into a
# static library that defines trov::embedded_package(). Link exactly one into a program.
function(trov_package_app target app_dir)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  string(MAKE_C_IDENTIFIER "${target}" prefix)
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS "${app_dir}/dist/*")
  file(GLOB app_documents CONFIGURE_DEPENDS "${app_dir}/*.json" "${app_dir}/*.js" "${app_dir}/icons/*.png")
  add_custom_command(
    OUTPUT "${out}/${prefix}.bin" "${out}/${prefix}.S" "${out}/${prefix}_index.cpp"
    COMMAND trov-pack assets "${app_dir}/dist" "${out}" "${prefix}"
    DEPENDS trov-pack ${dist_files}
    COMMENT "Packing the web content of ${app_dir}"
    VERBATIM)
  add_custom_command(
    OUTPUT "${out}/documents.cpp"
    COMMAND trov-pack documents "${app_dir}" "${out}/documents.cpp" "${prefix}"
    DEPENDS trov-pack ${app_documents}
    COMMENT "Packing the documents of ${app_dir}"
    VERBATIM)
  set_source_files_properties("${out}/${prefix}.S" PROPERTIES OBJECT_DEPENDS "${out}/${prefix}.bin")
  add_library(${target} STATIC "${out}/${prefix}.S" "${out}/${prefix}_index.cpp" "${out}/documents.cpp")
  target_link_libraries(${target} PUBLIC trov_app)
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
