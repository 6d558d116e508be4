// The read commands on the command line, each with its options.
#include <memory>

#include "tools/sfxpack/cli.h"
#include "tools/sfxpack/read/commands.h"

namespace sfx::cli {
namespace {

constexpr char kReadCodePage[] =
    "The code page of the names where the file does not record it (a file written by payload --codepage)";
constexpr char kInstaller[] = "An installer, or a file written by payload";
constexpr char kExe[] = "A Windows program (.exe)";

// A command whose options are an Options, declared by `declare`, and run by `run`.
template <class Options>
void Add(Commands& commands, CLI::App* cmd, int (*run)(const Options&),
         const std::function<void(CLI::App&, Options&)>& declare) {
  const auto options = std::make_shared<Options>();
  declare(*cmd, *options);
  commands.push_back({cmd, [options, run] { return run(*options); }});
}

}  // namespace

void AddReadCommands(CLI::App& app, Commands& commands) {
  Add<ListOptions>(commands, app.add_subcommand("list", "List the files an installer carries"), RunList,
                   [](CLI::App& cmd, ListOptions& list) {
                     cmd.add_option("INSTALLER", list.input, kInstaller)->required();
                     cmd.add_flag("--json", list.json, "Print JSON");
                     cmd.add_option("--codepage", list.codePage, kReadCodePage)->type_name("N");
                   });
  Add<ExtractOptions>(
      commands, app.add_subcommand("extract", "Write the carried files into a folder, as the installer would"),
      RunExtract, [](CLI::App& cmd, ExtractOptions& extract) {
        cmd.add_option("INSTALLER", extract.input, kInstaller)->required();
        cmd.add_option("-d,--directory", extract.folder, "The folder to write into; made if it is missing")
            ->required()
            ->type_name("DIR");
        cmd.add_option("--codepage", extract.codePage, kReadCodePage)->type_name("N");
      });
  Add<VerifyOptions>(commands, app.add_subcommand("verify", "Check that every carried file would extract"), RunVerify,
                     [](CLI::App& cmd, VerifyOptions& verify) {
                       cmd.add_option("INSTALLER", verify.input, kInstaller)->required();
                       cmd.add_option("--codepage", verify.codePage, kReadCodePage)->type_name("N");
                     });
  Add<DumpOptions>(
      commands, app.add_subcommand("dump", "Print, as text, what an installer stores about its files (or its window)"),
      RunDump, [](CLI::App& cmd, DumpOptions& dump) {
        cmd.add_option("INSTALLER", dump.input, "An installer, or a file written by payload or form")->required();
        cmd.add_option("--resource", dump.resource, "Which part to print (default: its files; TFORM1: its window)")
            ->type_name("NAME");
        cmd.add_flag("--bytes", dump.bytes, "Print byte blocks in full");
        cmd.add_option("--codepage", dump.codePage, kReadCodePage)->type_name("N");
      });
  Add<FormOptions>(commands,
                   app.add_subcommand("form", "Turn text as dump prints it back into the binary an installer holds"),
                   RunForm, [](CLI::App& cmd, FormOptions& form) {
                     cmd.add_option("TEXT", form.text, "The text (object ... end)")->required();
                     cmd.add_option("-o,--output", form.output, "The file to write")->required()->type_name("FILE");
                     cmd.add_option("--codepage", form.codePage,
                                    "The code page to write the text's strings in (default 1252); the text is UTF-8")
                         ->type_name("N");
                   });
  Add<TextsOptions>(
      commands,
      app.add_subcommand("texts", "Print the texts an installer shows, as key = value lines for pack --texts"),
      RunTexts, [](CLI::App& cmd, TextsOptions& texts) {
        cmd.add_option("INSTALLER", texts.input, "An installer (default: the stub's own texts)");
      });
}

void AddResourceCommands(CLI::App& app, Commands& commands) {
  CLI::App* resource =
      app.add_subcommand("resource", "Read or replace the data a Windows program carries (its resources)");
  resource->require_subcommand(1);
  Add<ResourceListOptions>(
      commands, resource->add_subcommand("list", "List every resource of EXE"), RunResourceList,
      [](CLI::App& cmd, ResourceListOptions& list) { cmd.add_option("EXE", list.exe, kExe)->required(); });
  Add<ResourceGetOptions>(commands, resource->add_subcommand("get", "Write the data resource NAME of EXE to OUT"),
                          RunResourceGet, [](CLI::App& cmd, ResourceGetOptions& get) {
                            cmd.add_option("EXE", get.exe, kExe)->required();
                            cmd.add_option("NAME", get.name, "The resource name")->required();
                            cmd.add_option("OUT", get.output, "The file to write, - for standard output")->required();
                          });
  Add<ResourceSetOptions>(
      commands, resource->add_subcommand("set", "Write a copy of EXE whose data resource NAME holds IN"),
      RunResourceSet, [](CLI::App& cmd, ResourceSetOptions& set) {
        cmd.add_option("EXE", set.exe, kExe)->required();
        cmd.add_option("NAME", set.name, "The resource name")->required();
        cmd.add_option("IN", set.input, "The new data")->required();
        cmd.add_option("-o,--output", set.output, "The program to write")->required()->type_name("FILE");
        cmd.add_option("--codepage", set.codePage,
                       "For the files part (as written by payload --codepage N): the code page of its names, "
                       "recorded beside it")
            ->type_name("N");
      });
}

}  // namespace sfx::cli
