// Console messages of the missile model: printed to standard output as they stand (UTF-8),
// with no line end, and flushed at once.
#pragma once

namespace missile::msg {

inline constexpr const char* kTypeSelect =
    "导弹类型选择错误，选择近距弹输入1，选择中距弹输入2";                // initialise: bad type
inline constexpr const char* kStepInput = "仿真步长输入错误！！！";     // initialise: bad step
inline constexpr const char* kStepUpdate = "仿真步长更新错误！！！";    // update: no step mode
inline constexpr const char* kType = "导弹类型错误！";                   // state, gains, tables
inline constexpr const char* kTypeRange = "导弹类型超出选择范围！";      // acceleration limit
inline constexpr const char* kTypeDeriv = "导弹类型选择错误！";          // derivatives
inline constexpr const char* kTypeGuidance = "导弹类型选择出错！";       // guidance

void say(const char* text);

}  // namespace missile::msg
