// A printed table in the "plain" layout of the tabulate library (the score board's result
// table, the console read-outs).
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace skyrook {

// A cell of a printed table: text, an integer or a real.
using TableCell = std::variant<std::string, long, double>;

// The table text in the "plain" layout of the tabulate library: a header line and one line per
// row, columns as wide as their longest cell or header plus two, joined by two spaces; text
// left-aligned, numbers right-aligned on their decimal points, reals in the general format with
// six significant digits. std::invalid_argument for a row without one cell per header.
std::string format_plain_table(const std::vector<std::string>& headers,
                               const std::vector<std::vector<TableCell>>& rows);

}  // namespace skyrook
