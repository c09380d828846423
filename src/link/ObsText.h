// The text pass of the agent link: every value of a fighter's five observation tables (built by
// FighterData's builders) as the text the agent receives. The texts go into the connection
// record's dictionaries, and the message is joined from those (python/include/link_message.h).
//
//   own state  plain text for the keys Longitude and Latitude, 3-place text for every other key
//   radar      3-place text
//   AWACS      plain text for the keys that contain Longitude or Latitude, 3-place text else
//   warnings   plain text: counts as integers, angle lists as "[1.5, -2.0]" of items rounded to
//              3 places ("[]" when empty)
//   visual     3-place text
//
// Plain text is the integer text of an integer and Python's repr of a real; 3-place text leaves
// integers unchanged and writes a real as repr(round(x, 3)) (common/num_text.h).
#pragma once

#include <array>
#include <string>

#include "env/FighterData.h"

namespace skyrook::link {

enum class TextForm {
    Plain,     // integer text or real repr
    Round3,    // integers unchanged, reals rounded to 3 places
    Rounded3List,  // a list value: items rounded to 3 places; a number: plain
};

// The form of each value of the five groups, in key order.
struct GroupForms {
    static const std::array<TextForm, 46>& self();
    static const std::array<TextForm, 23>& radar();
    static const std::array<TextForm, 14>& AWACS();
    static const std::array<TextForm, 9>& alert();
    static const std::array<TextForm, 14>& close();
};

// Appends the text of one value in the given form.
void append_obs_text(std::string& out, const ObsValue& v, TextForm form);

}  // namespace skyrook::link
