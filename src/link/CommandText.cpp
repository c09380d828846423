#include "link/CommandText.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace skyrook::link {

namespace {

constexpr const char* kInvalidStart = "invalid start byte";
constexpr const char* kInvalidContinuation = "invalid continuation byte";
constexpr const char* kUnexpectedEnd = "unexpected end of data";

bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

bool set_fault(Utf8Fault* f, std::size_t start, std::size_t end, const char* reason) {
    if (f) *f = Utf8Fault{start, end, reason, reason == kUnexpectedEnd};
    return false;
}

// The white space that both fast paths strip (the ASCII members of Python's str.isspace() other
// than the information separators 0x1c-0x1f, which go to the interpreter).
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool utf8_valid(std::string_view bytes, Utf8Fault* fault) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;   // no overlong forms
            if (c == 0xED) hi = 0x9F;   // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;   // no overlong forms
            if (c == 0xF4) hi = 0x8F;   // nothing past U+10FFFF
        } else {
            return set_fault(fault, i, i + 1, kInvalidStart);
        }
        // Python reports the longest valid prefix of the sequence: a cut-off one at the end of
        // the data is "unexpected end", a wrong byte inside it "invalid continuation".
        std::size_t k = 1;
        for (; k < len; ++k) {
            if (i + k >= n) return set_fault(fault, i, n, kUnexpectedEnd);
            const unsigned char b = s[i + k];
            const bool ok = (k == 1) ? (b >= lo && b <= hi) : is_cont(b);
            if (!ok) return set_fault(fault, i, i + k, kInvalidContinuation);
        }
        i += len;
    }
    return true;
}

std::string utf8_fault_message(std::string_view bytes, const Utf8Fault& f) {
    char buf[160];
    if (f.end - f.start <= 1) {
        const unsigned b = f.start < bytes.size() ? static_cast<unsigned char>(bytes[f.start]) : 0u;
        std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode byte 0x%02x in position %zu: %s",
                      b, f.start, f.reason ? f.reason : "");
    } else {
        std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode bytes in position %zu-%zu: %s",
                      f.start, f.end - 1, f.reason ? f.reason : "");
    }
    return buf;
}

std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t b = 0;
    for (;;) {
        const std::size_t c = text.find(',', b);
        if (c == std::string_view::npos) {
            out.push_back(text.substr(b));
            return out;
        }
        out.push_back(text.substr(b, c - b));
        b = c + 1;
    }
}

bool parse_int_fast(std::string_view field, int64_t& value) {
    std::string_view t = trim(field);
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || t.size() > 18) return false;
    int64_t v = 0;
    for (char c : t) {
        if (!is_digit(c)) return false;
        v = v * 10 + (c - '0');
    }
    value = neg ? -v : v;
    return true;
}

bool parse_real_fast(std::string_view field, double& value) {
    std::string_view t = trim(field);
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    // digits [ "." digits ] with at least one digit, then [ ("e"|"E") [sign] digits ]
    std::size_t i = 0, mant_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++mant_digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++mant_digits;
    }
    if (mant_digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    if (i != t.size()) return false;
    double v = 0.0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // Out of range (overflow to inf, underflow to zero) is the interpreter's to decide.
    if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) return false;
    value = neg ? -v : v;
    return true;
}

}  // namespace skyrook::link
