// CSV records as RFC 4180 writes them: fields separated by commas, a field
// quoted (with its quotes doubled) when it holds a comma, a quote, CR or LF,
// and every record ended by CRLF.
//
// Pure function; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace quilldesk::journal {

void append_csv_record(std::string& out, const std::vector<std::string>& fields);

}  // namespace quilldesk::journal
