#include "support/UnitPageText.h"

namespace UnitPageText {

std::vector<std::string> lines(const std::string& statusLine, const std::string& temperatureLine)
{
    return {"<html>",
            "<head><title>Liebert</title></head>",
            "<body>",
            "<table>",
            "<tr><Label>Unit Status</Label>",
            statusLine,
            "</tr>",
            "<tr><td>Room</td>",
            "<td>Temperature</td>",
            "<td>",
            temperatureLine,
            "</td></tr></table></body></html>"};
}

std::string text(const std::string& status, const std::string& temperature)
{
    std::string page;
    // Every line, the last one included, gets CR LF appended, so the page ends with a line break.
    for (const std::string& line :
         lines("<td>" + status + "</td>", "  <b>" + temperature + "</b> "))
        page += line + "\r\n";
    return page;
}

} // namespace UnitPageText
