#include "sensors/SensorKit.h"

namespace skyrook {

Radar::Radar(const InitialData& d)
    : radar_range(d.radar_range),
      radar_vertical_beam_width(d.radar_vertical_beam_width),
      radar_horizontal_beam_width(d.radar_horizontal_beam_width),
      visibility_range(d.visibility_range),
      alert_range_missile_close(d.alert_range_missile_close),
      alert_range_missile_mid(d.alert_range_missile_mid) {}

Seeker::Seeker(const InitialData& d, int mode) {
    if (mode == 1) {
        seeker_range = d.missile_close_seeker_range;
        seeker_vertical_beam_width = d.missile_close_seeker_vertical;
        seeker_horizontal_beam_width = d.missile_close_seeker_horizontal;
    } else if (mode == 2) {
        seeker_range = d.missile_mid_seeker_range;
        seeker_vertical_beam_width = d.missile_mid_seeker_vertical;
        seeker_horizontal_beam_width = d.missile_mid_seeker_horizontal;
    }
}

}  // namespace skyrook
