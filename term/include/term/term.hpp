// The whole terminal widget layer in one include: geometry, styles, the cell
// buffer, text, layout, widgets, the frame and terminal, the backends and key
// input. Each header states its own contract.
#pragma once

#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/clear.hpp"
#include "term/frame.hpp"
#include "term/geometry.hpp"
#include "term/input_poll.hpp"
#include "term/key_decoder.hpp"
#include "term/key_event.hpp"
#include "term/key_reader.hpp"
#include "term/layout.hpp"
#include "term/paragraph.hpp"
#include "term/style.hpp"
#include "term/table.hpp"
#include "term/terminal.hpp"
#include "term/text.hpp"
#include "term/tty_backend.hpp"
