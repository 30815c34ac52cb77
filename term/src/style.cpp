/*
 * Turns a color value into its enumerator's spelling. The views point at string literals, so they
 * stay valid for the whole run.
 */
#include "term/style.hpp"

namespace term {

std::string_view color_name(Color color) {
  switch (color) {
    case Color::Reset:
      return "Reset";
    case Color::Black:
      return "Black";
    case Color::Red:
      return "Red";
    case Color::Green:
      return "Green";
    case Color::Yellow:
      return "Yellow";
    case Color::Blue:
      return "Blue";
    case Color::Magenta:
      return "Magenta";
    case Color::Cyan:
      return "Cyan";
    case Color::Gray:
      return "Gray";
    case Color::DarkGray:
      return "DarkGray";
    case Color::LightRed:
      return "LightRed";
    case Color::LightGreen:
      return "LightGreen";
    case Color::LightYellow:
      return "LightYellow";
    case Color::LightBlue:
      return "LightBlue";
    case Color::LightMagenta:
      return "LightMagenta";
    case Color::LightCyan:
      return "LightCyan";
    case Color::White:
      return "White";
  }
  // Reached only by a value outside the listed enumerators, such as one made by a cast. Without a
  // default label, compilers can warn about an enumerator that has no case.
  return "?";
}

}  // namespace term
