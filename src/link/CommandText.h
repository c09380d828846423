// The text of an agent's command, from the bytes of one receive to typed fields, with the
// rules of the Python functions the agents are written against:
//
//   decode   strict UTF-8 exactly as Python's decoder takes it (no overlong forms, no
//            surrogates, nothing past U+10FFFF, no cut-off sequence); the first fault is
//            reported with its byte range and Python's reason text, and a fault that is only
//            a sequence cut off by the end of the bytes is marked as such (the reader keeps
//            those bytes for its next receive);
//   split    at every ",": nothing trimmed, empty fields kept (str.split(","));
//   parse    the fast path of int() and float() for plain ASCII fields: optional blanks, tabs
//            and line ends around, an optional sign, decimal digits (a real: fixed or exponent
//            form). A field that is anything else (underscores, other digits or white space,
//            inf/nan words, an empty field, a bad one, an integer past 18 digits, a real past
//            the range of a double) is left to the interpreter's own conversion, which takes
//            or refuses it with its own message: the fast path never decides a refusal.
//
// Pure functions over caller-owned bytes: no allocation except the returned field list, safe
// on any input (the fuzz target drives them with arbitrary bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skyrook::link {

// The first fault of a byte string that is not UTF-8: bytes [start, end) and Python's reason
// ("invalid start byte", "invalid continuation byte", "unexpected end of data"). `cut` marks
// the last of these: bytes [start, end) run to the end and begin a valid sequence that more
// bytes could complete, and everything before them is UTF-8.
struct Utf8Fault {
    std::size_t start = 0;
    std::size_t end = 0;
    const char* reason = nullptr;
    bool cut = false;
};

// Whether `bytes` is strict UTF-8; on a fault, `fault` (when given) says where and why.
bool utf8_valid(std::string_view bytes, Utf8Fault* fault = nullptr);

// Python's message for the fault: "'utf-8' codec can't decode byte 0xff in position 3: invalid
// start byte" (or "bytes in position 3-4" for a longer range).
std::string utf8_fault_message(std::string_view bytes, const Utf8Fault& fault);

// str.split(",") of a text: n commas give n + 1 fields.
std::vector<std::string_view> split_fields(std::string_view text);

// The fast path of int(field): true with the value when the field is a plain ASCII decimal
// integer of at most 18 digits; false when the interpreter must decide.
bool parse_int_fast(std::string_view field, int64_t& value);

// The fast path of float(field): true with the correctly rounded double when the field is a
// plain ASCII decimal real inside the range of a double; false when the interpreter must decide.
bool parse_real_fast(std::string_view field, double& value);

// Field kinds of a command by position: 0 integer, 1-4 real, 5-9 integer, later ones text.
enum class FieldKind { Integer, Real, Text };
constexpr int kCommandFields = 10;
constexpr FieldKind field_kind(std::size_t i) {
    if (i >= 1 && i <= 4) return FieldKind::Real;
    if (i < std::size_t(kCommandFields)) return FieldKind::Integer;
    return FieldKind::Text;
}

}  // namespace skyrook::link
