/*
 * Appends bell and notification sequences to a caller's string. Text passes through append_plain
 * on its way in, so a control byte in it cannot end the OSC string early or start another
 * sequence.
 */
#include "term/alert.hpp"

namespace term {

namespace {

// `text` with every control character a space; `also` (when not 0) too.
void append_plain(std::string& out, std::string_view text, char also) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F || (also != 0 && text[i] == also)) {
      out += ' ';
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += ' ';  // a C1 control, U+0080 to U+009F
      ++i;
    } else {
      out += text[i];
    }
  }
}

}  // namespace

void append_bell(std::string& out) { out += '\a'; }

void append_notification(std::string& out, NotifySequence sequence, std::string_view title,
                         std::string_view body) {
  switch (sequence) {
    case NotifySequence::Osc777:
      out += "\x1b]777;notify;";
      // The next semicolon separates title from body, so one inside the title becomes a space:
      // "a;b" goes out as "a b". The body comes last and keeps its own.
      append_plain(out, title, ';');
      out += ';';
      append_plain(out, body, 0);
      break;
    case NotifySequence::Osc9:
      out += "\x1b]9;";
      // This form carries a single text, so the title is dropped.
      append_plain(out, body, 0);
      break;
  }
  out += "\x1b\\";
}

NotifySequence notify_sequence_for(std::string_view term_program, bool windows_terminal) {
  if (term_program == "iTerm.app" || windows_terminal) return NotifySequence::Osc9;
  return NotifySequence::Osc777;
}

}  // namespace term
