// The replaceable texts and where the running installer finds them.
#include "payload/texts.h"

#include "platform/os.h"

namespace sfx {
namespace {

// Ids follow the enumeration, so the table is indexed by id - 1.
constexpr TextEntry kTexts[] = {
    {TextId::kWindowStatus, "window.status", "Installing Files. Please Wait..."},
    {TextId::kWindowProduct, "window.product", "Moranvista Install Wizard"},
    {TextId::kStatusCopying, "status.copying", "Copying files to your temporary folder. Please wait..."},
    {TextId::kStatusLaunching, "status.launching", "File copy complete. Launching Setup..."},
    {TextId::kBoxTitle, "box.title", "Moranvista Install Wizard"},
    {TextId::kExtractFailedLine1, "box.extract-failed.1", "Could not extract files needed to setup the application."},
    {TextId::kExtractFailedLine2, "box.extract-failed.2", "Reason: File \"%s\" already exists."},
    {TextId::kSetupMissingLine1, "box.setup-missing.1", "Could not find the setup the application."},
    {TextId::kSetupMissingLine2, "box.setup-missing.2", "Reason: File \"%s\" not present."},
    {TextId::kSetupFailedLine1, "box.setup-failed.1", "Could not start the setup application."},
    {TextId::kSetupFailedLine2, "box.setup-failed.2", "Reason: File \"%s\" could not be started: %s."},
    {TextId::kRemoveTempFiles, "box.remove-temp-files",
     "Please remove all files inside your temp folder and try again."},
    {TextId::kDamagedLine1, "box.damaged.1", "The installer is damaged and must be downloaded again."},
    {TextId::kDamagedFileLine2, "box.damaged-file.2", "Reason: File \"%s\" is not as it was packed."},
    {TextId::kDamagedInstallerLine2, "box.damaged-installer.2", "Reason: \"%s\" does not match its checksums."},
    {TextId::kFolderFailedLine2, "box.folder-failed.2", "Reason: The folder \"%s\" could not be made: %s."},
    {TextId::kWaitFailedLine1, "box.wait-failed.1", "Could not wait for the setup application to end."},
    {TextId::kNeedsUtf8Line1, "box.needs-utf8.1", "This installer needs Windows 10 version 1903 or later."},
    {TextId::kNeedsUtf8Line2, "box.needs-utf8.2",
     "Reason: its file names are in UTF-8, which this Windows cannot write through its ANSI calls."},
};

// Compares each row's id with its index plus one, so the first row must have id 1 and no id may be
// skipped, repeated or moved.
constexpr bool IdsFollowTheTable() {
  for (size_t i = 0; i < std::size(kTexts); ++i)
    if (size_t(kTexts[i].id) != i + 1) return false;
  return true;
}
// Text indexes the table without a search, so a row out of place would show the wrong text; here
// it stops the build instead.
static_assert(IdsFollowTheTable());

}  // namespace

std::span<const TextEntry> TextTable() { return kTexts; }

// Keys must match exactly, case included. The result points into the static table and stays valid;
// an unknown key gives nullptr.
const TextEntry* FindTextEntry(std::string_view key) {
  for (const TextEntry& entry : kTexts)
    if (key == entry.key) return &entry;
  return nullptr;
}

// Asks only the program's string resources, under the id's number, and leaves the built-in text to
// Text.
std::optional<std::string> CarriedText(TextId id) {
  std::string text;
  if (!os::LoadString(uint32_t(id), &text)) return std::nullopt;
  return text;
}

// A carried text wins by being present, even if it is empty. Otherwise the id picks the built-in
// row, id 1 being row 0, so id must be one that the table has: 0 would wrap around to a huge
// index.
std::string Text(TextId id) {
  if (auto carried = CarriedText(id)) return *carried;
  return kTexts[size_t(id) - 1].text;
}

}  // namespace sfx
