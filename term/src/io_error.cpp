/*
 * Pairs an operation's name with the current errno, which must still be untouched.
 */
#include "term/io_error.hpp"

#include <cerrno>
#include <utility>

namespace term {

IoError IoError::from_errno(std::string operation) {
  return IoError{std::move(operation), std::error_code(errno, std::system_category())};
}

}  // namespace term
