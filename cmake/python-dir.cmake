# teralune_python_dir(OUT PREFIX DIR PYTHON): the directory the Python
# package goes to under PREFIX: DIR (TERALUNE_PYTHON_DIR; relative to
# PREFIX) when it is set, else where PYTHON looks for packages under PREFIX
# (python-site-dir.py; empty when it names none). Used at configure time and
# by cmake --install, whose prefix may differ.
function(teralune_python_dir out prefix dir python)
  if(dir STREQUAL "")
    execute_process(COMMAND "${python}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/python-site-dir.py" "${prefix}"
      OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      set(dir "")
    endif()
  elseif(NOT IS_ABSOLUTE "${dir}")
    set(dir "${prefix}/${dir}")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()
