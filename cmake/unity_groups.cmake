# kelto_unity_groups(<target> <source directory> "<file> <file> ..." ...)
#
# Compiles the named files of <target> (base names without .cpp) in unity
# groups, one group per quoted list; the target's other files compile alone.
# A group may only hold files that share no file-scope name with different
# meanings (anonymous-namespace helpers, names pulled in by `using namespace`),
# so that each group compiles to the same calls as its files do separately.
function(kelto_unity_groups target directory)
  set(index 0)
  foreach(group ${ARGN})
    string(REPLACE " " ";" members "${group}")
    foreach(member ${members})
      set_source_files_properties(${directory}/${member}.cpp DIRECTORY ${directory}
        PROPERTIES UNITY_GROUP ${target}_${index})
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
