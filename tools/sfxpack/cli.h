// sfxpack's command-line conventions, kept in one place for every command:
// the program's name in usage texts and errors, "--" ending the options,
// an unknown command answered with the nearest known one, and every usage
// error told in one line "sfxpack: ..." with exit code 2.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace sfx::cli {

constexpr int kUsageExit = 2;
// The most threads -j takes: more than the cores of any machine the tool is
// meant for, far fewer than a process may fail to start.
constexpr int kMaxJobs = 256;

// Prints "sfxpack: MESSAGE" as a usage error; returns kUsageExit.
int UsageError(const std::string& message);

// -j's values: 0 (one thread per core) to kMaxJobs.
CLI::Validator JobsRange();

// Names the program and sets the conventions on app and on every command
// added to it so far: call it once all of them are added. Positionals get
// no checks of their own: "--" relies on a transform being their only one.
void Configure(CLI::App& app);

// Parses the command line. Returns -1 when a command is to run; otherwise
// help or the version has been printed (0) or a usage error (kUsageExit).
int Parse(CLI::App& app, int argc, char** argv);

// A command of the tool: `run` holds its options, parsed by `app`, and runs
// it once the command line chose `app`.
struct Command {
  CLI::App* app;
  std::function<int()> run;
};
using Commands = std::vector<Command>;

// Each side adds its commands with their options, in the order --help lists them.
void AddPackCommands(CLI::App& app, Commands& commands);      // pack, payload (pack/pack_cli.cpp)
void AddReadCommands(CLI::App& app, Commands& commands);      // list ... texts (read/read_cli.cpp)
void AddCodecCommands(CLI::App& app, Commands& commands);     // compress, expand (codec_cli.cpp)
void AddResourceCommands(CLI::App& app, Commands& commands);  // resource list, get, set (read/read_cli.cpp)

}  // namespace sfx::cli
