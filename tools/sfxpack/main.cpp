// sfxpack: builds self-extracting installers and reads, verifies and extracts existing ones.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "compression/lzrw1kh.h"
#include "platform/application.h"
#include "platform/os.h"
#include "tools/sfxpack/cli.h"
#include "tools/sfxpack/cmd_codec.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/tool_io.h"

namespace {
constexpr char kReadCodePage[] =
    "The code page of the names where the file does not record it (a file written by payload --codepage)";
}  // namespace

int sfx::SfxpackMain(int argc, char** argv) {
  // On Windows: every DLL loaded from here on comes from the system folder.
  sfx::os::RestrictDllSearch();
  CLI::App app{"sfxpack: builds self-extracting installers for 32-bit Windows from your files,\n"
               "and lists, verifies and extracts existing ones."};
  app.set_version_flag("--version", "sfxpack " SFX_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  bool quiet = false, verbose = false;
  app.add_flag("-q,--quiet", quiet, "Say nothing but errors");
  app.add_flag("-v,--verbose", verbose, "Say what is done with each file");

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
  packCmd->add_option("-o,--output", pack.output, "The installer to write (- for standard output)")
      ->required()->type_name("FILE");
  packCmd->add_option("--stub", pack.stub, "Build on this empty installer instead of the built-in one")
      ->type_name("EXE");
  packCmd->add_flag("--store", pack.store, "Store every file raw, without compression");
  packCmd->add_option("--codepage", pack.codePage, "The code page of the names: 874 or 1250 to 1258 (default 1252)");
  packCmd->add_option("--raw", pack.raw, "Store this FILE raw")->type_name("FILE")->allow_extra_args(false);
  packCmd->add_option("--as", pack.renames, "Extract FILE as NAME")->type_name("FILE=NAME")->allow_extra_args(false);
  packCmd->add_option("-j,--jobs", pack.jobs, "Threads that compress (default or 0: one per core; 1: no threads)")
      ->check(sfx::cli::JobsRange());
  packCmd->add_option("--level", pack.level, "Compression level: 1 (the default, fastest) to 9 (smallest)")
      ->check(CLI::Range(1, 9))
      ->excludes(packCmd->add_flag_callback("--best", [&pack] { pack.level = 9; }, "Compression level 9"));
  packCmd->add_option("--version-info", pack.brand.versionInfo,
                      "A file property, e.g. ProductName=Acme (also FileVersion, CompanyName, ...)")
      ->type_name("KEY=VALUE")->allow_extra_args(false);
  packCmd->add_option("--icon", pack.brand.icon, "The installer's icon (an .ico file)")->type_name("FILE.ico");
  packCmd->add_option("--title", pack.brand.title, "The status window's product line and the boxes' title");
  packCmd->add_option("--texts", pack.brand.texts, "Replaced texts, key = value lines (see sfxpack texts)")
      ->type_name("FILE");
  // How the installer starts its program (recorded beside the payload).
  const char* launch = "How the installer starts its program";
  packCmd
      ->add_flag("--private", pack.launch.privateFolder,
                 "Extract into a new folder of its own (random name, only this user, SYSTEM and Administrators)")
      ->group(launch);
  packCmd
      ->add_option("--run", pack.launch.run,
                   "The carried file to start (default Setup.exe; .msi through msiexec, "
                   ".cmd/.bat through cmd, others by their association)")
      ->type_name("FILE")
      ->group(launch);
  packCmd
      ->add_option("--args", pack.launch.arguments,
                   "Its arguments, passed as typed (--args=TEXT for a TEXT that starts with -)")
      ->type_name("TEXT")
      ->group(launch);
  packCmd->add_flag("--pass-args", pack.launch.passArgs, "Append the installer's own arguments to them")->group(launch);
  packCmd->add_flag("--wait", pack.launch.wait, "Wait for the program; its exit code becomes the installer's")
      ->group(launch);
  packCmd
      ->add_flag("--cleanup", pack.launch.cleanup, "With --wait: then remove every file and folder the installer made")
      ->group(launch);
  packCmd
      ->add_flag("--silent", pack.launch.silent,
                 "No window and no box: failures end with their exit code and go to a log")
      ->group(launch);
  packCmd
      ->add_flag("--admin", pack.launch.admin,
                 "Ask for administrator rights (with --private: a folder only SYSTEM and Administrators can write)")
      ->group(launch);
  packCmd->add_option("FILE", pack.files, "The files to carry, in order (-- before a name that starts with -)")
      ->required();

  auto* payloadCmd = app.add_subcommand("payload",
      "Write only the files part of an installer, not the program around it");
  payloadCmd->add_option("-o,--output", pack.output, "The file to write")->required()->type_name("FILE");
  payloadCmd->add_flag("--store", pack.store, "Store every file raw, without compression");
  payloadCmd->add_option("--codepage", pack.codePage, "The code page of the names: 874 or 1250 to 1258 (default 1252)");
  payloadCmd->add_option("--raw", pack.raw, "Store this FILE raw")->type_name("FILE")->allow_extra_args(false);
  payloadCmd->add_option("--as", pack.renames, "Extract FILE as NAME")->type_name("FILE=NAME")->allow_extra_args(false);
  payloadCmd->add_option("-j,--jobs", pack.jobs, "Threads that compress (default or 0: one per core; 1: no threads)")
      ->check(sfx::cli::JobsRange());
  payloadCmd->add_option("--level", pack.level, "Compression level: 1 (the default, fastest) to 9 (smallest)")
      ->check(CLI::Range(1, 9))
      ->excludes(payloadCmd->add_flag_callback("--best", [&pack] { pack.level = 9; }, "Compression level 9"));
  payloadCmd->add_option("FILE", pack.files, "The files to carry, in order (-- before a name that starts with -)")
      ->required();

  auto* listCmd = app.add_subcommand("list", "List the files an installer carries");
  listCmd->add_option("INSTALLER", list.input, "An installer, or a file written by payload")->required();
  listCmd->add_flag("--json", list.json, "Print JSON");
  listCmd->add_option("--codepage", list.codePage, kReadCodePage)->type_name("N");

  auto* extractCmd = app.add_subcommand("extract", "Write the carried files into a folder, as the installer would");
  extractCmd->add_option("INSTALLER", extract.input, "An installer, or a file written by payload")->required();
  extractCmd->add_option("-d,--directory", extract.folder, "The folder to write into; made if it is missing")
      ->required()->type_name("DIR");
  extractCmd->add_option("--codepage", extract.codePage, kReadCodePage)->type_name("N");

  auto* verifyCmd = app.add_subcommand("verify", "Check that every carried file would extract");
  verifyCmd->add_option("INSTALLER", verify.input, "An installer, or a file written by payload")->required();
  verifyCmd->add_option("--codepage", verify.codePage, kReadCodePage)->type_name("N");

  auto* dumpCmd = app.add_subcommand("dump",
      "Print, as text, what an installer stores about its files (or its window)");
  dumpCmd->add_option("INSTALLER", dump.input, "An installer, or a file written by payload or form")->required();
  dumpCmd->add_option("--resource", dump.resource, "Which part to print (default: its files; TFORM1: its window)")
      ->type_name("NAME");
  dumpCmd->add_flag("--bytes", dump.bytes, "Print byte blocks in full");
  dumpCmd->add_option("--codepage", dump.codePage, kReadCodePage)->type_name("N");

  auto* formCmd = app.add_subcommand("form", "Turn text as dump prints it back into the binary an installer holds");
  formCmd->add_option("TEXT", form.text, "The text (object ... end)")->required();
  formCmd->add_option("-o,--output", form.output, "The file to write")->required()->type_name("FILE");
  formCmd
      ->add_option("--codepage", form.codePage,
                   "The code page to write the text's strings in (default 1252); the text is UTF-8")
      ->type_name("N");

  sfx::TextsOptions texts;
  auto* textsCmd =
      app.add_subcommand("texts", "Print the texts an installer shows, as key = value lines for pack --texts");
  textsCmd->add_option("INSTALLER", texts.input, "An installer (default: the stub's own texts)");

  auto* compressCmd = app.add_subcommand("compress", "Compress a file the way an installer stores its files");
  compressCmd->add_option("IN", codec.input, "The file to compress, - for standard input")->required();
  compressCmd->add_option("OUT", codec.output, "The compressed file, - for standard output")->required();

  auto* expandCmd = app.add_subcommand("expand", "Expand a file written by compress");
  expandCmd->add_option("IN", codec.input, "The compressed file, - for standard input")->required();
  expandCmd->add_option("OUT", codec.output, "The expanded file, - for standard output")->required();

  auto* resourceCmd = app.add_subcommand("resource",
      "Read or replace the data a Windows program carries (its resources)");
  resourceCmd->require_subcommand(1);
  auto* resList = resourceCmd->add_subcommand("list", "List every resource of EXE");
  resList->add_option("EXE", resourceList.exe, "A Windows program (.exe)")->required();
  auto* resGet = resourceCmd->add_subcommand("get", "Write the data resource NAME of EXE to OUT");
  resGet->add_option("EXE", resourceGet.exe, "A Windows program (.exe)")->required();
  resGet->add_option("NAME", resourceGet.name, "The resource name")->required();
  resGet->add_option("OUT", resourceGet.output, "The file to write, - for standard output")->required();
  auto* resSet = resourceCmd->add_subcommand("set", "Write a copy of EXE whose data resource NAME holds IN");
  resSet->add_option("EXE", resourceSet.exe, "A Windows program (.exe)")->required();
  resSet->add_option("NAME", resourceSet.name, "The resource name")->required();
  resSet->add_option("IN", resourceSet.input, "The new data")->required();
  resSet->add_option("-o,--output", resourceSet.output, "The program to write")->required()->type_name("FILE");
  resSet
      ->add_option(
          "--codepage", resourceSet.codePage,
          "For the files part (as written by payload --codepage N): the code page of its names, recorded beside it")
      ->type_name("N");

  sfx::cli::Configure(app);
  if (const int code = sfx::cli::Parse(app, argc, argv); code >= 0) return code;
  if (quiet && verbose) return sfx::cli::UsageError("-q and -v do not go together");
  sfx::SetVerbosity(quiet ? sfx::Verbosity::kQuiet : verbose ? sfx::Verbosity::kVerbose : sfx::Verbosity::kNormal);

  try {
    sfx::AllocateMatchTable();
    if (*packCmd) return sfx::RunPack(pack);
    if (*payloadCmd) return sfx::RunPayload(pack);
    if (*listCmd) return sfx::RunList(list);
    if (*extractCmd) return sfx::RunExtract(extract);
    if (*verifyCmd) return sfx::RunVerify(verify);
    if (*dumpCmd) return sfx::RunDump(dump);
    if (*formCmd) return sfx::RunForm(form);
    if (*textsCmd) return sfx::RunTexts(texts);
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
