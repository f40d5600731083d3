#pragma once

#include <string>
#include <vector>

/// An air-conditioner unit's built-in page, as the units serve it: twelve lines ended by CR LF,
/// the status in a table cell on the sixth line and the temperature in bold on the eleventh.
namespace UnitPageText {

/// The page's lines (without line ends) with these texts as the sixth and the eleventh.
std::vector<std::string> lines(const std::string& statusLine, const std::string& temperatureLine);

/// The whole page: "<td>" + status + "</td>" on line 6 and "  <b>" + temperature + "</b> " on
/// line 11, every line ended by CR LF.
std::string text(const std::string& status, const std::string& temperature);

} // namespace UnitPageText
