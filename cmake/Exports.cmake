# pts_export_only(<target> <pattern>...): the shared library exports exactly the symbols matching the
# patterns (version-script globs: plain C names, or mangled-name globs such as _ZN9TLVFORMAT*).
# Hidden visibility already hides our own code; this also keeps template instances of the standard
# library out of the dynamic symbol table.
function(pts_export_only target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  list(JOIN ARGN ";\n    " globals)
  file(WRITE ${script} "{\n  global:\n    ${globals};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
