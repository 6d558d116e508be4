// compress and expand on the command line.
#include <memory>

#include "tools/sfxpack/cli.h"
#include "tools/sfxpack/cmd_codec.h"

namespace sfx::cli {
namespace {

struct CodecOptions {
  std::string input;
  std::string output;
};

void AddCodecCommand(CLI::App& app, Commands& commands, const char* name, const char* description, const char* inHelp,
                     const char* outHelp, int (*run)(const std::string&, const std::string&)) {
  const auto codec = std::make_shared<CodecOptions>();
  CLI::App* cmd = app.add_subcommand(name, description);
  cmd->add_option("IN", codec->input, inHelp)->required();
  cmd->add_option("OUT", codec->output, outHelp)->required();
  commands.push_back({cmd, [codec, run] { return run(codec->input, codec->output); }});
}

}  // namespace

void AddCodecCommands(CLI::App& app, Commands& commands) {
  AddCodecCommand(app, commands, "compress", "Compress a file the way an installer stores its files",
                  "The file to compress, - for standard input", "The compressed file, - for standard output",
                  RunCompress);
  AddCodecCommand(app, commands, "expand", "Expand a file written by compress",
                  "The compressed file, - for standard input", "The expanded file, - for standard output", RunExpand);
}

}  // namespace sfx::cli
