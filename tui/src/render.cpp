#include "render.hpp"

#include "term/paragraph.hpp"
#include "version.hpp"

namespace quilldesk::tui {

void render(term::Frame& frame, App& app) {
  // Interim screen: header and status only.
  term::Paragraph paragraph;
  paragraph.lines.push_back(term::Line(std::string(" ") + std::string(configured_broker_label(app.config)) + " "));
  paragraph.lines.push_back(term::Line(app.status));
  frame.render_widget(paragraph, frame.area());
}

}  // namespace quilldesk::tui
