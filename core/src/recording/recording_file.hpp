// A session recording: what the broker said and what the terminal did with
// it, one JSON object per line, so that a session can be seen again with no
// broker (quilldesk-tui --replay).
//
// The first line is the header:
//   {"type":"header","format":1,"broker":"dxtrade","program":"quilldesk-tui 0.9.137 (…)",
//    "config":"<the configuration as its TOML file, which holds no login>"}
// Every later line is one Record, with "t" (epoch ms: the event loop's time
// when it happened, the reading thread's clock for "wire") and "type":
//   wire          a message from the broker as received: "source" is "ws"
//                 (a DXtrade WebSocket payload after framing), "rest" (a
//                 DXtrade REST answer read into state) or "tws" (a TWS
//                 frame's payload); "data" its text. For the reader of the
//                 file, not replayed.
//   connected     a session installed: "broker_name" and the connect's
//                 "state" (event_json.hpp)
//   connect_failed  a connect attempt's end without a session: "status"
//   event         a BrokerEvent applied to the state (event_json.hpp fields)
//   stream_ended  the stream's channel closed without a word from the broker
//   key           a key the trader pressed: "key" {code, value, modifiers}
//                 (absent where the key is not written: in the login prompt
//                 and the configuration editor, which hold the login), and
//                 what the screen showed after it: "mode", "status",
//                 "connecting"
//   config        the configuration after the editor saved it: "config"
//   disconnected  the session ended (do_disconnect)
//   end           the program stopped recording (quit)
// Nothing secret is written by design: no record type carries a credential,
// cookie, CSRF token or session header (the wire texts are the payloads the
// broker sends, never the HTTP exchange around them).
//
// Reading (read_recording): a file whose first line is not a header, a
// header of another format, or a line that is not a record gives one error
// naming the file and the line. A last line cut short (no line break at the
// end and not a whole record, as when the writer was killed mid-line) is
// skipped and its number given.
//
// Pure values and functions; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "events/broker_event.hpp"
#include "state/app_state.hpp"

namespace quilldesk::recording {

inline constexpr int kFormatVersion = 1;

struct Header {
  int format = kFormatVersion;
  std::string broker;   // "dxtrade" or "ibkr"
  std::string program;  // "quilldesk-tui 0.9.137 (4d7e0b2a)"
  std::string config;   // the configuration file's text
};

// A key as the terminal layer decodes it, in plain numbers so that this
// module needs no terminal code: the key's kind, its code point or number,
// and the modifier bits.
struct KeyPress {
  int code = 0;
  std::uint32_t value = 0;
  int modifiers = 0;

  bool operator==(const KeyPress&) const = default;
};

namespace entry {
struct Wire {
  std::string source;  // "ws", "rest" or "tws"
  std::string data;
};
struct Connected {
  std::string broker_name;
  AppState state;
};
struct ConnectFailed {
  std::string status;
};
struct Event {
  BrokerEvent event;
};
struct StreamEnded {};
struct Key {
  std::optional<KeyPress> key;  // absent: not written
  std::string mode;
  std::string status;
  bool connecting = false;
};
struct ConfigChanged {
  std::string config;
};
struct Disconnected {};
struct End {};
}  // namespace entry

using Entry = std::variant<entry::Wire, entry::Connected, entry::ConnectFailed, entry::Event,
                           entry::StreamEnded, entry::Key, entry::ConfigChanged,
                           entry::Disconnected, entry::End>;

struct Record {
  std::int64_t t = 0;  // epoch ms
  Entry entry;
};

// One line, without its line break. Text that is not valid UTF-8 is written
// with U+FFFD in place of the bad bytes.
[[nodiscard]] std::string header_line(const Header& header);
[[nodiscard]] std::string record_line(const Record& record);

// One line back; the texts of the faults are those of read_recording
// without the file and line.
[[nodiscard]] Result<Header> parse_header(std::string_view line);
[[nodiscard]] Result<Record> parse_record(std::string_view line);

struct Recording {
  Header header;
  std::vector<Record> records;
  // The number (from 1) of a last line that was cut short and skipped.
  std::optional<std::size_t> skipped_line;
};

// Errors, as texts to show as they are:
//   "Cannot read recording {path}: {system error}"
//   "{path} is not a recording: line 1 is not its header"
//   "{path} is a recording of format {n}; this program reads format 1"
//   "{path}, line {n}: {fault}"
[[nodiscard]] std::expected<Recording, std::string> read_recording(
    const std::filesystem::path& path);
[[nodiscard]] std::expected<Recording, std::string> parse_recording(std::string_view text,
                                                                    std::string_view name);

// An error's text without the "JSON error: " its display begins with, for a
// fault that is named inside a longer one.
[[nodiscard]] std::string fault_text(const Error& error);

}  // namespace quilldesk::recording
