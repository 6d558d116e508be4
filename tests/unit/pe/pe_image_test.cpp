// Tests of the PE32 resource reader and rewriter, over images of the tests' own builder (tests/support) and over
// real mingw-w64 output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/resource_bounds.h"
#include "tests/support/pe_image_builder.h"
#include "tools/pe/pe_image.h"

namespace {

using namespace sfx::test::pe;
using sfx::pe::PeError;
using sfx::pe::PeImage;

// Turns the library's records into the tests' own Res rows, so that a list read by PeImage
// compares with == against the tables and against WalkResources. Ids take their text form here:
// type 10 becomes "#10", while a name stays as it is.
std::vector<Res> FromLibrary(const std::vector<sfx::pe::Resource>& list) {
  std::vector<Res> out;
  for (const auto& r : list) out.push_back({r.type.ToString(), r.name.ToString(), r.language, r.codepage, r.data});
  return out;
}

// Walks the resource tree of an image as the Windows loader would, and
// checks the directory order it relies on for its binary search.
std::vector<Res> WalkResources(const Bytes& image, std::vector<uint32_t>* dataRvas = nullptr) {
  // Data directory entry 2 is the resource table. An RVA of zero means that the image has no
  // resources, which gives an empty list rather than a failure.
  const auto [rva, size] = DataDir(image, 2);
  std::vector<Res> out;
  if (rva == 0) return out;
  const auto rows = Sections(image);
  // Maps an RVA to a file offset by the raw size of the sections, not their virtual size. An
  // address in the part that the loader would fill with zeros has no bytes in the file and throws.
  // In a section at 0x4000 stored at 0xA00, RVA 0x4010 gives 0xA10.
  const auto fileOffset = [&](uint32_t r) -> size_t {
    for (const auto& s : rows) {
      if (r >= s.va && r < s.va + s.rawSize) return s.rawPtr + (r - s.va);
    }
    throw std::runtime_error("RVA outside the sections");
  };
  // Two kinds of address meet in a resource tree. Subdirectories, name strings and data entries
  // are given as offsets from the start of the directory, so they are added to base. The data
  // itself is given as an RVA and has to go through fileOffset.
  const size_t base = fileOffset(rva);
  // A field with the top bit clear is an id, so 10 gives "#10". With the top bit set, the other 31
  // bits are the offset of a string: a 16-bit count, then that many UTF-16 units. Each unit is cut
  // to one byte, so this holds for names within Latin-1, such as those in the tests' tables.
  const auto key = [&](uint32_t field) {
    if ((field & 0x80000000u) == 0) return "#" + std::to_string(field);
    const size_t at = base + (field & 0x7fffffffu);
    std::string name;
    for (size_t i = 0; i < Get16(image, at); ++i) name.push_back(static_cast<char>(Get16(image, at + 2 + 2 * i)));
    return name;
  };
  // A directory is a header of 16 bytes, with the named count at 12 and the id count at 14,
  // followed by entries of 8 bytes. Entry 2 thus starts at 16 + 8 * 2 = 32, its name or id first
  // and its offset field at 36.
  const auto entries = [&](size_t dir) {
    std::vector<std::pair<std::string, uint32_t>> list;
    const size_t named = Get16(image, base + dir + 12), ids = Get16(image, base + dir + 14);
    for (size_t i = 0; i < named + ids; ++i) {
      const uint32_t nameField = Get32(image, base + dir + 16 + 8 * i);
      EXPECT_EQ((nameField & 0x80000000u) != 0, i < named) << "named entries must come first";
      list.emplace_back(key(nameField), Get32(image, base + dir + 16 + 8 * i + 4));
    }
    // Comparing neighbours is enough to show that the whole directory is in order. The
    // expectations do not stop the walk, so a misplaced entry is reported and the resources behind
    // it are still listed.
    for (size_t i = 1; i < list.size(); ++i) {
      EXPECT_TRUE(KeyLess(list[i - 1].first, list[i].first)) << list[i - 1].first << " before " << list[i].first;
    }
    return list;
  };
  // The levels are type, name and language. The offsets of the first two levels carry the top bit
  // that marks a subdirectory, and it is masked off before use. The third level leads to a data
  // entry, whose offset has that bit clear, so it is used as it stands.
  for (const auto& [type, typeDir] : entries(0)) {
    for (const auto& [name, nameDir] : entries(typeDir & 0x7fffffffu)) {
      for (const auto& [language, dataEntry] : entries(nameDir & 0x7fffffffu)) {
        const size_t e = base + dataEntry;
        // The first field of a data entry is the RVA of the data, followed by its size and
        // codepage. The RVAs are collected for callers that check alignment, which the returned
        // rows cannot show.
        if (dataRvas != nullptr) dataRvas->push_back(Get32(image, e));
        const size_t at = fileOffset(Get32(image, e));
        const uint32_t length = Get32(image, e + 4);
        out.push_back(
            {type, name, IdOf(language), Get32(image, e + 8), Bytes(image.data() + at, image.data() + at + length)});
      }
    }
  }
  return out;
}

// Everything a rewritten image must satisfy, whatever was changed.
void ExpectWellFormed(const Bytes& out) {
  // An ASSERT that fails in this helper returns from the helper alone, and the calling test goes
  // on. The trace line tells its failures apart from those of the test itself.
  SCOPED_TRACE("well-formed image");
  const auto rows = Sections(out);
  ASSERT_FALSE(rows.empty());
  // Two running ends are kept: nextVa for the addresses in memory and rawEnd for the bytes in the
  // file. rawEnd starts at SizeOfHeaders, so section data that lies over the headers counts as an
  // overlap too.
  uint32_t nextVa = 0;
  uint32_t rawEnd = Opt32(out, kOptSizeOfHeaders);
  for (size_t i = 0; i < rows.size(); ++i) {
    const SectionRow& s = rows[i];
    EXPECT_EQ(s.va % kSectionAlignment, 0u) << s.name;
    // The first section has no predecessor to follow. For the others a gap is as wrong as an
    // overlap, since the Windows loader expects the sections to be adjacent in memory.
    if (i > 0) {
      EXPECT_EQ(s.va, nextVa) << s.name << " must follow the section before it";
    }
    // An empty section still takes up one unit of address space, hence the minimum of 1. With an
    // alignment of 0x1000, a virtual size of 0x1001 puts the next section 0x2000 higher.
    nextVa = s.va + Align(std::max(s.vsize, 1u), kSectionAlignment);
    EXPECT_EQ(s.rawSize % kFileAlignment, 0u) << s.name;
    // A section without raw data takes no room in the file, so its pointer means nothing: it is
    // not checked, and rawEnd stays where it was.
    if (s.rawSize != 0) {
      EXPECT_EQ(s.rawPtr % kFileAlignment, 0u) << s.name;
      EXPECT_GE(s.rawPtr, rawEnd) << s.name << " overlaps what is before it";
      rawEnd = s.rawPtr + s.rawSize;
      EXPECT_LE(rawEnd, out.size()) << s.name;
    }
  }
  EXPECT_EQ(Opt32(out, kOptSizeOfImage), nextVa);
  // ReferenceChecksum belongs to the tests' support code, so the stored sum is not judged by the
  // same library code that computed it.
  EXPECT_EQ(Get32(out, ChecksumOffset(out)), ReferenceChecksum(out));
  const auto rsrcDir = DataDir(out, 2);
  if (rsrcDir.first != 0) {
    // Stays null unless a section starts exactly at the directory's RVA. The ASSERT below has to
    // come before the pointer is used.
    const SectionRow* holder = nullptr;
    for (const auto& s : rows) {
      if (s.va == rsrcDir.first) holder = &s;
    }
    ASSERT_NE(holder, nullptr) << "the resource directory must start a section";
    EXPECT_EQ(holder->vsize, rsrcDir.second);
    EXPECT_EQ(holder->rawPtr % 0x1000, 0u) << "the resources start on a page in the file, so they can be mapped";
  }
  // Entry 4 is the certificate table. A signature covers the contents of the file, so it cannot
  // stay valid over a rewritten one, and both its address and its size must be zero.
  EXPECT_EQ(DataDir(out, 4), std::make_pair(0u, 0u)) << "no certificate may be left";
}

// Hands PeImage a copy, so the caller's bytes stay unchanged for comparing them with the rewritten
// image later.
PeImage Parse(const Bytes& image) { return PeImage(Bytes(image)); }

// ---------------------------------------------------------------------------
// Running independent tools, for the tests that compare with them.

bool HaveTool(const std::string& tool) {
#ifdef _WIN32
  (void)tool;
  // On Windows no tool is reported as found, so the comparisons with outside tools are skipped
  // there instead of failing.
  return false;
#else
  // The shell's own "command -v" exits with zero when it finds the tool. The name goes into the
  // command unquoted, so it has to be a single plain word.
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

// Returns what the command wrote to its standard output, or nullopt when it could not be started
// or exited with an error. Output cut short by a failing tool is thus not taken for a result.
std::optional<std::string> RunCommand(const std::string& command) {
#ifdef _WIN32
  (void)command;
  return std::nullopt;
#else
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  // The loop appends by count and not as a C string, so zero bytes survive. The tests need this,
  // because wrestool --raw writes the binary data of a resource to this pipe.
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // pclose waits for the command and gives its exit status, so whether the output counts is known
  // only here, after everything has been read.
  return pclose(pipe) == 0 ? std::optional<std::string>(output) : std::nullopt;
#endif
}

// Inside single quotes the shell takes spaces and special characters literally. This holds for
// paths that contain no single quote themselves.
std::string Shell(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::filesystem::path WriteTemp(const std::string& name, const Bytes& bytes) {
  // Needs a running test, whose name becomes part of the file name. A parameterized test has a
  // slash in its name, which would point into a missing directory: "WrestoolAgrees/Stripped"
  // becomes "WrestoolAgrees_Stripped". Removing the file is left to the caller.
  std::string unique = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(unique.begin(), unique.end(), '/', '_');
#ifndef _WIN32
  // The process id keeps two simultaneous runs of the same test from writing to one file.
  unique += "_" + std::to_string(getpid());
#endif
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / ("pe_test_" + unique + "_" + name);
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The path
  // returned below names a complete file that another program can open.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A file that cannot be opened gives an empty result and no error. The tests of real images use
// this to recognise a missing fixture.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// wrestool -l lines, as "type/name/language size".
std::vector<std::string> WrestoolList(const std::filesystem::path& file) {
  const auto output = RunCommand("wrestool -l " + Shell(file));
  // If wrestool fails, the list stays empty, which shows up as a mismatch with the expected lines
  // in the calling test.
  std::vector<std::string> lines;
  if (!output) return lines;
  std::istringstream in(*output);
  std::string line;
  while (std::getline(in, line)) {
    // Cuts out the text between key and end, or up to the end of the line if end is not found, and
    // strips the single quotes that wrestool puts around names. A key that is absent gives "?".
    const auto field = [&line](const std::string& key, const std::string& end) {
      const size_t at = line.find(key);
      if (at == std::string::npos) return std::string("?");
      std::string value = line.substr(at + key.size(), line.find(end, at + key.size()) - at - key.size());
      if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
      return value;
    };
    const std::string type = field("--type=", " "), name = field("--name=", " ");
    // Brings the line into the form of ListLines, where ids have a "#" and names do not. Type 10,
    // name 'TFORM1', language 1033 and size 50 become "#10/TFORM1/1033 50".
    lines.push_back((type[0] == '?' || std::isdigit(static_cast<unsigned char>(type[0])) ? "#" : "") + type + "/" +
                    (std::isdigit(static_cast<unsigned char>(name[0])) ? "#" : "") + name + "/" +
                    field("--language=", " ") + " " + field("size=", "]"));
  }
  // wrestool's order need not be that of the tests' tables. ListLines sorts its lines the same
  // way, so the comparison is about content alone.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Gives the expected side of a comparison with WrestoolList. The lines hold the size but neither
// the codepage nor the bytes, so the tests compare the data separately, by extracting it.
std::vector<std::string> ListLines(const std::vector<Res>& resources) {
  std::vector<std::string> lines;
  for (const Res& r : resources) {
    lines.push_back(r.type + "/" + r.name + "/" + std::to_string(r.language) + " " + std::to_string(r.data.size()));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// ===========================================================================
// Reading

TEST(PeRead, ListsEveryResourceInWindowsOrder) {
  const Built built = BuildImage({});
  const PeImage image = Parse(built.image);
  EXPECT_TRUE(image.HasResourceSection());
  // The table of default resources is in the builder's order, so it is sorted before it is
  // compared with what the reader lists.
  EXPECT_EQ(FromLibrary(image.Resources()), SortedLikeWindows(DefaultResources()));
  EXPECT_EQ(image.Tree().Types().front().id.ToString(), "CUSTOM") << "named types come before ids";
  EXPECT_EQ(image.Tree().Types().front().header.timeDateStamp, 0x5eed0001u);
}

TEST(PeRead, NamesAreOrderedByTheirUpperCase) {
  Shape shape;
  // Byte order would put "BETA" before "alpha" and "_X" before "a".
  shape.resources = {{"#10", "BETA", 0, 0, Text("1")}, {"#10", "_X", 0, 0, Text("2")}, {"#10", "alpha", 0, 0, Text("3")},
                    {"#10", "AB", 0, 0, Text("4")},   {"#10", "a", 0, 0, Text("5")},   {"#10", "ABC", 0, 0, Text("6")},
                    {"#10", "#2", 0, 0, Text("7")},   {"#10", "#1", 0, 0, Text("8")}};
  // Names compare by their upper-case form, so "alpha" counts as "ALPHA" and comes before "BETA".
  // The underscore (0x5F) lies above "Z" (0x5A) but below "a" (0x61), and therefore ends up last
  // among the names. A prefix precedes the longer name, and the ids follow in numeric order.
  const std::vector<std::string> expected = {"a", "AB", "ABC", "alpha", "BETA", "_X", "#1", "#2"};
  std::vector<std::string> listed, written;
  for (const auto& r : Parse(BuildImage(shape).image).Resources()) listed.push_back(r.name.ToString());
  // The order is checked twice: as the reader lists it, and as it stands in the directory of a
  // rebuilt image. WalkResources also tests each pair of neighbours there.
  for (const auto& r : WalkResources(Parse(BuildImage(shape).image).Build())) written.push_back(r.name);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(written, expected);
}

TEST(PeRead, RcDataNamesIgnoreCase) {
  const PeImage image = Parse(BuildImage({}).image);
  struct Case {
    const char* name;
    std::optional<Bytes> expected;
  };
  // The names that differ in case must all find the same data. "TFORM" and "TFORM12" show that
  // neither a prefix nor a longer name counts as a match.
  const Case cases[] = {
      {"TFORM1", Pattern(50, 3)}, {"tform1", Pattern(50, 3)}, {"TfOrM1", Pattern(50, 3)},
      {"tfrmfiles", Pattern(300, 2)}, {"TFORM", std::nullopt}, {"TFORM12", std::nullopt},
      {"", std::nullopt}, {"#7", std::nullopt},  // an id resource of another type is not an RCDATA name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(image.FindRcData(c.name), c.expected);
    // The two lookups differ in how they report a missing name: FindRcData returns nullopt, and
    // RcData throws PeError.
    if (c.expected) {
      EXPECT_EQ(image.RcData(c.name), *c.expected);
    } else {
      EXPECT_THROW(image.RcData(c.name), PeError);
    }
  }
}

TEST(PeRead, AmbiguousRcDataIsRefused) {
  Shape shape;
  // Two kinds of ambiguity: one name stored in two languages, and two names that differ only in
  // case.
  shape.resources = {{"#10", "TWO", 1033, 0, Text("english")},
                    {"#10", "TWO", 1031, 0, Text("german")},
                    {"#10", "abc", 0, 0, Text("lower")},
                    {"#10", "ABC", 0, 0, Text("upper")}};
  PeImage image = Parse(BuildImage(shape).image);
  // Spelling the name exactly does not help with "TWO", since both of its languages carry that
  // spelling. Reading, replacing and removing are all refused, so that no language is picked
  // silently.
  EXPECT_THROW(image.FindRcData("two"), PeError);
  EXPECT_THROW(image.SetRcData("TWO", Text("x")), PeError);
  EXPECT_THROW(image.RemoveRcData("TWO"), PeError);
  // "Abc" equals neither stored name exactly and matches both when case is ignored.
  EXPECT_THROW(image.FindRcData("Abc"), PeError);
  // An exact match settles it.
  EXPECT_EQ(image.FindRcData("abc"), Text("lower"));
  EXPECT_EQ(image.FindRcData("ABC"), Text("upper"));
}

TEST(PeRead, Latin1NamesConvertBothWays) {
  Shape shape;
  // The escape ends before the "R" because "R" is no hex digit. A letter from A to F in that place
  // would be read as part of the escape.
  shape.resources = {{"#10", "\xC4RGER", 0, 0, Text("umlaut")}};  // "ÄRGER" in Latin-1
  const Bytes original = BuildImage(shape).image;
  PeImage image = Parse(original);
  ASSERT_EQ(image.Resources().size(), 1u);
  EXPECT_EQ(image.Resources()[0].name.Name(), u"\u00C4RGER");
  EXPECT_EQ(image.Resources()[0].name.ToString(), "\xC4RGER");
  // The upper-case rule goes beyond ASCII: 0xE4 in the request must match 0xC4 in the image.
  EXPECT_EQ(image.FindRcData("\xE4rger"), Text("umlaut")) << "lower-case a-umlaut matches";
  image.SetRcData("r\xE9sum\xE9", Text("cv"));  // "résumé"
  const auto walked = WalkResources(image.Build());
  // The added name comes first, because "R" (0x52) sorts before the umlaut (0xC4).
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[0].name, "R\xC9SUM\xC9") << "added names are upper-cased like a resource compiler does";
  EXPECT_EQ(walked[1].name, "\xC4RGER");
}

// ===========================================================================
// Rewriting

TEST(PeRewrite, RoundTripKeepsEverything) {
  const Built built = BuildImage({});
  const PeImage image = Parse(built.image);
  const Bytes out = image.Build();
  ExpectWellFormed(out);
  // The output is read once by the walker of this test and once by the library. An error shared by
  // the library's reader and writer could cancel itself out in the second comparison, but not in
  // the first.
  EXPECT_EQ(WalkResources(out), SortedLikeWindows(DefaultResources()));
  EXPECT_EQ(FromLibrary(Parse(out).Resources()), FromLibrary(image.Resources()));
  // The root directory starts the section, and its time stamp is the second 32-bit field, at
  // offset 4.
  EXPECT_EQ(Get32(out, Named(Sections(out), ".rsrc").rawPtr + 4), 0x5eed0001u) << "directory time stamp kept";

  const auto before = Sections(built.image), after = Sections(out);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].chars, before[i].chars);
    // The raw bytes of .rsrc may differ even without a change, because the tree is laid out anew.
    // Its contents were compared through WalkResources above.
    if (before[i].name != ".rsrc") {
      EXPECT_EQ(RawData(out, after[i]), RawData(built.image, before[i]));
    }
  }
  // The headers up to the section table are the same but for the checksum.
  Bytes headBefore(built.image.data(), built.image.data() + Locate(out).table);
  Bytes headAfter(out.data(), out.data() + Locate(out).table);
  // The checksum depends on the whole file, so it is cleared in both copies before the headers are
  // compared.
  Set32(headBefore, ChecksumOffset(out), 0);
  Set32(headAfter, ChecksumOffset(out), 0);
  // The resource directory's size may differ: the layout is the library's own.
  Set32(headBefore, Locate(out).opt + 96 + 8 * 2 + 4, 0);
  // In a PE32 optional header the data directories start at offset 96 and take 8 bytes each. Entry
  // 2 is at 96 + 16 = 112, and its size field follows 4 bytes later, at 116.
  Set32(headAfter, Locate(out).opt + 96 + 8 * 2 + 4, 0);
  EXPECT_EQ(headAfter, headBefore);
}

TEST(PeRewrite, ReplacingDataMovesRelocAndUpdatesHeaders) {
  const Built built = BuildImage({});
  const auto before = Sections(built.image);
  const SectionRow& oldRsrc = Named(before, ".rsrc");
  const SectionRow& oldReloc = Named(before, ".reloc");
  // Smaller, equal, slightly larger, one page more, several pages more.
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{299}, size_t{300}, size_t{301}, size_t{0x1001}, size_t{0x3000}, size_t{100000}}) {
    SCOPED_TRACE("new size " + std::to_string(size));
    // Each round starts from the original image, so the sizes do not build on one another. 299,
    // 300 and 301 lie around the 300 bytes that TFRMFILES has at first, and 0x1001 is one byte
    // more than a page.
    PeImage image = Parse(built.image);
    const Bytes payload = Pattern(size, 77);
    image.SetRcData("tfrmfiles", payload);
    // A second resource changes in the same build, so the data of both has to be placed anew. With
    // a size of 1 it becomes empty, as 1 / 2 is 0.
    image.SetRcData("TForm1", Pattern(size / 2, 78));
    const Bytes out = image.Build();
    ExpectWellFormed(out);

    // Entries 2 and 3 of the table are TFRMFILES and TFORM1. The requests above spell them
    // differently, but replacing data must not rename a resource.
    std::vector<Res> expected = DefaultResources();
    expected[2].data = payload;  // each keeps its stored name, language and codepage
    expected[3].data = Pattern(size / 2, 78);
    EXPECT_EQ(WalkResources(out), SortedLikeWindows(expected));

    const auto after = Sections(out);
    const SectionRow& rsrc = Named(after, ".rsrc");
    const SectionRow& reloc = Named(after, ".reloc");
    EXPECT_EQ(rsrc.va, oldRsrc.va) << "the resource section stays where it was";
    EXPECT_EQ(rsrc.rawPtr, Align(oldRsrc.rawPtr, 0x1000)) << "and in the file moves up to a page at most";
    EXPECT_EQ(rsrc.rawSize, Align(rsrc.vsize, kFileAlignment));
    // If .rsrc has a virtual size of 0x1001 and the alignment is 0x1000, then .reloc starts 0x2000
    // above it.
    EXPECT_EQ(reloc.va, rsrc.va + Align(rsrc.vsize, kSectionAlignment)) << ".reloc follows it";
    EXPECT_EQ(reloc.rawPtr, rsrc.rawPtr + rsrc.rawSize);
    EXPECT_EQ(DataDir(out, 5), std::make_pair(reloc.va, oldReloc.vsize)) << "base relocation directory moved along";
    EXPECT_EQ(MappedData(out, reloc), MappedData(built.image, oldReloc)) << "relocation blocks are unchanged";
    // The header field is a sum over sections, so just the difference of the raw sizes may show.
    // When .rsrc grows from 0x600 to 0x1600 bytes in the file, the field grows by 0x1000.
    EXPECT_EQ(Opt32(out, kOptSizeOfInitializedData),
              Opt32(built.image, kOptSizeOfInitializedData) - oldRsrc.rawSize + rsrc.rawSize);
    // .reloc is the last section here, so the file has to end with its raw data.
    EXPECT_EQ(out.size(), reloc.rawPtr + reloc.rawSize);
    std::vector<uint32_t> dataRvas;
    WalkResources(out, &dataRvas);
    for (const uint32_t rva : dataRvas) EXPECT_EQ(rva % 8, 0u) << "data at RVA " << rva;
  }
}

TEST(PeRewrite, DataIsAlignedToEightBytes) {
  Shape shape;
  // Most of these sizes are no multiple of 8, so data packed end to end would lose its alignment.
  // The name strings add up to an uneven amount as well: four of 2 + 2 bytes and one of 2 + 16
  // bytes make 34.
  shape.resources = {{"#10", "A", 0, 0, Pattern(1, 1)}, {"#10", "B", 0, 0, Pattern(3, 2)},
                    {"#10", "C", 0, 0, Pattern(13, 3)}, {"#10", "D", 0, 0, Pattern(8, 4)},
                    {"#10", "ODD_NAME", 0, 0, Pattern(5, 5)}};
  const Bytes out = Parse(BuildImage(shape).image).Build();
  std::vector<uint32_t> dataRvas;
  EXPECT_EQ(WalkResources(out, &dataRvas), SortedLikeWindows(shape.resources));
  ASSERT_EQ(dataRvas.size(), 5u);
  for (const uint32_t rva : dataRvas) EXPECT_EQ(rva % 8, 0u) << "data at RVA " << rva;
}

TEST(PeRewrite, AddsAndRemovesRcData) {
  const Built built = BuildImage({});
  PeImage image = Parse(built.image);
  image.SetRcData("payload2", Text("second payload"));
  // The result tells whether something was removed. Removing a name that is absent is no error, so
  // the two calls below return false and do not throw.
  EXPECT_TRUE(image.RemoveRcData("tform1"));
  EXPECT_FALSE(image.RemoveRcData("tform1")) << "already gone";
  EXPECT_FALSE(image.RemoveRcData("nothing"));
  const Bytes out = image.Build();
  ExpectWellFormed(out);

  std::vector<Res> expected = DefaultResources();
  expected.erase(expected.begin() + 3);  // TFORM1
  // A new resource gets the upper-case form of its name and codepage 0.
  expected.push_back({"#10", "PAYLOAD2", 1033, 0, Text("second payload")});  // the language most resources use
  EXPECT_EQ(WalkResources(out), SortedLikeWindows(expected));

  // Removing the last RCDATA removes the type; the rest stays.
  PeImage again = Parse(out);
  EXPECT_TRUE(again.RemoveRcData("TFRMFILES"));
  EXPECT_TRUE(again.RemoveRcData("Payload2"));
  const Bytes emptied = again.Build();
  ExpectWellFormed(emptied);
  for (const Res& r : WalkResources(emptied)) EXPECT_NE(r.type, "#10") << r;
  // The image began with six resources, two of them RCDATA. One of those was replaced by PAYLOAD2,
  // and with all RCDATA gone the other four are left.
  EXPECT_EQ(WalkResources(emptied).size(), 4u);
}

// Resources of any type by type, name and language, as pack sets version
// information, icons and string tables: replaced in place (codepage kept),
// added beside their namesakes in other languages, and removed type by type.
TEST(PeRewrite, SetsFindsAndRemovesResourcesOfAnyType) {
  using sfx::pe::ResourceId;
  const Built built = BuildImage({});
  PeImage image = Parse(built.image);
  // Here a resource is identified by type, name and language together, unlike in the RCDATA calls,
  // which take a name alone.
  const ResourceId version = ResourceId::FromId(16), icon = ResourceId::FromId(3), one = ResourceId::FromId(1);
  image.SetResource(version, one, 1033, Text("version"), 1200);
  image.SetResource(icon, one, 1033, Text("new icon"));  // replaces the 48-byte icon
  image.SetResource(icon, ResourceId::FromId(2), 1033, Text("second icon"));
  // TFORM1 exists in language 1031, so its data is replaced, and the codepage 7 given here has no
  // effect: 1252 stays. The version resource above is new and does take its 1200.
  image.SetResource(ResourceId::FromId(10), ResourceId::FromName(u"TFORM1"), 1031, Text("form"), 7);
  // The same name in another language is a resource of its own, so this adds one and leaves the
  // 1031 data alone.
  image.SetResource(ResourceId::FromId(10), ResourceId::FromName(u"TFORM1"), 1033, Text("form in English"));
  EXPECT_EQ(image.FindResource(icon, one, 1033), Text("new icon"));
  EXPECT_EQ(image.FindResource(icon, one, 1031), std::nullopt) << "another language";
  EXPECT_EQ(image.FindResource(ResourceId::FromId(6), one, 1033), std::nullopt) << "a type the image lacks";
  const Bytes out = image.Build();
  ExpectWellFormed(out);

  std::vector<Res> expected = DefaultResources();
  expected[1].data = Text("new icon");
  expected[3].data = Text("form");  // its codepage 1252 kept
  expected.push_back({"#16", "#1", 1033, 1200, Text("version")});
  expected.push_back({"#3", "#2", 1033, 0, Text("second icon")});
  expected.push_back({"#10", "TFORM1", 1033, 0, Text("form in English")});
  EXPECT_EQ(WalkResources(out), SortedLikeWindows(expected));

  PeImage again = Parse(out);
  // The count covers every name of the type: icon 1, which was replaced, and icon 2, which was
  // added.
  EXPECT_EQ(again.RemoveResources(icon), 2u);
  EXPECT_EQ(again.RemoveResources(icon), 0u) << "already gone";
  // These are TFRMFILES and the two languages of TFORM1.
  EXPECT_EQ(again.RemoveResources(ResourceId::FromId(10)), 3u) << "every name and language";
  const Bytes emptied = again.Build();
  ExpectWellFormed(emptied);
  std::vector<Res> left;
  for (const Res& r : expected)
    if (r.type != "#3" && r.type != "#10") left.push_back(r);
  EXPECT_EQ(WalkResources(emptied), SortedLikeWindows(left));
}

TEST(PeRewrite, RefusesUnusableNames) {
  PeImage image = Parse(BuildImage({}).image);
  // A leading "#" is how the text form marks an id, so a name that starts with one could not be
  // told from an id.
  for (const char* name : {"", "#5", "#NAME"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(image.SetRcData(name, Text("x")), PeError);
  }
  // A name string is stored behind a 16-bit count, which can express 65535 units at most. 70000
  // does not fit.
  EXPECT_THROW(image.SetRcData(std::string(70000, 'N'), Text("x")), PeError);
}

TEST(PeRewrite, OutputIsReproducible) {
  const Built built = BuildImage({});
  PeImage first = Parse(built.image);
  first.SetRcData("TFRMFILES", Pattern(5000, 1));
  first.SetRcData("ZZZ", Text("z"));
  first.SetRcData("AAA", Text("a"));
  const Bytes once = first.Build();
  // Build must leave the image object as it was, or a second call would give other bytes.
  EXPECT_EQ(first.Build(), once) << "building twice";
  // The same changes in another order, and a rebuild of the result, give the same bytes.
  PeImage second = Parse(built.image);
  // The names are given in lower case and in another order. Both differences must vanish, because
  // names are stored in upper case and the directory is sorted.
  second.SetRcData("aaa", Text("a"));
  second.SetRcData("zzz", Text("z"));
  second.SetRcData("tfrmfiles", Pattern(5000, 1));
  EXPECT_EQ(second.Build(), once);
  // The output is a fixed point: reading it and building it without a change gives the same bytes
  // again.
  EXPECT_EQ(Parse(once).Build(), once);
}

TEST(PeRewrite, DiscardableSectionsBehindRelocMoveToo) {
  Shape shape;
  shape.debugAfterReloc = true;
  const Built built = BuildImage(shape);
  PeImage image = Parse(built.image);
  // 0x2345 bytes do not fit into two pages of 0x1000, so .rsrc needs at least three, and the two
  // sections behind it have to move up.
  image.SetRcData("TFRMFILES", Pattern(0x2345, 5));
  const Bytes out = image.Build();
  ExpectWellFormed(out);
  const auto after = Sections(out);
  ASSERT_EQ(after.back().name, ".debug");
  // .debug may get a new address and a new place in the file, but its raw bytes must be the same.
  EXPECT_EQ(RawData(out, after.back()), RawData(built.image, Sections(built.image).back()));
  EXPECT_EQ(DataDir(out, 5).first, Named(after, ".reloc").va);
}

TEST(PeRewrite, KeepsSymbolTableDropsSignatureAndOverlay) {
  Shape shape;
  shape.symbols = true;
  shape.certificate = true;
  shape.overlay = Text("appended data");
  const Built built = BuildImage(shape);
  PeImage image = Parse(built.image);
  EXPECT_TRUE(image.HasCertificate());
  // What will be lost is known right after parsing: everything behind the symbol and string
  // tables, here the certificate and the overlay together.
  EXPECT_EQ(image.DroppedTrailingBytes(), built.image.size() - built.symbolsEnd);
  image.SetRcData("TFRMFILES", Pattern(0x1800, 6));
  const Bytes out = image.Build();
  ExpectWellFormed(out);  // includes: no certificate entry left

  const Layout l = Locate(out);
  // The COFF header holds the file offset of the symbol table at 8 and the number of symbols at
  // 12. The offset must follow the sections when they grow, while the count stays at 3.
  const uint32_t symbols = Get32(out, l.coff + 8);
  EXPECT_EQ(symbols, Sections(out).back().rawPtr + Sections(out).back().rawSize) << "right behind the sections";
  EXPECT_EQ(Get32(out, l.coff + 12), 3u);
  // The range runs to the end of the file and not to an expected length, so anything left behind
  // the string table would make the comparison fail.
  const Bytes kept(out.data() + symbols, out.data() + out.size());
  const Bytes original(built.image.data() + built.symbolsAt, built.image.data() + built.symbolsEnd);
  EXPECT_EQ(kept, original) << "symbols and strings are kept, the signature and the overlay are not";
  EXPECT_FALSE(Parse(out).HasCertificate());
  EXPECT_EQ(Parse(out).DroppedTrailingBytes(), 0u);
}

TEST(PeRewrite, CreatesResourceSectionWhenMissing) {
  Shape shape;
  shape.resourceSection = false;
  shape.symbols = true;
  const Built built = BuildImage(shape);
  const PeImage plain = Parse(built.image);
  EXPECT_FALSE(plain.HasResourceSection());
  EXPECT_TRUE(plain.Resources().empty());
  EXPECT_EQ(plain.FindRcData("X"), std::nullopt);
  // Nothing to add: no section is created.
  const Bytes unchanged = plain.Build();
  EXPECT_EQ(Locate(unchanged).sections, Locate(built.image).sections);
  EXPECT_EQ(unchanged, built.image) << "a valid image without overlay comes back as it was";

  PeImage image = Parse(built.image);
  image.SetRcData("tfrmfiles", Text("new payload"));
  const Bytes out = image.Build();
  ExpectWellFormed(out);
  const auto rows = Sections(out);
  ASSERT_EQ(rows.size(), Sections(built.image).size() + 1);
  const SectionRow& rsrc = rows.back();
  EXPECT_EQ(rsrc.name, ".rsrc");
  EXPECT_EQ(rsrc.chars, 0x40000040u);
  EXPECT_EQ(DataDir(out, 2).first, rsrc.va);
  // The language is 0 here, since the image had no resources whose language the new one could
  // take. In AddsAndRemovesRcData the same call gives 1033.
  EXPECT_EQ(WalkResources(out), (std::vector<Res>{{"#10", "TFRMFILES", 0, 0, Text("new payload")}}));
  EXPECT_EQ(Opt32(out, kOptSizeOfInitializedData), Opt32(built.image, kOptSizeOfInitializedData) + rsrc.rawSize);
  // The symbol table moves behind the new section, and its bytes, together with the strings after
  // it, are the same as before.
  EXPECT_EQ(Bytes(out.data() + Get32(out, Locate(out).coff + 8), out.data() + out.size()),
            Bytes(built.image.data() + built.symbolsAt, built.image.data() + built.image.size()));
  // The new section is an ordinary one for the next rewrite.
  PeImage next = Parse(out);
  next.SetRcData("TFRMFILES", Pattern(0x2100, 2));
  const Bytes grown = next.Build();
  ExpectWellFormed(grown);
  EXPECT_EQ(Parse(grown).RcData("tfrmfiles"), Pattern(0x2100, 2));
}

// Images that parse but whose resource section cannot be rewritten.
TEST(PeRewrite, RefusesWhatCannotBeMoved) {
  struct Case {
    const char* what;
    Shape shape;
    std::function<void(Bytes&, const Built&)> change;
  };
  Shape codeAfter;
  codeAfter.codeAfterResources = true;
  Shape relocInto;
  relocInto.relocIntoResources = true;
  Shape noRoom;
  noRoom.resourceSection = false;
  // The sum is 132 + 20 + 224 + 120 = 496, or 0x1F0: the file header at 0x84, then the optional
  // header, then three section headers of 40 bytes. No byte is left for a fourth header, so .rsrc
  // cannot be added.
  noRoom.sizeOfHeaders = 0x84 + 20 + 224 + 3 * 40;  // exactly the end of the section table
  Shape inUse = noRoom;
  // Here the headers reach to 0x400, so there is room behind 0x1F0. The case then sets a byte
  // within the next 40, and a new section header would overwrite it.
  inUse.sizeOfHeaders = 0x400;
  const Case cases[] = {
      {"code section behind .rsrc", codeAfter, nullptr},
      {"relocation into .rsrc", relocInto, nullptr},
      {"no room for a section header", noRoom, nullptr},
      {"bytes after the section table in use", inUse,
       [](Bytes& b, const Built&) { b.at(Locate(b).table + 3 * 40 + 5) = 1; }},
      {"debug directory inside .reloc", Shape{},
       [](Bytes& b, const Built&) {
         // Directory entry 6 is made to point into .reloc. That section would move when the
         // resources grow, and the address in the entry would no longer fit.
         const auto reloc = Named(Sections(b), ".reloc");
         Set32(b, Locate(b).opt + 96 + 8 * 6, reloc.va);
         Set32(b, Locate(b).opt + 96 + 8 * 6 + 4, 8);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built built = BuildImage(c.shape);
    if (c.change) c.change(built.image, built);
    // Parsing happens outside the try block, so a PeError from here would end the test as a
    // failure. These images are valid to read, and the refusal is expected from Build.
    PeImage image = Parse(built.image);
    image.SetRcData("TFRMFILES", Text("x"));
    try {
      (void)image.Build();
      ADD_FAILURE() << "Build succeeded";
    } catch (const PeError& e) {
      EXPECT_STREQ(e.ClassName(), "PeError");
      // The message must stay on one line.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

// ===========================================================================
// The checksum

TEST(PeChecksum, KnownSums) {
  struct Case {
    Bytes file;
    size_t field;
    uint32_t expected;
  };
  // The expected values are the folded sum of the 16-bit words plus the length: 01 00 02 00 gives
  // 1 + 2 = 3, plus 4. A field offset of 100 lies behind these files, so no byte is left out. In
  // the last case bytes 1 to 4 count as zero, and 0x11 is the upper half of its word: 0x1100 + 6.
  const Case cases[] = {
      {{}, 0, 0},
      {{0x01, 0x00, 0x02, 0x00}, 100, 3 + 4},                            // plain words
      {{0x01, 0x00, 0xff, 0xff, 0xff, 0xff, 0x05, 0x00}, 2, 1 + 5 + 8},  // the field counts as zero
      {{0xff, 0xff, 0x02, 0x00}, 100, 0x0002 + 4},                       // 0xffff + 2 carries back in
      {{0x34, 0x12, 0x07}, 100, 0x1234 + 0x0007 + 3},                    // odd length: last byte padded
      {{0x00, 0xaa, 0xbb, 0xcc, 0xdd, 0x11}, 1, 0x1100 + 6},             // unaligned field: bytes 1..4
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sfx::pe::ComputeChecksum(c.file, c.field), c.expected) << "length " << c.file.size();
  }
}

// The sum as the format describes it, one 16-bit word at a time, the carry
// folded back in after every word.
uint32_t ChecksumWordByWord(const Bytes& file, size_t field) {
  // Gives zero behind the end, which pads an odd length, and zero for the four bytes of the field.
  // The test i >= field comes first, because the unsigned difference would wrap for smaller
  // offsets.
  const auto byteAt = [&](size_t i) -> uint32_t {
    return i >= file.size() || (i >= field && i - field < 4) ? 0 : file[i];
  };
  uint32_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    sum += byteAt(i) | byteAt(i + 1) << 8;
    // One fold per word is enough. The largest sum is 0xffff + 0xffff = 0x1fffe, which folds to
    // 0xfffe + 1 = 0xffff and fits into 16 bits again.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  // The length is added after the last fold and is not folded itself, so the result may exceed 16
  // bits.
  return sum + static_cast<uint32_t>(file.size());
}

// Every length, every place of the field (odd ones leave the rest at an odd
// offset), and data that carries often (bytes near 0xff) or rarely.
TEST(PeChecksum, AgreesWithTheWordByWordSum) {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  // Fill 0 is all zeros, fill 1 gives bytes from 0xf0 to 0xff, which carry at almost every word,
  // and fill 2 gives bytes of any value.
  for (int fill : {0, 1, 2}) {
    for (size_t length = 0; length <= 72; ++length) {
      Bytes file(length);
      for (auto& b : file)
        b = fill == 0   ? 0
            : fill == 1 ? static_cast<uint8_t>(0xf0 | (next() >> 28))
                        : static_cast<uint8_t>(next() >> 24);
      // Going past the length covers a field that hangs over the end of the file and one that lies
      // wholly behind it.
      for (size_t field = 0; field <= length + 5; ++field) {
        ASSERT_EQ(sfx::pe::ComputeChecksum(file, field), ChecksumWordByWord(file, field))
            << "fill " << fill << ", length " << length << ", field at " << field;
      }
    }
  }
  Bytes large(1 << 20);
  for (auto& b : large) b = static_cast<uint8_t>(next() >> 24);
  // The last offset leaves three bytes of the field inside the file and one behind it, and 0x99 is
  // an odd place far from both ends.
  for (size_t field : {size_t{0}, size_t{0x99}, large.size() - 3})
    EXPECT_EQ(sfx::pe::ComputeChecksum(large, field), ChecksumWordByWord(large, field)) << "field at " << field;
}

// A file summed in pieces, cut at every place (odd cuts leave the rest at an
// odd offset), gives its checksum, whether each piece is added as bytes or
// as the sum of a PeChecksum of its own.
TEST(PeChecksum, PiecesGiveTheWholeFilesSum) {
  uint32_t seed = 777;
  Bytes file(67);
  for (auto& b : file) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  // A field offset behind the 67 bytes, so ComputeChecksum treats none of them as zero and the
  // pieces can be compared with the plain sum.
  const size_t noField = file.size() + 8;
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    for (size_t second = cut; second <= file.size(); second += 5) {
      const std::span<const uint8_t> all(file);
      // The three parts cover the file without a gap, and some are empty, for example the first
      // when cut is 0. Stepping by 5 makes the second cut alternate between odd and even offsets.
      const std::span<const uint8_t> parts[] = {all.first(cut), all.subspan(cut, second - cut), all.subspan(second)};
      sfx::pe::PeChecksum asBytes, asSums;
      for (const auto& part : parts) {
        asBytes.Add(part);
        sfx::pe::PeChecksum own;
        own.Add(part);
        // The sum of a piece is not enough by itself. If the pieces before it have an odd length,
        // its bytes fall into the other halves of the words, so the lengths have to be passed
        // along.
        asSums.AddSum(own.Sum(), part.size());
      }
      ASSERT_EQ(asBytes.Value(), sfx::pe::ComputeChecksum(file, noField)) << "cuts at " << cut << ", " << second;
      ASSERT_EQ(asSums.Value(), sfx::pe::ComputeChecksum(file, noField)) << "cuts at " << cut << ", " << second;
      ASSERT_EQ(asSums.Length(), file.size());
    }
  }
  sfx::pe::PeChecksum zeros;
  zeros.Add(std::span<const uint8_t>(file).first(3));
  // Skipped zeros add nothing to the sum of the words but do count in the length: 3 bytes and 5
  // skipped must equal a file of 8 bytes.
  zeros.Skip(5);
  Bytes padded(file.begin(), file.begin() + 3);
  padded.resize(8, 0);
  EXPECT_EQ(zeros.Value(), sfx::pe::ComputeChecksum(padded, noField)) << "zeros skipped";
}

// ===========================================================================
// Damaged and foreign input

TEST(PeDamaged, EachCorruptionIsRefused) {
  struct Case {
    const char* what;
    const char* message;  // a part of the message that shows it was refused for this reason
    // Gets the image to damage and the builder's record of it, whose offsets lead to the
    // directories, strings and data entries.
    std::function<void(Bytes&, const Built&)> change;
    bool symbols = false;
  };
  const auto opt = [](const Bytes& b) { return Locate(b).opt; };
  // Writes one field of a section header, found by the section's name. The offsets used below are
  // 8 for the virtual size, 12 for the RVA, 16 for the raw size and 20 for the raw pointer.
  const auto sectionField = [](Bytes& b, const std::string& name, size_t field, uint32_t v) {
    Set32(b, Named(Sections(b), name).header + field, v);
  };
  // One case a line.
  // clang-format off
  const std::vector<Case> cases = {
      {"empty file", "no MZ", [](Bytes& b, const Built&) { b.clear(); }},
      {"only a DOS header", "PE header offset", [](Bytes& b, const Built&) { b.resize(64); }},
      {"no MZ", "no MZ", [](Bytes& b, const Built&) { Set16(b, 0, 0x4d5a); }},
      {"PE offset beyond the file", "PE header offset", [](Bytes& b, const Built&) { Set32(b, 0x3c, 0xfffffff0); }},
      {"no PE signature", "no PE signature", [](Bytes& b, const Built&) { Set32(b, 0x80, 0x00004551); }},
      {"amd64 machine", "machine type 0x8664", [](Bytes& b, const Built&) { Set16(b, Locate(b).coff, 0x8664); }},
      {"PE32+ magic", "PE32+", [&](Bytes& b, const Built&) { Set16(b, opt(b), 0x20b); }},
      {"unknown magic", "magic 0x107", [&](Bytes& b, const Built&) { Set16(b, opt(b), 0x107); }},
      {"optional header too small", "fewer than a PE32 header", [](Bytes& b, const Built&) { Set16(b, Locate(b).coff + 16, 90); }},
      {"optional header beyond the file", "optional header", [](Bytes& b, const Built&) { Set16(b, Locate(b).coff + 16, 0xfff0); }},
      {"absurd data directory count", "data directories", [&](Bytes& b, const Built&) { Set32(b, opt(b) + 92, 0x40000000); }},
      {"zero FileAlignment", "FileAlignment", [&](Bytes& b, const Built&) { Set32(b, opt(b) + 36, 0); }},
      {"FileAlignment not a power of two", "FileAlignment", [&](Bytes& b, const Built&) { Set32(b, opt(b) + 36, 0x300); }},
      {"SectionAlignment below FileAlignment", "SectionAlignment", [&](Bytes& b, const Built&) { Set32(b, opt(b) + 32, 0x100); }},
      {"no sections", "no sections", [](Bytes& b, const Built&) { Set16(b, Locate(b).coff + 2, 0); }},
      {"absurd section count", "65535 sections", [](Bytes& b, const Built&) { Set16(b, Locate(b).coff + 2, 0xffff); }},
      {"section table past SizeOfHeaders", "section table", [](Bytes& b, const Built&) { Set16(b, Locate(b).coff + 2, 30); }},
      {"SizeOfHeaders beyond the file", "SizeOfHeaders", [&](Bytes& b, const Built&) { Set32(b, opt(b) + kOptSizeOfHeaders, 0x7fffffff); }},
      {"section data beyond the file", "'.rsrc'",
       [&](Bytes& b, const Built&) { sectionField(b, ".rsrc", 16, 0x100000); }},
      {"section data pointer beyond the file", "'.reloc'",
       [&](Bytes& b, const Built&) { sectionField(b, ".reloc", 20, 0xfffffe00); }},
      {"section data inside the headers", "overlaps the headers", [&](Bytes& b, const Built&) { sectionField(b, ".text", 20, 0x100); }},
      {"section data overlapping", "overlap in the file", [&](Bytes& b, const Built&) { sectionField(b, ".data", 20, 0x400); }},
      {"sections overlapping in memory", "'.data' at RVA 0x1000", [&](Bytes& b, const Built&) { sectionField(b, ".data", 12, 0x1000); }},
      {"section address unaligned", "not aligned", [&](Bytes& b, const Built&) { sectionField(b, ".data", 12, 0x2100); }},
      {"section beyond 4 GiB", "4 GiB", [&](Bytes& b, const Built&) {
         // 0xfffff000 + 0x2000 is 0x100001000, which in 32 bits would wrap to 0x1000 and look like
         // a low address.
         sectionField(b, ".reloc", 12, 0xfffff000);
         sectionField(b, ".reloc", 8, 0x2000);
       }},
      {"SizeOfImage too small", "SizeOfImage", [&](Bytes& b, const Built&) { Set32(b, opt(b) + kOptSizeOfImage, 0x2000); }},
      {"resource directory outside the sections", "outside every section", [&](Bytes& b, const Built&) { Set32(b, opt(b) + 96 + 16, 0x900000); }},
      {"resource directory inside a section", "does not start a section", [&](Bytes& b, const Built& i) { Set32(b, opt(b) + 96 + 16, i.rsrcVa + 8); }},
      {"resource directory larger than its section", "larger than its section",
       [&](Bytes& b, const Built&) { Set32(b, opt(b) + 96 + 16 + 4, 0x100000); }},
      {"root claims too many entries", "claims 65536 entries", [](Bytes& b, const Built& i) { Set16(b, i.rsrcFile + 14, 0xffff); }},
      {"named and id counts swapped", "counted among the named", [](Bytes& b, const Built& i) {
         // The total stays the same, but the first id entry now falls into the named part, where
         // entries must have the top bit set.
         Set16(b, i.rsrcFile + 12, static_cast<uint16_t>(Get16(b, i.rsrcFile + 12) + 1));
         Set16(b, i.rsrcFile + 14, static_cast<uint16_t>(Get16(b, i.rsrcFile + 14) - 1));
       }},
      {"type entry holds data", "holds data", [](Bytes& b, const Built& i) {
         // The offset field of the first root entry is at 16 + 4 = 20. Clearing its top bit turns
         // a subdirectory into a data entry, two levels too early.
         Set32(b, i.rsrcFile + 20, Get32(b, i.rsrcFile + 20) & 0x7fffffffu);
       }},
      {"subdirectory beyond the section", "end of the resource section", [](Bytes& b, const Built& i) { Set32(b, i.rsrcFile + 20, 0xfffffff0u); }},
      {"loop back to the root", "reached twice", [](Bytes& b, const Built& i) {
         // A subdirectory at offset 0 is the root itself, so a reader that did not remember where
         // it has been would go round in circles.
         Set32(b, i.rsrcFile + i.tree.typeDirs[0] + 20, 0x80000000u);
       }},
      {"shared subtree", "reached twice", [](Bytes& b, const Built& i) {
         Set32(b, i.rsrcFile + 28, Get32(b, i.rsrcFile + 20));  // second type entry -> first type's directory
       }},
      {"fourth level", "fourth directory level", [](Bytes& b, const Built& i) {
         // A language entry has to lead to data. Here it leads to another directory, which would
         // make a fourth level.
         Set32(b, i.rsrcFile + i.tree.nameDirs[0] + 20, 0x80000000u | i.tree.nameDirs[1]);
       }},
      {"named language", "named language", [](Bytes& b, const Built& i) {
         // The entry also gets the offset of a string that exists, so it is well formed as a named
         // entry and is wrong just for being a language.
         Set16(b, i.rsrcFile + i.tree.nameDirs[0] + 12, 1);  // CUSTOM/#7 has one language: now named
         Set16(b, i.rsrcFile + i.tree.nameDirs[0] + 14, 0);
         Set32(b, i.rsrcFile + i.tree.nameDirs[0] + 16, 0x80000000u | i.tree.strings[0]);
       }},
      {"language id above 16 bits", "16 bits", [](Bytes& b, const Built& i) {
         // The lower 16 bits are 0x0409, a usable language, so a reader that cut the value to 16
         // bits would not notice.
         Set32(b, i.rsrcFile + i.tree.nameDirs[0] + 16, 0x00010409);
       }},
      {"duplicate type id", "twice", [](Bytes& b, const Built& i) {
         // Entry 0 is the named type, so entries 1 and 2 are the first two with ids.
         Set32(b, i.rsrcFile + 16 + 8 * 2, Get32(b, i.rsrcFile + 16 + 8 * 1));  // two id entries, same id
       }},
      {"data entry beyond the section", "resource data entry", [](Bytes& b, const Built& i) {
         // The top bit is clear, so this is still a data entry, but its offset is far behind the
         // section.
         Set32(b, i.rsrcFile + i.tree.nameDirs[0] + 20, 0x7ffffff0u);
       }},
      {"data before the section", "outside the resource section", [](Bytes& b, const Built& i) { Set32(b, i.rsrcFile + i.tree.dataEntries[0], 0x100); }},
      {"data beyond the section", "outside the resource section", [](Bytes& b, const Built& i) {
         Set32(b, i.rsrcFile + i.tree.dataEntries[0], i.rsrcVa + 0x1000);
       }},
      {"data size beyond the section", "outside the resource section", [](Bytes& b, const Built& i) {
         // With a size this large, the RVA plus the size wraps in 32 bits, so a check on a 32-bit
         // sum would pass.
         Set32(b, i.rsrcFile + i.tree.dataEntries[0] + 4, 0xfffffff0u);
       }},
      {"data shared by two entries", "overlaps the data", [](Bytes& b, const Built& i) {
         Set32(b, i.rsrcFile + i.tree.dataEntries[1], Get32(b, i.rsrcFile + i.tree.dataEntries[0]));
       }},
      {"data over the directory tables", "overlaps the directory table", [](Bytes& b, const Built& i) {
         Set32(b, i.rsrcFile + i.tree.dataEntries[0], i.rsrcVa + 4);
       }},
      {"data entry reached twice", "reached twice", [](Bytes& b, const Built& i) {
         Set32(b, i.rsrcFile + i.tree.nameDirs[1] + 20, i.tree.dataEntries[0]);
       }},
      {"name string beyond the section", "name string", [](Bytes& b, const Built& i) { Set16(b, i.rsrcFile + i.tree.strings[0], 0xffff); }},
      {"name string offset beyond the section", "name string", [](Bytes& b, const Built& i) { Set32(b, i.rsrcFile + 16, 0xfffffff0u); }},
      {"empty name", "is empty", [](Bytes& b, const Built& i) { Set16(b, i.rsrcFile + i.tree.strings[0], 0); }},
      {"symbol table beyond the file", "symbol table", [](Bytes& b, const Built&) { Set32(b, Locate(b).coff + 12, 1000); }, true},
      {"symbol pointer beyond the file", "symbol table", [](Bytes& b, const Built&) { Set32(b, Locate(b).coff + 8, 0xfffffff0u); }, true},
      {"string table beyond the file", "string table", [](Bytes& b, const Built& i) { Set32(b, i.stringsAt, 0x7fffffff); }, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shape shape;
    shape.symbols = c.symbols;
    Built built = BuildImage(shape);
    // Without this check a mistake in the builder could make every case pass for the wrong reason.
    ASSERT_NO_THROW(Parse(built.image)) << "the unchanged image must be valid";
    c.change(built.image, built);
    try {
      PeImage image(built.image);
      ADD_FAILURE() << "accepted";
    } catch (const PeError& e) {
      // The class of the error is not enough: a damaged image can break several rules, and the
      // message shows that the intended one was found.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << "one line";
    }
  }
}

TEST(PeDamaged, EveryTruncationIsRefused) {
  Shape shape;
  shape.symbols = true;
  const Built built = BuildImage(shape);
  for (size_t length = 0; length < built.image.size(); ++length) {
    const Bytes prefix(built.image.begin(), built.image.begin() + static_cast<ptrdiff_t>(length));
    // Up to symbolsEnd each byte belongs to something that the headers describe, so a shorter file
    // is refused. Bytes from there on are not needed for a valid image.
    if (length < built.symbolsEnd) {
      EXPECT_THROW(PeImage{prefix}, PeError) << "length " << length;
    } else {
      EXPECT_NO_THROW(PeImage{prefix}) << "length " << length;
    }
  }
}

// Every byte of the headers and the resource section set to a few values:
// each result is either refused with PeError or is an image that can be
// rewritten (or refused) and read back. Nothing else may happen.
TEST(PeDamaged, ChangedBytesNeverEscapeAsOtherErrors) {
  Shape shape;
  shape.symbols = true;
  const Built built = BuildImage(shape);
  const SectionRow rsrc = Named(Sections(built.image), ".rsrc");
  std::vector<size_t> offsets;
  for (size_t at = 0; at < 0x300; ++at) offsets.push_back(at);
  for (size_t at = rsrc.rawPtr; at < rsrc.rawPtr + rsrc.vsize; ++at) offsets.push_back(at);
  size_t refused = 0, accepted = 0;
  for (const size_t at : offsets) {
    // The values are all bits clear, all bits set, the lowest bit flipped and the highest bit
    // flipped. Where the byte already is 0x00 or 0xff, one round runs on the unchanged image.
    for (const int value : {0x00, 0xff, built.image[at] ^ 0x01, built.image[at] ^ 0x80}) {
      Bytes changed = built.image;
      changed[at] = static_cast<uint8_t>(value);
      try {
        PeImage image{changed};
        ++accepted;
        // An accepted image may still be refused when it is rewritten, so PeError is fine here
        // too. Another exception is not caught by this block and reaches the outer handler, which
        // reports it.
        try {
          image.SetRcData("TFRMFILES", Pattern(0x1100, 1));
          PeImage again{image.Build()};
          EXPECT_EQ(again.RcData("TFRMFILES"), Pattern(0x1100, 1)) << "offset " << at;
        } catch (const PeError&) {
        }
      } catch (const PeError&) {
        ++refused;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "offset " << at << " value " << value << ": " << e.what();
      }
    }
  }
  // Both counts must be above zero, or the loop would have exercised one of the two outcomes
  // alone.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(accepted, 0u);
}

// The installer's own check (platform/resource_bounds.h) over an image as
// the loader maps it: the headers, and the resource section at its RVA.
bool InstallerFindsInBounds(const Bytes& file) {
  // The header check gets the first 4096 bytes at most, as if it saw just the first page of the
  // mapped image.
  const auto bounds = sfx::LoadedResourceBounds({file.data(), std::min<size_t>(file.size(), 4096)});
  if (!bounds) return false;
  // A section size of zero means that there are no resources, and so nothing that could be out of
  // bounds.
  if (bounds->sectionSize == 0) return true;
  // The section as mapped: its bytes in the file, zeros after them.
  Bytes mapped;
  // Reading the section table of a damaged image can throw. This counts as not in bounds, like the
  // other failures.
  try {
    for (const SectionRow& row : Sections(file)) {
      if (row.va != bounds->sectionRva) continue;
      mapped.assign(size_t(bounds->sectionSize), 0);
      // The smallest of three limits: the raw size, the size in memory, and what the file really
      // holds behind the raw pointer. The pointer is compared with the file size first, since the
      // unsigned difference would wrap for one that lies beyond it.
      const uint64_t stored =
          std::min<uint64_t>({row.rawSize, mapped.size(), row.rawPtr < file.size() ? file.size() - row.rawPtr : 0});
      if (stored) std::copy_n(file.begin() + ptrdiff_t(row.rawPtr), size_t(stored), mapped.begin());
    }
  } catch (const std::exception&) {
    return false;
  }
  // If no section header matched the RVA, mapped is still empty and size is 0. The comparison
  // below then returns false before any pointer into it is formed.
  const uint64_t from = bounds->directoryRva - bounds->sectionRva;
  const uint64_t size = std::min<uint64_t>(bounds->sectionSize, mapped.size());
  if (from >= size) return false;
  return sfx::ResourceTreeInBounds({mapped.data() + from, size_t(size - from)}, *bounds);
}

TEST(PeDamaged, TheInstallersCheckOfItsResourcesAgreesWithTheReader) {
  struct Case {
    uint64_t rva, size;
    bool inside;
  } cases[] = {
      {0x4000, 0x100, true}, {0x4F00, 0x100, true},      {0x4F00, 0x101, false},      {0x3FFF, 0x10, false},
      {0x4000, 0, true},     {0x48004000, 0x100, false}, {0x4000, 0xFFFFFFFF, false},
  };
  // The section ends at 0x5000. 0x4F00 + 0x100 reaches exactly that and is inside, 0x101 is one
  // byte too many, and 0x3FFF starts one byte too early. The values are 64 bits wide, so 0x4000 +
  // 0xFFFFFFFF does not wrap.
  for (const Case& c : cases) {  // a section of 0x1000 bytes at 0x4000 in an image of 0x5000
    EXPECT_EQ(sfx::ResourceDataInBounds({0x4000, 0x1000, 0x5000, 0x4000}, c.rva, c.size), c.inside)
        << std::hex << c.rva << " " << c.size;
  }
  // 0x4900 lies inside the section, which reaches to 0x5000, but behind an image that ends at
  // 0x4800. Both limits have to hold.
  EXPECT_FALSE(sfx::ResourceDataInBounds({0x4000, 0x1000, 0x4800, 0x4000}, 0x4900, 0x10)) << "past SizeOfImage";

  // Every byte of the headers and the resource section changed: the check
  // reads nothing outside what it is given (the sanitizer build sees to
  // that), and passes every tree the reader accepts.
  const Built built = BuildImage(Shape{});
  ASSERT_TRUE(InstallerFindsInBounds(built.image));
  const SectionRow rsrc = Named(Sections(built.image), ".rsrc");
  size_t refused = 0;
  // The offset runs through the first 0x400 bytes, then jumps to the start of .rsrc and runs to
  // the end of its virtual size. The sections in between are left out.
  for (size_t at = 0; at < rsrc.rawPtr + rsrc.vsize; at = at + 1 == 0x400 ? rsrc.rawPtr : at + 1) {
    for (const int value : {0x00, 0xff, built.image[at] ^ 0x01, built.image[at] ^ 0x80}) {
      Bytes changed = built.image;
      changed[at] = static_cast<uint8_t>(value);
      const bool inBounds = InstallerFindsInBounds(changed);
      refused += !inBounds;
      bool read = true;
      try {
        read = PeImage{changed}.HasResourceSection();
      } catch (const PeError&) {
        read = false;
      }
      // The agreement is tested in one direction: what the reader accepts must pass the check. The
      // check may pass images that the reader refuses, and images that lost their resource
      // directory are not compared.
      if (read) {
        EXPECT_TRUE(inBounds) << "offset " << at << " value " << value;
      }
    }
  }
  EXPECT_GT(refused, 0u);
  // A data address moved out of the image, as one changed top byte does:
  // both refuse it.
  for (const uint32_t entry : built.tree.dataEntries) {
    Bytes changed = built.image;
    // The address is stored with its lowest byte first, so byte 3 is the top one. An address of
    // 0x00004000 becomes 0x48004000, as in the table above.
    changed[built.rsrcFile + entry + 3] ^= 0x48;
    EXPECT_FALSE(InstallerFindsInBounds(changed)) << "data entry at " << entry;
    EXPECT_THROW(PeImage{changed}, PeError) << "data entry at " << entry;
  }
}

// ===========================================================================
// Independent readers: wrestool (icoutils)

TEST(PeWrestool, ReadsRewrittenImages) {
  if (!HaveTool("wrestool")) GTEST_SKIP() << "wrestool (icoutils) is not installed";
  PeImage image = Parse(BuildImage({}).image);
  image.SetRcData("TFRMFILES", Pattern(0x2800, 3));
  image.SetRcData("NEWONE", Text("added"));
  const auto file = WriteTemp("rewritten.exe", image.Build());

  std::vector<Res> expected = DefaultResources();
  // Entry 2 of the default table is TFRMFILES.
  expected[2].data = Pattern(0x2800, 3);
  expected.push_back({"#10", "NEWONE", 1033, 0, Text("added")});
  EXPECT_EQ(WrestoolList(file), ListLines(expected));
  for (const Res& r : expected) {
    // The extraction asks for type 10, so resources of other types are compared by their listing
    // alone.
    if (r.type != "#10") continue;
    SCOPED_TRACE(r.name);
    const auto data = RunCommand("wrestool -x --raw --type=10 --name=" + r.name + " " + Shell(file));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(Bytes(data->begin(), data->end()), r.data);
  }
  std::filesystem::remove(file);
}

// ===========================================================================
// Real mingw-w64 images (built with the tests when the cross tools exist)

#ifdef SFX_PE_FIXTURE_DIR
const std::filesystem::path kFixtures = SFX_PE_FIXTURE_DIR;
#endif

class PeRealImage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
#ifdef SFX_PE_FIXTURE_DIR
    // An empty result stands for a missing file. Skipping in SetUp also keeps the test body from
    // running, so the tests may rely on original_ being filled.
    original_ = ReadFile(kFixtures / GetParam());
    if (original_.empty()) GTEST_SKIP() << "fixture " << GetParam() << " is missing";
#else
    GTEST_SKIP() << "no mingw-w64 cross tools were found, so there are no real fixtures";
#endif
  }
  Bytes FixtureFile(const char* name) const {
#ifdef SFX_PE_FIXTURE_DIR
    return ReadFile(kFixtures / name);
#else
    (void)name;
    return {};
#endif
  }
  Bytes original_;
};

TEST_P(PeRealImage, ReadsWhatWindresWrote) {
  const PeImage image = Parse(original_);
  // The stored sum comes from the linker, which makes this a check of ComputeChecksum against an
  // independent implementation.
  EXPECT_EQ(Get32(original_, ChecksumOffset(original_)), sfx::pe::ComputeChecksum(original_, ChecksumOffset(original_)))
      << "the checksum agrees with the linker's";
  // The order follows the type ids 3, 10, 14 and 24, with the two RCDATA names in alphabetical
  // order between the others.
  const auto list = FromLibrary(image.Resources());
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].type, "#3");
  EXPECT_EQ(list[0].data.size(), 48u);
  EXPECT_EQ(list[1].name, "TFORM1") << "windres upper-cases names";
  EXPECT_EQ(list[1].data, FixtureFile("tform1.bin"));
  EXPECT_EQ(list[2].name, "TFRMFILES");
  EXPECT_EQ(list[2].data, FixtureFile("tfrmfiles.bin"));
  EXPECT_EQ(list[3].type, "#14");
  EXPECT_EQ(list[4].type, "#24");
  EXPECT_EQ(list[4].data, FixtureFile("fixture.manifest"));
  EXPECT_EQ(WalkResources(original_), list);
}

TEST_P(PeRealImage, GrowsAndShrinksTheResourceSection) {
  const auto before = Sections(original_);
  std::vector<std::string> namesBefore;
  for (const auto& s : before) namesBefore.push_back(s.name);
  for (const size_t size : {size_t{3}, size_t{0x5000}}) {
    SCOPED_TRACE(size);
    PeImage image = Parse(original_);
    image.SetRcData("TFRMFILES", Pattern(size, 9));
    const Bytes out = image.Build();
    ExpectWellFormed(out);
    auto expected = WalkResources(original_);
    // Index 2 is TFRMFILES, as ReadsWhatWindresWrote shows for the same fixtures.
    expected[2].data = Pattern(size, 9);
    EXPECT_EQ(WalkResources(out), expected);

    const auto after = Sections(out);
    ASSERT_EQ(after.size(), before.size());
    // Sections before .rsrc must keep their address. Those behind it may move, so for them just
    // the raw bytes are compared here.
    bool behindRsrc = false;
    for (size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(before[i].name);
      EXPECT_EQ(after[i].name, before[i].name);
      if (before[i].name == ".rsrc") {
        behindRsrc = true;
        EXPECT_EQ(after[i].va, before[i].va);
        continue;
      }
      EXPECT_EQ(RawData(out, after[i]), RawData(original_, before[i]));
      if (!behindRsrc) {
        EXPECT_EQ(after[i].va, before[i].va);
      }
    }
    EXPECT_EQ(DataDir(out, 5).first, Named(after, ".reloc").va);
    EXPECT_EQ(DataDir(out, 5).second, DataDir(original_, 5).second);
    // The linker's own tools still read it: section names longer than eight
    // characters resolve through the kept string table.
    if (HaveTool("i686-w64-mingw32-objdump")) {
      const auto file = WriteTemp("objdump.exe", out);
      const auto headers = RunCommand("i686-w64-mingw32-objdump -h " + Shell(file));
      ASSERT_TRUE(headers.has_value());
      // A section header has room for 8 characters, and ".eh_frame" has 9, so the name is kept in
      // the string table behind the symbols. An image without a symbol table has no such table to
      // resolve it, and the check is left out.
      if (Get32(original_, Locate(original_).coff + 8) != 0) {
        EXPECT_NE(headers->find(".eh_frame"), std::string::npos) << *headers;
      }
      std::filesystem::remove(file);
    }
  }
}

// The place RcDataFileOffset gives before the data is known is where Build
// puts the data of every size, for the payload and for a resource ordered
// before it; a name that is not there has no place.
TEST_P(PeRealImage, DataStartsWhereRcDataFileOffsetSaid) {
  for (const char* name : {"TFRMFILES", "TFORM1"}) {
    // Setting empty data first gives the offset before the real data exists, which is how a caller
    // can learn the place in advance.
    PeImage placeholder = Parse(original_);
    placeholder.SetRcData(name, {});
    const auto offset = placeholder.RcDataFileOffset(name);
    ASSERT_TRUE(offset.has_value()) << name;
    for (const size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{0x12345}}) {
      SCOPED_TRACE(size);
      PeImage image = Parse(original_);
      image.SetRcData(name, Pattern(size, 5));
      EXPECT_EQ(image.RcDataFileOffset(name), offset) << name;
      const Bytes out = image.Build();
      // Has to stop the test on failure, because the iterators below would otherwise run past the
      // end of the output.
      ASSERT_LE(*offset + size, out.size()) << name;
      EXPECT_EQ(
          Bytes(out.begin() + static_cast<ptrdiff_t>(*offset), out.begin() + static_cast<ptrdiff_t>(*offset + size)),
          Pattern(size, 5))
          << name;
      // The size known from the pieces must be that of the finished file.
      const auto pieces = image.BuildPieces();
      EXPECT_EQ(pieces.Size(), out.size());
    }
  }
  EXPECT_FALSE(Parse(original_).RcDataFileOffset("NOSUCHNAME").has_value());
}

// Data written apart: Build leaves zeros where RcDataFileOffset says, and
// once the caller's bytes are there the file is, checksum included, the
// one SetRcData with those bytes gives.
TEST_P(PeRealImage, DataWrittenApartMakesTheSameFile) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{0x12345}}) {
    SCOPED_TRACE(size);
    const Bytes data = Pattern(size, 3);
    PeImage whole = Parse(original_);
    whole.SetRcData("TFRMFILES", data);
    // This name begins with the whole of the other one, so it also shows that the two are kept
    // apart.
    whole.SetRcData("TFRMFILESCRC", Text("record"));
    const Bytes expected = whole.Build();

    PeImage apart = Parse(original_);
    // The image object gets the size and the sum of the data but not the data. That is enough for
    // the header checksum, as the length and the word sum are all that the checksum needs from a
    // piece.
    sfx::pe::PeChecksum sum;
    sum.Add(data);
    apart.SetRcDataApart("TFRMFILES", static_cast<uint32_t>(size), sum.Sum());
    apart.SetRcData("TFRMFILESCRC", Text("record"));
    const auto offset = apart.RcDataFileOffset("TFRMFILES");
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(offset, whole.RcDataFileOffset("TFRMFILES"));
    Bytes out = apart.Build();
    ASSERT_EQ(out.size(), expected.size());
    ASSERT_EQ(apart.BuildPieces().Size(), out.size());
    const auto at = out.begin() + static_cast<ptrdiff_t>(*offset);
    EXPECT_TRUE(std::all_of(at, at + static_cast<ptrdiff_t>(size), [](uint8_t b) { return b == 0; }));
    // Copies over the zeros in place. The size of out does not change, so the iterator stays
    // valid, and the comparison below shows that nothing else, not even the checksum, needs an
    // update.
    std::copy(data.begin(), data.end(), at);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Get32(out, ChecksumOffset(out)), ReferenceChecksum(out));
    // The resource is found but empty, which differs from nullopt, the answer for a name that does
    // not exist.
    EXPECT_EQ(apart.FindRcData("TFRMFILES"), Bytes{}) << "no bytes are held";
  }
}

TEST_P(PeRealImage, WrestoolAgrees) {
  if (!HaveTool("wrestool")) GTEST_SKIP() << "wrestool (icoutils) is not installed";
  PeImage image = Parse(original_);
  image.SetRcData("TFRMFILES", Pattern(0x4321, 4));
  image.SetRcData("EXTRA", Text("extra"));
  const Bytes out = image.Build();
  const auto beforeFile = WriteTemp("before.exe", original_);
  const auto afterFile = WriteTemp("after.exe", out);
  auto expected = WalkResources(original_);
  expected[2].data = Pattern(0x4321, 4);
  expected.push_back({"#10", "EXTRA", 1033, 0, Text("extra")});
  // The untouched file is compared first. If the tool and the walker already disagreed there, the
  // rewrite would not be to blame for a difference in the second comparison.
  EXPECT_EQ(WrestoolList(beforeFile), ListLines(WalkResources(original_)));
  EXPECT_EQ(WrestoolList(afterFile), ListLines(expected));
  const auto data = RunCommand("wrestool -x --raw --type=10 --name=TFRMFILES " + Shell(afterFile));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(Bytes(data->begin(), data->end()), Pattern(0x4321, 4));
  std::filesystem::remove(beforeFile);
  std::filesystem::remove(afterFile);
}

// Runs each PeRealImage test once per fixture, one with its symbols and one stripped of them.
INSTANTIATE_TEST_SUITE_P(Fixtures, PeRealImage, ::testing::Values("with_resources.exe", "with_resources_stripped.exe"),
                         [](const auto& test) {
                           // Test names may hold letters, digits and underscores, so the file
                           // names with their dots cannot serve as suffixes.
                           return std::string(test.param).find("stripped") != std::string::npos ? "Stripped"
                                                                                                : "WithSymbols";
                         });

TEST(PeRealPlainImage, GetsAResourceSection) {
#ifndef SFX_PE_FIXTURE_DIR
  GTEST_SKIP() << "no mingw-w64 cross tools were found, so there are no real fixtures";
#else
  const Bytes original = ReadFile(kFixtures / "plain.exe");
  if (original.empty()) GTEST_SKIP() << "fixture plain.exe is missing";
  PeImage image = Parse(original);
  EXPECT_FALSE(image.HasResourceSection());
  image.SetRcData("TFRMFILES", Text("payload"));
  const Bytes out = image.Build();
  ExpectWellFormed(out);
  EXPECT_EQ(Sections(out).back().name, ".rsrc");
  EXPECT_EQ(Sections(out).size(), Sections(original).size() + 1);
  // The language is 0, as there was no resource in the image to take one from.
  EXPECT_EQ(WalkResources(out), (std::vector<Res>{{"#10", "TFRMFILES", 0, 0, Text("payload")}}));
  if (HaveTool("wrestool")) {
    const auto file = WriteTemp("plain.exe", out);
    // The 7 at the end is the length of "payload".
    EXPECT_EQ(WrestoolList(file), (std::vector<std::string>{"#10/TFRMFILES/0 7"}));
    std::filesystem::remove(file);
  }
#endif
}

}  // namespace
