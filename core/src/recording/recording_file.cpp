/*
 * Turns a recording into lines of JSON and back. `record_line` writes `t` and `type`, then lets
 * the `write` overload for the entry's alternative add the rest. In the other direction
 * `parse_recording` splits the text at line breaks, takes the first line as the header and hands
 * each later non-empty one to `parse_record`. That tries the quick path for order lists and
 * otherwise parses a tree and looks up a reader by type name. `kEntryKinds` ties both directions
 * together, and faults travel back as values until `parse_recording` adds the name and line
 * number.
 */
#include "recording/recording_file.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "recording/event_json.hpp"
#include "types/records_json.hpp"

namespace quilldesk::recording {

namespace {

using Out = nlohmann::ordered_json;

// Indent -1 keeps the value on one line, and JSON escapes line breaks inside strings, so the split
// at '\n' in `parse_recording` cannot cut a record in two. The default error handler would throw
// on invalid UTF-8 instead of replacing it.
std::string dump(const Out& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- writing, one function per entry ----

void write(const entry::Wire& e, Out& out) {
  out["source"] = e.source;
  out["data"] = e.data;
}
void write(const entry::Connected& e, Out& out) {
  out["broker_name"] = e.broker_name;
  out["state"] = state_to_json(e.state);
}
void write(const entry::ConnectFailed& e, Out& out) { out["status"] = e.status; }
void write(const entry::Event& e, Out& out) {
  // The event's fields go to the top level of the record, beside `t` and `type`, not into a nested
  // object. `read_event` therefore gets the whole record object back.
  Out fields = event_to_json(e.event);
  for (auto& [key, value] : fields.items()) out[key] = std::move(value);
}
// The empty overloads are needed: `std::visit` in `record_line` must find a `write` for every
// alternative, and for these the type name says it all.
void write(const entry::StreamEnded&, Out&) {}
void write(const entry::Key& e, Out& out) {
  // An absent key is left out, not written as null, because `read_key` takes a null `key` as a
  // fault.
  if (e.key) {
    out["key"] = Out{{"code", e.key->code}, {"value", e.key->value}, {"modifiers", e.key->modifiers}};
  }
  out["mode"] = e.mode;
  out["status"] = e.status;
  out["connecting"] = e.connecting;
}
void write(const entry::ConfigChanged& e, Out& out) { out["config"] = e.config; }
void write(const entry::Disconnected&, Out&) {}
void write(const entry::End&, Out&) {}

// ---- reading ----

Result<std::string> take_text(Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return std::unexpected(Error::json(fmt::format("field `{}`: expected a string", key)));
  // Moves the string out of the tree to spare a copy of long texts, so a field can be taken only
  // once.
  return std::move(it->get_ref<std::string&>());
}

Result<bool> take_flag(Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean())
    return std::unexpected(Error::json(fmt::format("field `{}`: expected a boolean", key)));
  return it->get<bool>();
}

Result<Entry> read_wire(Json& o) {
  auto source = take_text(o, "source");
  auto data = take_text(o, "data");
  if (!source) return std::unexpected(source.error());
  if (!data) return std::unexpected(data.error());
  return entry::Wire{std::move(*source), std::move(*data)};
}
Result<Entry> read_connected(Json& o) {
  auto name = take_text(o, "broker_name");
  if (!name) return std::unexpected(name.error());
  auto state = o.find("state");
  if (state == o.end()) return std::unexpected(Error::json("field `state`: missing field"));
  auto read = state_from_json(std::move(*state));
  if (!read) return std::unexpected(read.error());
  return entry::Connected{std::move(*name), std::move(*read)};
}
Result<Entry> read_connect_failed(Json& o) {
  auto status = take_text(o, "status");
  if (!status) return std::unexpected(status.error());
  return entry::ConnectFailed{std::move(*status)};
}
Result<Entry> read_event(Json& o) {
  auto event = event_from_json(std::move(o));
  if (!event) return std::unexpected(event.error());
  return entry::Event{std::move(*event)};
}
Result<Entry> read_key(Json& o) {
  entry::Key key;
  // Leaving `key` out is the only way to an absent KeyPress. A `key` that is there but is no
  // object, or lacks one of the three integers, fails the whole record.
  if (auto it = o.find("key"); it != o.end()) {
    const Json& k = *it;
    auto number = [&k](const char* name) -> const Json* {
      auto f = k.find(name);
      return f != k.end() && f->is_number_integer() ? &*f : nullptr;
    };
    const Json* code = k.is_object() ? number("code") : nullptr;
    const Json* value = k.is_object() ? number("value") : nullptr;
    const Json* modifiers = k.is_object() ? number("modifiers") : nullptr;
    if (!code || !value || !modifiers)
      return std::unexpected(Error::json("field `key`: expected {code, value, modifiers}"));
    key.key = KeyPress{code->get<int>(), value->get<std::uint32_t>(), modifiers->get<int>()};
  }
  auto mode = take_text(o, "mode");
  auto status = take_text(o, "status");
  auto connecting = take_flag(o, "connecting");
  if (!mode) return std::unexpected(mode.error());
  if (!status) return std::unexpected(status.error());
  if (!connecting) return std::unexpected(connecting.error());
  key.mode = std::move(*mode);
  key.status = std::move(*status);
  key.connecting = *connecting;
  return key;
}
Result<Entry> read_config(Json& o) {
  auto config = take_text(o, "config");
  if (!config) return std::unexpected(config.error());
  return entry::ConfigChanged{std::move(*config)};
}
// The unused parameter gives these readers the signature that `EntryKind::read` expects.
Result<Entry> read_stream_ended(Json&) { return entry::StreamEnded{}; }
Result<Entry> read_disconnected(Json&) { return entry::Disconnected{}; }
Result<Entry> read_end(Json&) { return entry::End{}; }

// {type, reader}, in the order of Entry's alternatives.
struct EntryKind {
  std::string_view type;
  Result<Entry> (*read)(Json& object);
};
// The order matters for writing: `record_line` indexes this table with the variant's index, so
// `entry::Key`, the sixth alternative, has index 5 and finds "key". Two swapped rows would still
// compile but write lines under the wrong type. Reading searches by name and does not depend on
// the order.
constexpr std::array<EntryKind, std::variant_size_v<Entry>> kEntryKinds = {{
    {"wire", read_wire},
    {"connected", read_connected},
    {"connect_failed", read_connect_failed},
    {"event", read_event},
    {"stream_ended", read_stream_ended},
    {"key", read_key},
    {"config", read_config},
    {"disconnected", read_disconnected},
    {"end", read_end},
}};

Result<Json> parse_object(std::string_view line) {
  auto tree = parse_json(line);
  if (!tree) return std::unexpected(tree.error());
  if (!tree->is_object()) return std::unexpected(Error::json("not a JSON object"));
  return tree;
}

// An order list is most of a busy recording, and its line is written with
// the list last: read the list straight from its text, item by item
// (parse_record_list), instead of as one tree. nullopt for any line that is
// not such a line as written, which the tree reader then reads (and names
// the fault of).
std::optional<Record> parse_orders_line(std::string_view line) {
  // This text cannot match inside a JSON string of a valid line, where a quote would be escaped. A
  // match in some nested place leaves a head that does not parse, and the tree reader takes over.
  constexpr std::string_view kList = ",\"orders\":[";
  if (!line.ends_with("]}")) return std::nullopt;
  const std::size_t at = line.find(kList);
  if (at == std::string_view::npos) return std::nullopt;
  // Closing the text before the list with a brace gives a small object of its own:
  // `{"t":5,"type":"event","event":"Orders","account_id":"A"` plus `}`.
  auto head = parse_object(std::string(line.substr(0, at)) + "}");
  if (!head) return std::nullopt;
  const Json& o = *head;
  auto t = o.find("t");
  auto type = o.find("type");
  auto event = o.find("event");
  auto account = o.find("account_id");
  // Exactly these four fields may stand before the list. With one more the line has another shape,
  // and going on would silently lose that field.
  if (o.size() != 4 || t == o.end() || !t->is_number_integer() || type == o.end() ||
      *type != "event" || event == o.end() || *event != "Orders" || account == o.end() ||
      !account->is_string())
    return std::nullopt;
  // `kList` is 11 characters long, so `at` + 10 is the opening bracket, and the length leaves out
  // the closing brace. With `at` 20 and a line of 33 characters that ends in `,"orders":[]}`, the
  // list starts at 30 and is 33 - 1 - 30 = 2 characters long: `[]`.
  const std::size_t list_at = at + kList.size() - 1;
  auto orders = parse_record_list<Order>(line.substr(list_at, line.size() - 1 - list_at));
  if (!orders) return std::nullopt;
  return Record{t->get<std::int64_t>(),
                entry::Event{event::Orders{account->get<std::string>(),
                                           OrderList(std::move(*orders))}}};
}

}  // namespace

std::string fault_text(const Error& error) {
  std::string text = error.display();
  constexpr std::string_view kPrefix = "JSON error: ";
  // A display that starts in another way is passed on unchanged.
  if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
  return text;
}

std::string header_line(const Header& header) {
  Out out = Out::object();
  out["type"] = "header";
  out["format"] = header.format;
  out["broker"] = header.broker;
  out["program"] = header.program;
  out["config"] = header.config;
  return dump(out);
}

std::string record_line(const Record& record) {
  Out out = Out::object();
  out["t"] = record.t;
  out["type"] = kEntryKinds[record.entry.index()].type;
  // The entry's fields come after `t` and `type`, and the ordered JSON type keeps that order.
  // `parse_orders_line` relies on it, since it wants the order list at the end of the line.
  std::visit([&out](const auto& e) { write(e, out); }, record.entry);
  return dump(out);
}

Result<Header> parse_header(std::string_view line) {
  auto tree = parse_object(line);
  if (!tree) return std::unexpected(tree.error());
  Json& o = *tree;
  auto type = o.find("type");
  if (type == o.end() || *type != "header") return std::unexpected(Error::json("not a header"));
  Header header;
  auto format = o.find("format");
  if (format == o.end() || !format->is_number_integer())
    return std::unexpected(Error::json("field `format`: expected an integer"));
  header.format = format->get<int>();
  // Only `format` is filled in here, and the other fields are not even looked for, as another
  // format may lack them. Callers must compare `format` before they use the rest.
  if (header.format != kFormatVersion) return header;  // the caller names the version
  auto broker = take_text(o, "broker");
  auto program = take_text(o, "program");
  auto config = take_text(o, "config");
  if (!broker) return std::unexpected(broker.error());
  if (!program) return std::unexpected(program.error());
  if (!config) return std::unexpected(config.error());
  header.broker = std::move(*broker);
  header.program = std::move(*program);
  header.config = std::move(*config);
  return header;
}

Result<Record> parse_record(std::string_view line) {
  if (auto orders = parse_orders_line(line)) return std::move(*orders);
  auto tree = parse_object(line);
  if (!tree) return std::unexpected(tree.error());
  Json& o = *tree;
  Record record;
  auto t = o.find("t");
  if (t == o.end() || !t->is_number_integer())
    return std::unexpected(Error::json("field `t`: expected an integer"));
  // Taken before the reader runs, because `read_event` moves the whole object away.
  record.t = t->get<std::int64_t>();
  auto type = o.find("type");
  if (type == o.end() || !type->is_string())
    return std::unexpected(Error::json("field `type`: expected a string"));
  const std::string name = type->get<std::string>();
  for (const EntryKind& kind : kEntryKinds) {
    if (kind.type != name) continue;
    // The reader may empty the tree, so `o` is not used after this call, whether it succeeds or
    // not.
    auto read = kind.read(o);
    if (!read) return std::unexpected(read.error());
    record.entry = std::move(*read);
    return record;
  }
  return std::unexpected(Error::json(fmt::format("unknown record type `{}`", name)));
}

std::expected<Recording, std::string> parse_recording(std::string_view text, std::string_view name) {
  Recording recording;
  std::size_t number = 0;
  bool header_read = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const bool cut_short = end == std::string_view::npos;
    const std::string_view line = text.substr(0, end);
    // Without a line break `end` is npos, and `end + 1` would wrap to 0: nothing would be removed
    // and the loop would not end. A text that ends in a line break leaves nothing over, so no
    // empty last line is seen.
    text.remove_prefix(cut_short ? text.size() : end + 1);
    // Blank lines are counted too, so the number in an error is the line's true place in the file.
    ++number;
    if (!header_read) {
      auto header = parse_header(line);
      if (!header)
        return std::unexpected((fmt::format("{} is not a recording: line 1 is not its header", name)));
      if (header->format != kFormatVersion)
        return std::unexpected((
            fmt::format("{} is a recording of format {}; this program reads format {}", name,
                        header->format, kFormatVersion)));
      recording.header = std::move(*header);
      header_read = true;
      continue;
    }
    if (line.empty() && !cut_short) continue;
    auto record = parse_record(line);
    if (!record) {
      if (cut_short) {
        recording.skipped_line = number;
        break;
      }
      return std::unexpected((fmt::format("{}, line {}: {}", name, number, fault_text(record.error()))));
    }
    recording.records.push_back(std::move(*record));
  }
  // Reached without a header only when the text is empty, as a first line that fails has already
  // returned.
  if (!header_read)
    return std::unexpected((fmt::format("{} is not a recording: line 1 is not its header", name)));
  return recording;
}

std::expected<Recording, std::string> read_recording(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected((
        fmt::format("Cannot read recording {}: {}", path.string(), std::strerror(errno))));
  }
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::unexpected((
        fmt::format("Cannot read recording {}: {}", path.string(), std::strerror(errno))));
  }
  return parse_recording(text, path.string());
}

}  // namespace quilldesk::recording
