// sfxpack: builds self-extracting installers and reads, verifies and extracts existing ones.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "compression/lzrw1kh.h"
#include "platform/application.h"
#include "platform/os.h"
#include "tools/sfxpack/cmd_codec.h"
#include "tools/sfxpack/commands.h"

int main(int argc, char** argv) {
  // On Windows: every DLL loaded from here on comes from the system folder.
  sfx::os::RestrictDllSearch();
  CLI::App app{"sfxpack: builds self-extracting installers for 32-bit Windows from your files,\n"
               "and lists, verifies and extracts existing ones."};
  app.set_version_flag("--version", "sfxpack " SFX_VERSION);
  app.require_subcommand(1);
  app.fallthrough();

  sfx::PackOptions pack;
  sfx::ListOptions list;
  sfx::ExtractOptions extract;
  sfx::VerifyOptions verify;
  sfx::DumpOptions dump;
  sfx::FormOptions form;
  sfx::CodecOptions codec;
  sfx::ResourceListOptions resourceList;
  sfx::ResourceGetOptions resourceGet;
  sfx::ResourceSetOptions resourceSet;

  auto* packCmd = app.add_subcommand("pack", "Build an installer that carries FILE... and starts Setup.exe");
  packCmd->add_option("-o,--output", pack.output, "The installer to write")->required();
  packCmd->add_option("--stub", pack.stub, "The installer stub to use instead of the built-in one");
  packCmd->add_flag("--store", pack.store, "Store every file raw, without compression");
  packCmd->add_option("--raw", pack.raw, "Store this FILE raw")->type_name("FILE")->allow_extra_args(false);
  packCmd->add_option("--as", pack.renames, "Extract FILE as NAME")->type_name("FILE=NAME")->allow_extra_args(false);
  packCmd->add_option("-j,--jobs", pack.jobs, "Threads that compress (default: one per core; 1: no threads)");
  packCmd->add_option("FILE", pack.files, "The files to carry, in order")->required();

  auto* payloadCmd = app.add_subcommand("payload", "Write only the payload stream (the TFRMFILES resource)");
  payloadCmd->add_option("-o,--output", pack.output, "The payload stream to write")->required();
  payloadCmd->add_flag("--store", pack.store, "Store every file raw, without compression");
  payloadCmd->add_option("--raw", pack.raw, "Store this FILE raw")->type_name("FILE")->allow_extra_args(false);
  payloadCmd->add_option("--as", pack.renames, "Extract FILE as NAME")->type_name("FILE=NAME")->allow_extra_args(false);
  payloadCmd->add_option("-j,--jobs", pack.jobs, "Threads that compress (default: one per core; 1: no threads)");
  payloadCmd->add_option("FILE", pack.files, "The files to carry, in order")->required();

  auto* listCmd = app.add_subcommand("list", "List the files an installer (or a payload stream) carries");
  listCmd->add_option("INSTALLER", list.input, "An installer .exe or a payload stream")->required();
  listCmd->add_flag("--json", list.json, "Print JSON");

  auto* extractCmd = app.add_subcommand("extract", "Write the carried files into a folder, as the installer would");
  extractCmd->add_option("INSTALLER", extract.input, "An installer .exe or a payload stream")->required();
  extractCmd->add_option("-d,--directory", extract.folder, "The folder to write into")->required()->check(CLI::ExistingDirectory);

  auto* verifyCmd = app.add_subcommand("verify", "Check that every carried file would extract");
  verifyCmd->add_option("INSTALLER", verify.input, "An installer .exe or a payload stream")->required();

  auto* dumpCmd = app.add_subcommand("dump", "Print a component stream in text form");
  dumpCmd->add_option("INSTALLER", dump.input, "An installer .exe or a component stream")->required();
  dumpCmd->add_option("--resource", dump.resource, "The resource of an installer to print (default TFRMFILES)");
  dumpCmd->add_flag("--bytes", dump.bytes, "Print byte blocks in full");

  auto* formCmd = app.add_subcommand("form", "Convert a component stream in text form to binary");
  formCmd->add_option("TEXT", form.text, "The text form (object ... end)")->required();
  formCmd->add_option("-o,--output", form.output, "The binary stream to write")->required();

  auto* compressCmd = app.add_subcommand("compress", "Write the PMCS10 compressed stream of a file");
  compressCmd->add_option("IN", codec.input, "The file to compress, - for standard input")->required();
  compressCmd->add_option("OUT", codec.output, "The compressed stream, - for standard output")->required();

  auto* expandCmd = app.add_subcommand("expand", "Expand a PMCS10 compressed stream");
  expandCmd->add_option("IN", codec.input, "The compressed stream, - for standard input")->required();
  expandCmd->add_option("OUT", codec.output, "The expanded file, - for standard output")->required();

  auto* resourceCmd = app.add_subcommand("resource", "Raw access to an executable's RCDATA resources");
  resourceCmd->require_subcommand(1);
  auto* resList = resourceCmd->add_subcommand("list", "List every resource of EXE");
  resList->add_option("EXE", resourceList.exe, "A PE32 executable")->required();
  auto* resGet = resourceCmd->add_subcommand("get", "Write RCDATA resource NAME of EXE to OUT");
  resGet->add_option("EXE", resourceGet.exe, "A PE32 executable")->required();
  resGet->add_option("NAME", resourceGet.name, "The resource name")->required();
  resGet->add_option("OUT", resourceGet.output, "The file to write, - for standard output")->required();
  auto* resSet = resourceCmd->add_subcommand("set", "Write EXE with RCDATA resource NAME replaced by IN");
  resSet->add_option("EXE", resourceSet.exe, "A PE32 executable")->required();
  resSet->add_option("NAME", resourceSet.name, "The resource name")->required();
  resSet->add_option("IN", resourceSet.input, "The new data")->required();
  resSet->add_option("-o,--output", resourceSet.output, "The executable to write")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  try {
    sfx::AllocateMatchTable();
    if (*packCmd) return sfx::RunPack(pack);
    if (*payloadCmd) return sfx::RunPayload(pack);
    if (*listCmd) return sfx::RunList(list);
    if (*extractCmd) return sfx::RunExtract(extract);
    if (*verifyCmd) return sfx::RunVerify(verify);
    if (*dumpCmd) return sfx::RunDump(dump);
    if (*formCmd) return sfx::RunForm(form);
    if (*compressCmd) return sfx::RunCompress(codec.input, codec.output);
    if (*expandCmd) return sfx::RunExpand(codec.input, codec.output);
    if (*resList) return sfx::RunResourceList(resourceList);
    if (*resGet) return sfx::RunResourceGet(resourceGet);
    if (*resSet) return sfx::RunResourceSet(resourceSet);
  } catch (const std::exception& e) {
    // The message as it stands, zero bytes of damaged names included.
    const std::string message = "sfxpack: " + sfx::ErrorMessage(e) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
  }
  return 0;
}
