# Writes the desktop entry of the program; run at install time with TROV_NAME, TROV_IDENTIFIER
# and TROV_EXECUTABLE set.

# A value of a desktop entry: backslash, line breaks and tabs escaped.
function(trov_desktop_value out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(trov_write_desktop_entry path)
  # The program's path as the one argument of Exec: quoted when it holds a reserved character,
  # with the characters that stay special inside quotes escaped.
  set(program "${TROV_EXECUTABLE}")
  if(program MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    foreach(special "\\" "\"" "`" "$")
      string(REPLACE "${special}" "\\${special}" program "${program}")
    endforeach()
    set(program "\"${program}\"")
  endif()
  # "%" introduces field codes.
  string(REPLACE "%" "%%" program "${program}")
  trov_desktop_value(exec "${program}")
  trov_desktop_value(name "${TROV_NAME}")
  file(WRITE "${path}" "[Desktop Entry]
Type=Application
Version=1.4
Name=${name}
Exec=${exec}
Icon=${TROV_IDENTIFIER}
StartupWMClass=${TROV_IDENTIFIER}
StartupNotify=true
Terminal=false
Categories=Utility;
")
endfunction()
