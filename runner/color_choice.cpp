/*
 * The switch settles the two fixed modes, so terminal, capture and NO_COLOR count only for
 * auto_color.
 */
#include "runner/color_choice.h"

namespace runner {

bool wants_color(ColorConfig mode, bool nocapture, bool stdout_is_terminal,
                 const std::optional<std::string>& no_color) {
    switch (mode) {
        case ColorConfig::never:
            return false;
        case ColorConfig::always:
            return true;
        case ColorConfig::auto_color:
            break;
    }
    // Only the text's emptiness matters: "0" refuses colour just as "1" does.
    const bool refused = no_color && !no_color->empty();
    return !nocapture && stdout_is_terminal && !refused;
}

}  // namespace runner
