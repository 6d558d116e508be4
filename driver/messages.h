// Fixed texts of the install sequence (those an author may replace are in payload/texts.h).
#pragma once

namespace sfx::msg {

inline constexpr const char kSetupName[] = "\\Setup.exe";
inline constexpr const char kOpenVerb[] = "open";

}  // namespace sfx::msg
