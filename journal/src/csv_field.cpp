/*
 * Appends one record to the caller's buffer, keeping what it already holds; an empty field list
 * adds just CRLF, and a"b is written as "a""b".
 */
#include "csv_field.hpp"

namespace quilldesk::journal {

void append_csv_record(std::string& out, const std::vector<std::string>& fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) out += ',';
    first = false;
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      out += field;
      continue;
    }
    out += '"';
    for (char c : field) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
}

}  // namespace quilldesk::journal
