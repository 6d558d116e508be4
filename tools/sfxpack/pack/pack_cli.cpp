// pack and payload on the command line: the options of the payload declared
// once for both, and those of the installer around it for pack.
#include <memory>

#include "tools/sfxpack/cli.h"
#include "tools/sfxpack/pack/pack.h"

namespace sfx::cli {
namespace {

enum class Product { kInstaller, kPayload };

// How the installer starts its program (recorded beside the payload).
void DeclareLaunchOptions(CLI::App& cmd, LaunchOptions& launch) {
  const char* group = "How the installer starts its program";
  cmd.add_flag("--private", launch.privateFolder,
               "Extract into a new folder of its own (random name, only this user, SYSTEM and Administrators)")
      ->group(group);
  cmd.add_option("--run", launch.run,
                 "The carried file to start (default Setup.exe; .msi through msiexec, "
                 ".cmd/.bat through cmd, others by their association)")
      ->type_name("FILE")
      ->group(group);
  cmd.add_option("--args", launch.arguments,
                 "Its arguments, passed as typed (--args=TEXT for a TEXT that starts with -)")
      ->type_name("TEXT")
      ->group(group);
  cmd.add_flag("--pass-args", launch.passArgs, "Append the installer's own arguments to them")->group(group);
  cmd.add_flag("--wait", launch.wait, "Wait for the program; its exit code becomes the installer's")->group(group);
  cmd.add_flag("--cleanup", launch.cleanup, "With --wait: then remove every file and folder the installer made")
      ->group(group);
  cmd.add_flag("--silent", launch.silent, "No window and no box: failures end with their exit code and go to a log")
      ->group(group);
  cmd.add_flag("--admin", launch.admin,
               "Ask for administrator rights (with --private: a folder only SYSTEM and Administrators can write)")
      ->group(group);
}

void DeclarePackOptions(CLI::App& cmd, PackOptions& pack, Product product) {
  const bool installer = product == Product::kInstaller;
  cmd.add_option("-o,--output", pack.output,
                 installer ? "The installer to write (- for standard output)" : "The file to write")
      ->required()
      ->type_name("FILE");
  if (installer)
    cmd.add_option("--stub", pack.stub, "Build on this empty installer instead of the built-in one")->type_name("EXE");
  cmd.add_flag("--store", pack.store, "Store every file raw, without compression");
  // The help shows what each option takes, not the parser's checks of it (option_text).
  cmd.add_option("--codepage", pack.codePage,
                 "The code page of the names: 874, 1250 to 1258, 932, 936, 949, 950 or 65001 (UTF-8) (default 1252)")
      ->option_text("N");
  cmd.add_flag("-r,--recursive", pack.recurse, "Carry each folder among FILE with everything in it, under its path");
  cmd.add_option("-C,--directory", pack.directory, "Take FILE... relative to DIR")->type_name("DIR");
  cmd.add_option("--raw", pack.raw, "Store this FILE raw")->type_name("FILE")->allow_extra_args(false);
  cmd.add_option("--as", pack.renames, "Extract FILE as NAME (a path: folders joined by \\ or /)")
      ->type_name("FILE=NAME")
      ->allow_extra_args(false);
  cmd.add_option("-j,--jobs", pack.jobs, "Threads that compress (default or 0: one per core; 1: no threads)")
      ->check(JobsRange())
      ->option_text("N");
  if (installer) {
    cmd.add_option("--level", pack.level,
                   "Compression level: 1 (the default, fastest) to 9 (smallest); with --zstd 1 to 22 (default 19)")
        ->check(CLI::Range(1, 22))
        ->option_text("N")
        ->excludes(cmd.add_flag_callback(
                          "--best", [&pack] { pack.level = kBestLevel; },
                          "The highest compression level: 9, with --zstd 22 (not with --level)")
                       ->option_text(" "));
    cmd.add_flag("--zstd", pack.zstd,
                 "Compress the files together with zstd: a much smaller installer, on a stub 27 KB larger");
    // What the options do not say alone: levels above 9 are zstd's.
    cmd.callback([&pack] {
      if (!pack.zstd && pack.level > 9)
        throw CLI::ValidationError("--level " + std::to_string(pack.level) +
                                   ": the levels are 1 to 9 (1 to 22 with --zstd)");
      if (pack.zstd && pack.store) throw CLI::ValidationError("--zstd and --store do not go together");
    });
  } else {
    cmd.add_option("--level", pack.level, "Compression level: 1 (the default, fastest) to 9 (smallest)")
        ->check(CLI::Range(1, 9))
        ->option_text("N")
        ->excludes(cmd.add_flag_callback(
                          "--best", [&pack] { pack.level = kBestLevel; }, "Compression level 9 (not with --level)")
                       ->option_text(" "));
  }
  if (installer) {
    cmd.add_option("--version-info", pack.brand.versionInfo,
                   "A file property, e.g. ProductName=Acme (also FileVersion, CompanyName, ...)")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
    cmd.add_option("--icon", pack.brand.icon, "The installer's icon (an .ico file)")->type_name("FILE.ico");
    cmd.add_option("--title", pack.brand.title, "The status window's product line and the boxes' title");
    cmd.add_option("--texts", pack.brand.texts, "Replaced texts, key = value lines (see sfxpack texts)")
        ->type_name("FILE");
    DeclareLaunchOptions(cmd, pack.launch);
  }
  cmd.add_option("FILE", pack.files, "The files to carry, in order (-- before a name that starts with -)")->required();
}

}  // namespace

void AddPackCommands(CLI::App& app, Commands& commands) {
  const auto pack = std::make_shared<PackOptions>();
  CLI::App* packCmd = app.add_subcommand("pack", "Build an installer that carries FILE... and starts Setup.exe");
  DeclarePackOptions(*packCmd, *pack, Product::kInstaller);
  commands.push_back({packCmd, [pack] { return RunPack(*pack); }});

  CLI::App* payloadCmd =
      app.add_subcommand("payload", "Write only the files part of an installer, not the program around it");
  const auto payload = std::make_shared<PackOptions>();
  DeclarePackOptions(*payloadCmd, *payload, Product::kPayload);
  commands.push_back({payloadCmd, [payload] { return RunPayload(*payload); }});
}

}  // namespace sfx::cli
