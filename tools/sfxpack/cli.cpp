// The command-line conventions on top of CLI11.
#include "tools/sfxpack/cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace sfx::cli {
namespace {

// CLI11 ends the options at "--" only while the command still waits for its
// first positional: once a FILE... list has one file, "--" hands what follows
// to the parent command, which has no use for it. So "--" never reaches it:
// every argument after it is marked instead, which makes it a positional
// whatever it looks like, and each positional drops the mark again.
constexpr char kMark = '\x01';

std::string Unmarked(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), kMark), text.end());
  return text;
}


size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<CLI::App*> CommandsOf(CLI::App& app) {
  return app.get_subcommands([](CLI::App*) { return true; });
}

// The message for the first word that should name a command and names none;
// the options before a command take no values.
std::optional<std::string> UnknownCommand(CLI::App& app, const std::vector<std::string>& args) {
  CLI::App* at = &app;
  std::string path;
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] == kMark) break;
    if (arg[0] == '-') continue;
    const std::vector<CLI::App*> commands = CommandsOf(*at);
    if (commands.empty()) break;
    CLI::App* next = nullptr;
    for (CLI::App* command : commands)
      if (command->check_name(arg)) next = command;
    if (next == nullptr) {
      const CLI::App* nearest = nullptr;
      size_t best = 3;  // at most two letters off
      for (const CLI::App* command : commands) {
        const size_t d = Distance(arg, command->get_name());
        if (d < best) best = d, nearest = command;
      }
      std::string message = "unknown command '" + path + arg + "'";
      if (nearest) return message + " (did you mean '" + path + nearest->get_name() + "'?)";
      return message + " (sfxpack " + path + "--help lists the commands)";
    }
    path += arg + " ";
    at = next;
  }
  return std::nullopt;
}

// The help texts speak of commands and arguments; "--" marks take no checks.
void Conventions(CLI::App& app) {
  for (CLI::Option* option : app.get_options([](CLI::Option* o) { return o->get_positional(); })) {
    option->transform([](std::string value) { return Unmarked(std::move(value)); });
    option->type_name("");  // "FILE ... REQUIRED", not "FILE TEXT ... REQUIRED"
  }
  for (CLI::App* command : CommandsOf(app)) {
    command->group("Commands");
    Conventions(*command);
  }
}

}  // namespace

int UsageError(const std::string& message) {
  // One style for every message: lower case after "sfxpack:" (the parser's
  // own begin with a capital), names such as INSTALLER as they are.
  std::string text = Unmarked(message);
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1])))
    text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  const std::string line = "sfxpack: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return kUsageExit;
}

CLI::Validator JobsRange() {
  return CLI::Range(0, kMaxJobs).description("0 to " + std::to_string(kMaxJobs));
}

void Configure(CLI::App& app) {
  app.name("sfxpack");
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Positionals", "Arguments");
  Conventions(app);
}

int Parse(CLI::App& app, int argc, char** argv) {
  std::vector<std::string> args;
  bool rest = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!rest && arg == "--") {
      rest = true;
      continue;
    }
    // Windows programs answer /? (and many -?) with their help.
    if (!rest && (arg == "/?" || arg == "-?")) arg = "--help";
    args.push_back(rest ? kMark + arg : arg);
  }
  if (const auto unknown = UnknownCommand(app, args)) return UsageError(*unknown);
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    app.parse(args);
  } catch (const CLI::Success& e) {  // help or the version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const std::string what = e.what();
    if (what.find("subcommand is required") != std::string::npos)
      return UsageError("no command given (sfxpack --help lists the commands)");
    return UsageError(what);
  }
  return -1;
}

}  // namespace sfx::cli
