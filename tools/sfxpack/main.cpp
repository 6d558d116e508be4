// sfxpack: builds self-extracting installers and reads, verifies and extracts existing ones.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "payload/textform.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tools/sfxpack/cmd_codec.h"
#include "tools/sfxpack/payload_build.h"
#include "compression/lzrw1kh.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw sfx::Exception("Cannot open file " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const void* data, size_t size) {
  // Written beside the target first, so that a failure leaves no half-written file.
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw sfx::Exception("Cannot create file " + path);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out.flush()) {
      std::remove(temporary.c_str());
      throw sfx::Exception("Cannot write file " + path);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw sfx::Exception("Cannot create file " + path);
  }
}

int RunForm(const std::string& textPath, const std::string& outPath) {
  const std::vector<uint8_t> text = ReadAll(textPath);
  sfx::TMemoryStream stream;
  try {
    sfx::ObjectTextToBinary(std::string(text.begin(), text.end()), stream);
  } catch (const sfx::Exception& e) {
    throw sfx::Exception(textPath + ": " + e.Message());
  }
  WriteAll(outPath, stream.Memory(), size_t(stream.DataSize()));
  return 0;
}

int RunDump(const std::string& path, bool bytes) {
  std::vector<uint8_t> data = ReadAll(path);
  sfx::TMemoryStream stream;
  stream.WriteBuffer(data.data(), int32_t(data.size()));
  stream.SetPosition(0);
  sfx::TextOptions options;
  options.fullBytes = bytes;
  std::fputs(sfx::ObjectBinaryToText(stream, options).c_str(), stdout);
  return 0;
}

int RunPayload(const std::string& outPath, const std::vector<std::string>& files, bool store,
               const std::vector<std::string>& raw, const std::vector<std::string>& renames) {
  std::vector<sfx::PackFile> list;
  for (const std::string& file : files) {
    sfx::PackFile entry;
    entry.path = file;
    entry.compress = !store && std::find(raw.begin(), raw.end(), file) == raw.end();
    for (const std::string& rename : renames) {
      const size_t eq = rename.find('=');
      if (eq != std::string::npos && rename.substr(0, eq) == file) entry.extractedName = rename.substr(eq + 1);
    }
    list.push_back(entry);
  }
  sfx::TMemoryStream stream;
  sfx::WritePayload(list, stream);
  WriteAll(outPath, stream.Memory(), size_t(stream.DataSize()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"sfxpack: builds self-extracting installers for 32-bit Windows, and reads existing ones"};
  app.set_version_flag("--version", "sfxpack " SFX_VERSION);
  app.require_subcommand(1);

  std::string in, out;
  bool bytes = false, store = false;
  std::vector<std::string> files, raw, renames;

  auto* form = app.add_subcommand("form", "Convert a component stream in text form to binary");
  form->add_option("TEXT", in, "The text form (object ... end)")->required();
  form->add_option("-o,--output", out, "The binary stream to write")->required();

  auto* dump = app.add_subcommand("dump", "Print a component stream in text form");
  dump->add_option("STREAM", in, "A component stream")->required();
  dump->add_flag("--bytes", bytes, "Print byte blocks in full");

  auto* compress = app.add_subcommand("compress", "Write the PMCS10 compressed stream of a file");
  compress->add_option("IN", in, "The file to compress, - for standard input")->required();
  compress->add_option("OUT", out, "The compressed stream, - for standard output")->required();

  auto* expand = app.add_subcommand("expand", "Expand a PMCS10 compressed stream");
  expand->add_option("IN", in, "The compressed stream, - for standard input")->required();
  expand->add_option("OUT", out, "The expanded file, - for standard output")->required();

  auto* payload = app.add_subcommand("payload", "Write the payload stream (the TFRMFILES resource) of files");
  payload->add_option("-o,--output", out, "The payload stream to write")->required();
  payload->add_flag("--store", store, "Store every file raw, without compression");
  payload->add_option("--raw", raw, "Store this file raw");
  payload->add_option("--as", renames, "FILE=NAME: extract FILE under NAME");
  payload->add_option("FILE", files, "The files to carry, in order")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return e.get_exit_code() == 0 ? app.exit(e) : (app.exit(e), 2);
  }

  try {
    if (*form) return RunForm(in, out);
    if (*dump) return RunDump(in, bytes);
    if (*compress || *expand) {
      sfx::AllocateMatchTable();
      return *compress ? sfx::RunCompress(in, out) : sfx::RunExpand(in, out);
    }
    if (*payload) {
      sfx::AllocateMatchTable();
      return RunPayload(out, files, store, raw, renames);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sfxpack: %s\n", sfx::ErrorMessage(e).c_str());
    return 1;
  }
  return 0;
}
