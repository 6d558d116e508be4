// TFileSource (module FileSrc): one carried file inside a form's component stream.
//
// Store side (design mode): writing the form stores the file named by
// FileName as the FileData byte block, raw or compressed.
// Extract side: reading the form hands FileData to ExtractFileData, which
// writes the file into the temporary folder as ExtractedFileName.
//
// FileData, raw (Compress false): N as signed 32-bit little-endian, then the
// N bytes of the file. Compressed (Compress true): the PMCS10 compressed
// stream of the whole file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classes.h"

namespace sfx {

template <class Arg>
struct FilerProc;

class TFileSource : public TComponent {
  SFX_CLASS(TFileSource)
 public:
  explicit TFileSource(TComponent* owner) : TComponent(owner) {}

  bool Compress() const { return compress_; }
  void SetCompress(bool compress) { compress_ = compress; }
  std::string DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
  // The stored path while a file exists there, else "".
  std::string FileName() const;
  // Stores the path and sets ExtractedFileName to its name part.
  void SetFileName(const std::string& path);
  const std::string& StoredFileName() const { return fileName_; }
  std::string ExtractedFileName() const { return extractedFileName_; }
  void SetExtractedFileName(const std::string& name) { extractedFileName_ = name; }

  void DeclareExtraProperties(TFiler& filer) override;

  // The read callback of FileData: writes the file into the temporary folder
  // (PrepareTargetFile), through a write-behind stream, and finishes it on
  // every outcome. While a TPayloadCheck is active the bytes are summed on
  // the way and the closed file compared with the record.
  virtual void ExtractFileData(TStream& stream);
  // The name as the payload carries it, which the checksum record sums. A
  // reader that writes under another spelling of it (the tool, in this
  // system's code page) gives the carried one here.
  virtual std::string CarriedName() const { return extractedFileName_; }
  // The write callback of FileData: stores the file in design mode.
  void StoreFileData(TStream& stream);
  // The write callback DeclareExtraProperties declares: StoreFileData, or
  // none in a program that links filesrc_read_only.cpp (it never writes).
  FilerProc<TStream> StoreSide();

  // The head of a raw FileData, its size field, for whatever else reads or
  // writes that form: read (EReadError "Stream read error" for a negative
  // size, or when the stream ends first) and written.
  static constexpr int kStoredHeadSize = 4;
  static int32_t ReadStoredSize(TStream& stream);
  static void WriteStoredSize(TStream& stream, int32_t size);

  // Fails with EReadError naming the name when it breaks the carried-path
  // rule (payload/names.h) in codePage, before anything is written: Windows
  // would otherwise write outside the temporary folder, into a device or
  // under another name. The empty name passes: its target cannot be opened,
  // which says so. The stub asks in the machine's ANSI code page.
  static void CheckExtractedName(const std::string& name, uint32_t codePage);
  // Fails with EReadError naming the path when folder + "\" + name is longer
  // than the ANSI calls take (names.h, kMaxAnsiPath).
  static void CheckTargetLength(const std::string& folder, const std::string& name, uint32_t codePage);

  // The target path in the target folder, created empty (and noted in
  // CreatedPaths), with the folders of its carried path made first (noted
  // too). Nothing is written for a name the rule refuses or a path too long
  // for the ANSI calls. An old file that cannot be deleted goes to the
  // handler set below, with the text of the wizard's box; without one the
  // box comes up and after OK the program ends.
  std::string PrepareTargetFile();
  // Whether the target must fit the ANSI calls' length: the stub's case; a
  // reader that writes through calls without that limit says false.
  virtual bool LimitsPathLength() const { return true; }

  // The folder files are extracted into: the temporary folder (TempFolder),
  // or the one set here ("" sets the temporary folder again).
  static void SetTargetFolder(const std::string& folder);
  static std::string TargetFolder();
  // Takes an old target file that cannot be deleted, with the box's text,
  // in place of the box; it does not return.
  using TargetInUseHandler = void (*)(const std::string& text);
  static void SetTargetInUseHandler(TargetInUseHandler handler);

 private:
  // Writes the file's bytes from the FileData value into file.
  void WriteFileData(TStream& stream, TStream& file);

  bool compress_ = false;
  std::string displayLabel_;
  std::string fileName_;
  std::string extractedFileName_;
};

}  // namespace sfx
