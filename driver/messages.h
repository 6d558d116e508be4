// Texts of the status window and the install sequence.
#pragma once

namespace sfx::msg {

// Wording for the install's status line and error boxes, with the name and verb for starting the
// setup; a %s must be filled before display.
inline constexpr const char kStatusCopying[] = "Copying files to your temporary folder. Please wait...";
inline constexpr const char kStatusLaunching[] = "File copy complete. Launching Setup...";
// The leading backslash is needed because this is appended directly to TempFolder().
inline constexpr const char kSetupName[] = "\\Setup.exe";
inline constexpr const char kOpenVerb[] = "open";
inline constexpr const char kSetupMissingLine1[] = "Could not find the setup the application.";
inline constexpr const char kSetupMissingLine2[] = "Reason: File \"%s\" not present.";
inline constexpr const char kSetupFailedLine1[] = "Could not start the setup application.";
// The path fills the first slot and the system's reason the second, so their order matters.
inline constexpr const char kSetupFailedLine2[] = "Reason: File \"%s\" could not be started: %s.";

inline constexpr const char kDamagedLine1[] = "The installer is damaged and must be downloaded again.";
inline constexpr const char kDamagedFileLine2[] = "Reason: File \"%s\" is not as it was packed.";
inline constexpr const char kDamagedInstallerLine2[] = "Reason: \"%s\" does not match its checksums.";

}  // namespace sfx::msg
