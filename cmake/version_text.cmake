# Writes the source file that defines quilldesk::version_text(): the
# project's version, followed by the checked-out commit when the source tree is
# a git checkout ("0.9.137 (4d7e0b2a)"), else the version alone. Run at every
# build (core/CMakeLists.txt, for qd_base), so that a new commit shows without a new
# configure; the file is rewritten only when its text changes, so an unchanged
# commit recompiles and relinks nothing.
#
#   cmake -DSOURCE_DIR=... -DVERSION=... -DGIT=<git or empty> -DOUTPUT=... -P version_text.cmake
include(${CMAKE_CURRENT_LIST_DIR}/GitCheckout.cmake)

qd_git_in_checkout(commit "${SOURCE_DIR}" "${GIT}" rev-parse --short=8 HEAD)
if(commit)
  set(text "${VERSION} (${commit})")
else()
  set(text "${VERSION}")
endif()

file(WRITE ${OUTPUT}.new
"// Written at build time by cmake/version_text.cmake; not to be edited.
#include \"base/version.hpp\"

namespace quilldesk {

std::string_view version_text() { return \"${text}\"; }

}  // namespace quilldesk
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
