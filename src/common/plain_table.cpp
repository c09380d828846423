/*
 * Turns rows of mixed cells into one aligned text, working by column before it writes any line.
 * Row lengths are checked first, since later loops index each row by column. One pass over the
 * columns then settles whether each is numeric and converts its cells to text in cols, indexed
 * column first; a second pads numeric texts on the right and fixes the widths. Only then are the
 * header and rows joined, so no line depends on a width still to change.
 */
#include "common/plain_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace skyrook {

namespace {

std::string format_g(double v) {
    if (std::isnan(v)) return "nan";  // Python writes a NaN without its sign
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool is_int_text(const std::string& s) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // A lone sign has no digits and is not an integer.
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Digits after the decimal point (or the exponent mark) of a number text; -1 for an integer.
int after_point(const std::string& s) {
    if (is_int_text(s)) return -1;
    auto pos = s.rfind('.');
    // Without a point the exponent mark takes its place: "1e-05" counts 3 characters, while
    // "1.5e+07" counts 5 from its point. "nan" has neither and gives -1.
    if (pos == std::string::npos) pos = s.find_last_of("eE");
    if (pos == std::string::npos) return -1;
    return int(s.size() - pos - 1);
}

}  // namespace

std::string format_plain_table(const std::vector<std::string>& headers,
                               const std::vector<std::vector<TableCell>>& rows) {
    const size_t ncol = headers.size();
    for (const auto& r : rows)
        if (r.size() != ncol)
            throw std::invalid_argument("a table row has " + std::to_string(r.size()) +
                                        " cells for " + std::to_string(ncol) + " headers");
    std::vector<std::vector<std::string>> cols(ncol);
    // A column without rows stays numeric, so its header is right-aligned.
    std::vector<bool> numeric(ncol, true);
    for (size_t c = 0; c < ncol; ++c) {
        bool any_real = false;
        for (const auto& r : rows) {
            if (std::holds_alternative<std::string>(r[c])) numeric[c] = false;
            if (std::holds_alternative<double>(r[c])) any_real = true;
        }
        for (const auto& r : rows) {
            const TableCell& cell = r[c];
            // One text cell makes the whole column text, and each number in it keeps the format of
            // its own type.
            if (!numeric[c]) {
                if (auto* s = std::get_if<std::string>(&cell)) cols[c].push_back(*s);
                else if (auto* i = std::get_if<long>(&cell)) cols[c].push_back(std::to_string(*i));
                else cols[c].push_back(format_g(std::get<double>(cell)));
            } else if (any_real) {
                // A single real sends the column's integers through format_g too, so 1234567
                // beside 0.5 shows as 1.23457e+06.
                const double v = std::holds_alternative<long>(cell) ? double(std::get<long>(cell))
                                                                    : std::get<double>(cell);
                cols[c].push_back(format_g(v));
            } else {
                cols[c].push_back(std::to_string(std::get<long>(cell)));
            }
        }
    }
    std::vector<size_t> width(ncol);
    for (size_t c = 0; c < ncol; ++c) {
        auto& col = cols[c];
        if (numeric[c] && !col.empty()) {
            int maxdec = -1;
            for (const auto& s : col) maxdec = std::max(maxdec, after_point(s));
            // The -1 of an integer also reserves room for the point: beside "3.25" (2), "12" gets
            // 2 - (-1) = 3 blanks, and right alignment then puts the units digits in line.
            for (auto& s : col) s += std::string(size_t(maxdec - after_point(s)), ' ');
        }
        size_t w = headers[c].size() + 2;
        for (const auto& s : col) w = std::max(w, s.size());
        width[c] = w;
    }
    auto pad = [](const std::string& s, size_t w, bool left_align) {
        const std::string fill(w > s.size() ? w - s.size() : 0, ' ');
        return left_align ? s + fill : fill + s;
    };
    // Every line ends at its last visible character (the library strips trailing blanks).
    auto end_line = [](std::string& out) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
    };
    std::string out;
    for (size_t c = 0; c < ncol; ++c) {
        if (c) out += "  ";
        out += pad(headers[c], width[c], !numeric[c]);
    }
    end_line(out);
    for (size_t r = 0; r < rows.size(); ++r) {
        out += '\n';
        for (size_t c = 0; c < ncol; ++c) {
            if (c) out += "  ";
            out += pad(cols[c][r], width[c], !numeric[c]);
        }
        // Trimming stops at the newline added above, so a row of blank cells leaves an empty line
        // and earlier rows stay whole.
        end_line(out);
    }
    return out;
}

}  // namespace skyrook
