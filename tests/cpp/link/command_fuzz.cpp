// Fuzz target of an agent's command text: decode, split and the two number fast paths, on any
// bytes. Besides not crashing, each step must agree with an independent reading of the input:
//   decode   a code-point decoder written the other way round (value ranges, not byte tables);
//   split    the fields joined with "," give the text back, one more field than commas;
//   parse    a value the fast path takes equals what the C library reads from the same field.
// Built with clang's libFuzzer when it is present (link_command_fuzzer); its corpus under
// tests/cpp/link/corpus/ also runs through this entry in the GoogleTest suite, so the
// sanitizer pass covers it.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "link/CommandText.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "command fuzz: %s\n", what);
    std::abort();
}

// Strict UTF-8 by code-point value: the shortest form only, no surrogates, nothing past U+10FFFF.
bool reference_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c >> 5) == 0x6) {
            len = 2, cp = c & 0x1F;
        } else if ((c >> 4) == 0xE) {
            len = 3, cp = c & 0x0F;
        } else if ((c >> 3) == 0x1E) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + std::size_t(len) > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += std::size_t(len);
    }
    return true;
}

std::string trimmed(std::string_view f) {
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t b = 0, e = f.size();
    while (b < e && blank(f[b])) ++b;
    while (e > b && blank(f[e - 1])) --e;
    return std::string(f.substr(b, e - b));
}

void check_field(std::string_view f) {
    int64_t iv = 0;
    if (skyrook::link::parse_int_fast(f, iv)) {
        const std::string t = trimmed(f);
        errno = 0;
        char* end = nullptr;
        const long long want = std::strtoll(t.c_str(), &end, 10);
        if (errno != 0 || end != t.c_str() + t.size() || want != iv) fail("integer fast path");
    }
    double dv = 0.0;
    if (skyrook::link::parse_real_fast(f, dv)) {
        const std::string t = trimmed(f);
        // The fast path takes only digits, a point, an exponent and signs: no hex, no words.
        for (char c : t)
            if (!(std::strchr("0123456789.eE+-", c))) fail("real fast path took a foreign character");
        char* end = nullptr;
        const double want = std::strtod(t.c_str(), &end);
        if (end != t.c_str() + t.size() || !std::isfinite(dv) ||
            std::memcmp(&want, &dv, sizeof dv) != 0)
            fail("real fast path");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    skyrook::link::Utf8Fault fault;
    const bool valid = skyrook::link::utf8_valid(bytes, &fault);
    if (valid != reference_utf8(bytes)) fail("decode disagrees with the code-point reading");
    if (!valid) {
        if (!(fault.start < fault.end && fault.end <= size && fault.reason)) fail("fault range");
        const std::string msg = skyrook::link::utf8_fault_message(bytes, fault);
        if (msg.rfind("'utf-8' codec can't decode ", 0) != 0) fail("fault message");
        return 0;  // the reader ends its slot here: nothing is split
    }
    const auto fields = skyrook::link::split_fields(bytes);
    std::size_t commas = 0;
    for (char c : bytes) commas += c == ',';
    if (fields.size() != commas + 1) fail("field count");
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) joined += ',';
        joined.append(fields[i]);
        if (skyrook::link::field_kind(i) != skyrook::link::FieldKind::Text) check_field(fields[i]);
    }
    if (joined != bytes) fail("fields do not join back to the text");
    return 0;
}
