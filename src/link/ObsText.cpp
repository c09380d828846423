#include "link/ObsText.h"

#include <string_view>

#include "common/num_text.h"

namespace skyrook::link {

namespace {

// The predicate picks the keys whose values keep their full repr; the rest are rounded. Entry i of
// the result belongs to keys[i].
template <std::size_t N>
std::array<TextForm, N> forms_by_key(const std::array<std::string_view, N>& keys,
                                     bool (*plain)(std::string_view)) {
    std::array<TextForm, N> f{};
    for (std::size_t i = 0; i < N; ++i) f[i] = plain(keys[i]) ? TextForm::Plain : TextForm::Round3;
    return f;
}

// Exact match: a key that merely contains one of these words is rounded here, while
// has_position_word accepts it.
bool is_position_key(std::string_view k) { return k == "Longitude" || k == "Latitude"; }
bool has_position_word(std::string_view k) {
    return k.find("Longitude") != std::string_view::npos ||
           k.find("Latitude") != std::string_view::npos;
}
bool never(std::string_view) { return false; }

}  // namespace

const std::array<TextForm, 46>& GroupForms::self() {
    static const auto f = forms_by_key(FighterData::self_keys, is_position_key);
    return f;
}
const std::array<TextForm, 23>& GroupForms::radar() {
    static const auto f = forms_by_key(FighterData::radar_keys, never);
    return f;
}
const std::array<TextForm, 14>& GroupForms::AWACS() {
    static const auto f = forms_by_key(FighterData::AWACS_keys, has_position_word);
    return f;
}
const std::array<TextForm, 9>& GroupForms::alert() {
    static const auto f = [] {
        std::array<TextForm, 9> a{};
        a.fill(TextForm::Rounded3List);
        return a;
    }();
    return f;
}
const std::array<TextForm, 14>& GroupForms::close() {
    static const auto f = forms_by_key(FighterData::close_keys, never);
    return f;
}

void append_obs_text(std::string& out, const ObsValue& v, TextForm form) {
    // Under Rounded3List an item 1.23456 becomes 1.235, while a bare number falls through to its
    // full repr below.
    if (v.is_list) {
        out += '[';
        for (std::size_t i = 0; i < v.list.size(); ++i) {
            if (i) out += ", ";
            if (form == TextForm::Plain) {
                append_py_repr(out, v.list[i]);
            } else {
                append_py_round3_text(out, v.list[i]);
            }
        }
        out += ']';
        return;
    }
    if (form == TextForm::Round3) {
        append_py_round3_text(out, v.num);
    } else {
        append_py_repr(out, v.num);
    }
}

}  // namespace skyrook::link
