// sfxpack: builds self-extracting installers and reads, verifies and extracts existing ones.
#include "tools/sfxpack/main.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "compression/lzrw1kh.h"
#include "platform/application.h"
#include "platform/os.h"
#include "tools/sfxpack/cli.h"
#include "tools/sfxpack/tool_io.h"

int sfx::SfxpackMain(int argc, char** argv) {
  // On Windows: every DLL loaded from here on comes from the system folder.
  os::RestrictDllSearch();
  CLI::App app{"sfxpack: builds self-extracting installers for 32-bit Windows from your files,\n"
               "and lists, verifies and extracts existing ones."};
  app.set_version_flag("--version", "sfxpack " SFX_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  bool quiet = false, verbose = false;
  app.add_flag("-q,--quiet", quiet, "Say nothing but errors");
  app.add_flag("-v,--verbose", verbose, "Say what is done with each file");

  cli::Commands commands;
  cli::AddPackCommands(app, commands);
  cli::AddReadCommands(app, commands);
  cli::AddCodecCommands(app, commands);
  cli::AddResourceCommands(app, commands);

  cli::Configure(app);
  if (const int code = cli::Parse(app, argc, argv); code >= 0) return code;
  if (quiet && verbose) return cli::UsageError("-q and -v do not go together");
  SetVerbosity(quiet ? Verbosity::kQuiet : verbose ? Verbosity::kVerbose : Verbosity::kNormal);

  try {
    AllocateMatchTable();
    for (const cli::Command& command : commands)
      if (*command.app) return command.run();
  } catch (const std::exception& e) {
    // The message as it stands, zero bytes of damaged names included.
    const std::string message = "sfxpack: " + ErrorMessage(e) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
  }
  return 0;
}
