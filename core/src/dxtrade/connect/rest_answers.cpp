#include "dxtrade/connect/rest_answers.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/diagnostics.hpp"
#include "base/text_format.hpp"
#include "dxtrade/wire/wire_records.hpp"
#include "types/records_json.hpp"

namespace quilldesk::dxtrade {

// Suggestion ids become text before the record reader (which wants text)
// sees them.
Result<std::vector<SymbolSuggest>> suggestions_from(std::string_view body) {
  auto answer = parse_json(body);
  if (!answer) return fail(std::move(answer.error()));
  if (!answer->is_object()) {
    return fail(
        Error::json(fmt::format("invalid type: {}, expected an object", answer->type_name())));
  }
  const auto root = answer->find("root");
  if (root == answer->end() || root->is_null()) return std::vector<SymbolSuggest>{};
  if (!root->is_object()) {
    return fail(Error::json(
        fmt::format("invalid type: {}, expected an object in field `root`", root->type_name())));
  }
  const auto suggests = root->find("suggests");
  if (suggests == root->end() || suggests->is_null()) return std::vector<SymbolSuggest>{};
  if (!suggests->is_array()) {
    return fail(Error::json(fmt::format(
        "invalid type: {}, expected an array in field `root.suggests`", suggests->type_name())));
  }
  for (auto& item : *suggests) {
    if (!item.is_object()) continue;  // the list reader reports it
    const auto id = item.find("id");
    if (id != item.end() && !id->is_null() && !id->is_string()) *id = value_to_string(*id);
  }
  return record_list_from_json<SymbolSuggest>(std::move(*suggests));
}

std::optional<std::int64_t> parse_instrument_id(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;  // from_chars would take it
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void log_pre_check_answer(std::string_view body) {
  const auto answer = parse_json(body);
  if (answer && answer->is_object()) {
    const auto bp = answer->find("resultingBP");
    if (bp != answer->end() && bp->is_number()) {
      const auto effect = answer->find("estimatedBPEffect");
      const double effect_value =
          (effect != answer->end() && effect->is_number()) ? effect->get<double>() : 0.0;
      bool pdt = false;
      if (const auto metrics = answer->find("metrics");
          metrics != answer->end() && metrics->is_object()) {
        const auto flag = metrics->find("potentialDayTrader");
        pdt = flag != metrics->end() && flag->is_boolean() && flag->get<bool>();
      }
      diag_line(fmt::format("[order] pre-check: resultingBP={}, estimatedBPEffect={}, PDT={}",
                            format_fixed(bp->get<double>(), 2), format_fixed(effect_value, 4),
                            pdt));
      return;
    }
  }
  diag_line(fmt::format("[order] pre-check response: {}", truncate_code_points(body, 500)));
}

}  // namespace quilldesk::dxtrade
