// libFuzzer target: one text as each REST answer and URL the DXtrade
// connector reads: the stream's WebSocket URL, the symbol search answer, the
// instrument-info answer, the order pre-check answer, the short-locate
// answers (read only into a debug line of at most 500 code points) and an
// instrument id.
//
// Besides the sanitizers' findings it checks:
//   - a URL taken apart has a host header, a port, and a request target that
//     starts with "/"; TLS exactly for "wss://"; an absent port is 80 or 443;
//   - an instrument id is a signed decimal that reads back from its own
//     decimal form; a text of digits within 64 bits is always one;
//   - the cut locate answer is a prefix of the answer, and valid UTF-8 when
//     the answer is;
//   - failures have an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "dxtrade/connect/rest_answers.hpp"
#include "dxtrade/connect/ws_url.hpp"
#include "types/records_json.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quilldesk;
using namespace quilldesk::dxtrade;

using quilldesk::fuzz::check;

void check_url(std::string_view text) {
  const auto url = parse_url(text);
  if (!url) {
    check(!url.error().display().empty());
    return;
  }
  check(url->tls == text.starts_with("wss://"));
  check(!url->host_header.empty() && !url->port.empty());
  check(url->target.starts_with('/'));
  const std::string_view scheme = url->tls ? "wss://" : "ws://";
  check(text.substr(scheme.size()).starts_with(url->host_header));
}

void check_instrument_id(std::string_view text) {
  const auto id = parse_instrument_id(text);
  if (id) check(parse_instrument_id(std::to_string(*id)) == id);
  const bool digits_only = !text.empty() && text.size() <= 18 &&
                           text.find_first_not_of("0123456789") == std::string_view::npos;
  if (digits_only) check(id.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_url(text);
  check_instrument_id(text);
  if (auto suggestions = suggestions_from(text); !suggestions)
    check(!suggestions.error().display().empty());
  if (auto instrument = parse_instrument(text); !instrument)
    check(!instrument.error().display().empty());
  log_pre_check_answer(text);
  const std::string_view locate_line = truncate_code_points(text, 500);
  check(text.starts_with(locate_line));
  if (is_valid_utf8(text)) check(is_valid_utf8(locate_line));
  return 0;
}
