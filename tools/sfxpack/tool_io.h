// The tool's own files and texts: whole files in and out, figures and JSON as the commands print them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx {

class TOutputFile;

// "-" is standard input or output. Output goes to a temporary file beside the
// target first and is renamed over it, so that a failure leaves nothing
// half-written.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::span<const uint8_t> data);
// All of data into out; Exception "cannot write NAME[: reason]".
void WriteAll(TOutputFile& out, std::span<const uint8_t> data);

// How much the commands say beside their results: -q errors only, -v a line
// per file as well.
enum class Verbosity { kQuiet, kNormal, kVerbose };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();
// "sfxpack: warning: TEXT" on stderr, unless quiet.
void Warn(const std::string& text);
// "sfxpack: TEXT" on stderr, even when quiet: one of several errors of one
// run, each told before the command fails.
void Complain(const std::string& text);
// Nothing when problems is empty; fails with the one problem; or tells each
// (Complain) and fails with "N <what>".
void FailWithAll(const std::vector<std::string>& problems, const std::string& what);
// A line of TEXT on stdout, unless quiet (Say) or unless not verbose (Detail).
void Say(const std::string& text);
void Detail(const std::string& text);

// 1234567 as "1,234,567".
std::string Grouped(int64_t n);
// n things, singular or plural: Counted(1, "file") is "1 file", Counted(3, "file") "3 files".
std::string Counted(int64_t n, const std::string& noun);
// text, UTF-8, with spaces after it to width characters (not bytes).
std::string PadRight(const std::string& text, size_t width);
// part of whole as "93.7%" (100.0% of nothing).
std::string Percent(int64_t part, int64_t whole);
// text as a JSON string, quotes and control characters escaped.
std::string JsonString(const std::string& text);

}  // namespace sfx
