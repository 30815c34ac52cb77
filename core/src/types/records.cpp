/*
 * Maps a short-locate status to its English word, as a view of static text or an owned string.
 */
#include "types/records.hpp"

namespace quilldesk {

std::string_view display_name(ShortLocateStatus status) {
  switch (status) {
    case ShortLocateStatus::Pending:
      return "Pending";
    case ShortLocateStatus::Quoted:
      return "Quoted";
    case ShortLocateStatus::Accepted:
      return "Accepted";
    case ShortLocateStatus::Declined:
      return "Declined";
    case ShortLocateStatus::Expired:
      return "Expired";
    case ShortLocateStatus::Failed:
      return "Failed";
  }
  // Reached only by a value that matches no enumerator.
  return "Pending";
}

std::string debug_form(ShortLocateStatus status) { return std::string(display_name(status)); }

}  // namespace quilldesk
