// Alerts: the terminal bell and a desktop notification, as the bytes a
// terminal takes them in. Terminals that do not know a notification
// sequence ignore it.
//
// A notification's texts may come from outside (a broker's symbol), so
// every control character in them (C0, DEL and the C1 range, U+0080 to
// U+009F) becomes a space, and so does ";" in an OSC 777 title: nothing in
// the text can end the sequence early or start another.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace term {

enum class NotifySequence {
  Osc777,  // ESC ] 777 ; notify ; title ; body ST (VTE, foot, urxvt, WezTerm, ...)
  Osc9,    // ESC ] 9 ; body ST (iTerm2, Windows Terminal, ...); no title
};

// BEL.
void append_bell(std::string& out);

// The notification, ended by ST (ESC \), so that it is never read as a bell.
void append_notification(std::string& out, NotifySequence sequence, std::string_view title,
                         std::string_view body);

// Which sequence the terminal in the environment takes: OSC 9 for the
// terminals known to take only that one (TERM_PROGRAM "iTerm.app", or
// WT_SESSION set for Windows Terminal), OSC 777 otherwise. The caller reads
// the environment.
NotifySequence notify_sequence_for(std::string_view term_program, bool windows_terminal);

}  // namespace term
