# qd_git_in_checkout(OUT SOURCE_DIR GIT ARGS...): runs `GIT ARGS...` in
# SOURCE_DIR and sets OUT to its output (trailing white space stripped), but
# only when SOURCE_DIR is the top of a git checkout of its own. OUT is empty
# when GIT is empty, when git fails, and when SOURCE_DIR is a plain tree, also
# one unpacked inside another repository's work tree: the version must never
# name a commit of some other repository.
#
# Included by the configure step (cmake/Packaging.cmake) and by the build-time
# script cmake/version_text.cmake, so it keeps to commands of script mode.
function(qd_git_in_checkout out source_dir git)
  set(${out} "" PARENT_SCOPE)
  if(NOT git)
    return()
  endif()
  execute_process(COMMAND ${git} -C ${source_dir} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT status EQUAL 0 OR top STREQUAL "")
    return()
  endif()
  file(REAL_PATH "${source_dir}" source_real)
  file(REAL_PATH "${top}" top_real)
  if(NOT top_real STREQUAL source_real)
    return()
  endif()
  execute_process(COMMAND ${git} -C ${source_dir} ${ARGN}
                  OUTPUT_VARIABLE result RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0)
    set(${out} "${result}" PARENT_SCOPE)
  endif()
endfunction()
