// Small number formatting shared by the settings, date and report texts.
#pragma once

#include <cstdint>
#include <string>

namespace oxa::gui {

// `value` in decimal, left-padded with zeros to at least `width` digits ("-" first when
// negative).
std::string Digits(std::int64_t value, int width = 1);

} // namespace oxa::gui
