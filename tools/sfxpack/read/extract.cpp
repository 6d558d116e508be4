// Extraction into a folder of this machine, as Windows would see it.
#include "tools/sfxpack/read/extract.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "payload/messages.h"
#include "payload/names.h"
#include "payload/texts.h"
#include "platform/exceptions.h"
#include "platform/filer.h"
#include "platform/messages.h"
#include "platform/os.h"
#include "platform/reader.h"
#include "platform/streams.h"
#include "tools/sfxpack/read/inspect.h"
#include "tools/sfxpack/stand_in.h"
#include "tools/sfxpack/std_streams.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

struct ExtractState {
  uint32_t codePage;
  std::string folder;
  // The entries of the folder and of the folders inside it, by the upper
  // case of their UTF-8 paths below folder, parts joined by "\\" (the form in
  // which Windows matches a name to them): each folder read once, when a
  // carried path first reaches it, then kept up to date with each file and
  // folder written.
  std::map<std::string, std::vector<fs::path>> entries;
  std::set<std::string> listed;   // the keys of the folders read ("" for folder itself)
  std::set<std::string> written;  // upper-case UTF-8 paths of this payload written so far
  ExtractCount count;

  // Reads the folder at key (on disk at path) into entries, once.
  void List(const std::string& key, const fs::path& path) {
    if (!listed.insert(key).second) return;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
      entries[Below(key, os::UpperCaseUtf8(NameOf(entry.path().filename())))].push_back(entry.path());
  }
  static std::string Below(const std::string& key, const std::string& part) {
    return key.empty() ? part : key + kPathSeparator + part;
  }
};

class TExtractSource : public TFileSource {
 public:
  TExtractSource(TComponent* owner, ExtractState* context) : TFileSource(owner), state(context) {}
  const ClassInfo& Class() const override;

  void ExtractFileData(TStream& stream) override {
    // The installer's rule, in the code page of the names, with its words.
    CheckExtractedName(ExtractedFileName(), state->codePage);
    carried_ = ExtractedFileName();
    std::string key;
    const std::string utf8 = WindowsPath(Utf8Name(ExtractedFileName(), state->codePage), &key);
    SetExtractedFileName(utf8);
    if (!key.empty()) ClearWay(key);
    TFileSource::ExtractFileData(stream);
    if (!key.empty()) state->entries[key].push_back(PathOf(state->folder) / PathOf(Slashed(utf8)));
    state->count.written.push_back(utf8);
  }

  std::string CarriedName() const override { return carried_; }
  // This system's calls take longer paths than the ANSI ones.
  bool LimitsPathLength() const override { return false; }

  ExtractState* state = nullptr;

 private:
  std::string carried_;

  static std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), kPathSeparator, '/');
    return path;
  }

  // The carried path (UTF-8) as Windows would follow it in the folder: each
  // of its folders under the name of the entry that is there already where
  // case does not count. *key gets its upper-case form ("" for an empty path).
  // A folder of the path that is a symbolic link here stops the extraction:
  // writing through it could leave the folder.
  std::string WindowsPath(const std::string& utf8, std::string* key) {
    key->clear();
    if (utf8.empty()) return utf8;
    std::vector<std::string> parts = PathParts(utf8, 65001);
    fs::path at = PathOf(state->folder);
    std::string folderKey;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      state->List(folderKey, at);
      const std::string partKey = ExtractState::Below(folderKey, os::UpperCaseUtf8(parts[i]));
      std::vector<fs::path>& there = state->entries[partKey];
      std::error_code error;
      while (!there.empty() && fs::symlink_status(there.front(), error).type() == fs::file_type::not_found)
        there.erase(there.begin());
      if (!there.empty()) {
        if (fs::is_symlink(fs::symlink_status(there.front(), error)))
          throw EFOpenError(Format(msg::kFOpen, state->folder + "\\" + utf8));
        parts[i] = NameOf(there.front().filename());
      } else {
        there.push_back(at / PathOf(parts[i]));  // made by the file source
      }
      at /= PathOf(parts[i]);
      folderKey = partKey;
    }
    state->List(folderKey, at);
    *key = ExtractState::Below(folderKey, os::UpperCaseUtf8(parts.back()));
    std::string path;
    for (const std::string& part : parts) path = path.empty() ? part : path + kPathSeparator + part;
    return path;
  }

  // Every entry of the folder that Windows would take for the target.
  void ClearWay(const std::string& key) {
    std::vector<fs::path> inTheWay;
    if (const auto found = state->entries.find(key); found != state->entries.end()) {
      inTheWay = std::move(found->second);
      state->entries.erase(found);
    }
    for (const fs::path& entry : inTheWay) {
      std::error_code error;
      const fs::file_status status = fs::symlink_status(entry, error);
      if (status.type() == fs::file_type::not_found) continue;
      const std::string path = NameOf(entry);
      const std::string target = state->folder + "\\" + ExtractedFileName();
      if (fs::is_symlink(status)) {
        if (!fs::remove(entry, error)) throw EFOpenError(Format(msg::kFOpen, target));
      } else if (fs::is_regular_file(status)) {
        if (!os::DeleteFile(path))
          throw Exception(Text(TextId::kExtractFailedLine1) + " " +
                          Format(Text(TextId::kExtractFailedLine2).c_str(), path) + " " +
                          Text(TextId::kRemoveTempFiles));
      } else {
        throw EFOpenError(Format(msg::kFOpen, target));
      }
    }
    if (!state->written.insert(key).second) ++state->count.replaced;
    ++state->count.files;
  }
};

using TExtractFrmFiles = TStandInFrmFiles<TExtractSource, ExtractState*>;

const ClassInfo& TExtractSource::Class() const { return TExtractFrmFiles::kSourceClass; }

}  // namespace

ExtractCount ExtractPayload(std::span<const uint8_t> payload, uint32_t codePage, const std::string& folder) {
  ExtractState state{codePage, folder, {}, {}, {}, {}};
  while (state.folder.size() > 1 && (state.folder.back() == '/' || state.folder.back() == '\\'))
    state.folder.pop_back();
  // The installer's own code, with the temporary folder moved to the target folder.
  os::SetEnvironmentVariable("TMP", state.folder);
  TCustomMemoryStream stream(payload.data(), int32_t(payload.size()));
  StatusFormStandIn form1;
  TExtractFrmFiles form(&state);
  ReadComponent(stream, &form);
  state.count.files -= state.count.replaced;
  return state.count;
}

}  // namespace sfx
