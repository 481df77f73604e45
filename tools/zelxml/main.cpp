// zelxml: looks into and builds stores of the zelmsxml module from the
// command line. Parses the arguments and runs one command (commands.h).
#include <CLI/CLI.hpp>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "module_client.h"
#include "zelxml/module.h"

namespace {

// Ends the footer of the program and of each command, so these numbers must stay in step with
// kExitProblems and kExitUsageOrIo.
constexpr const char* kExitStatuses =
    "Exit status: 0 when done and nothing is wrong, 1 when problems were found (a file\n"
    "that cannot be read in the store, an input of the wrong kind), 2 for a usage error,\n"
    "an input that cannot be opened or read, or an output that cannot be written.";

// The first word of the command line that names no command where one is
// expected ("frobnicate" in `zelxml frobnicate`); empty when there is none.
std::string UnknownCommand(CLI::App& app, int argc, char** argv) {
  // Follows the words down the tree of commands. For "zelxml temp frobnicate", level moves from
  // the program to temp, where the lookup of the second word throws and that word is returned.
  CLI::App* level = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A word after an option may be the option's value, so the search gives up at the first
    // option.
    if (word.empty() || word[0] == '-') return {};
    // A level without subcommands takes positional arguments, so in "zelxml show plant.xml" the
    // path is not taken for an unknown command. The filter matters: get_subcommands without one
    // lists the commands already parsed, not those declared.
    if (level->get_subcommands([](CLI::App*) { return true; }).empty()) return {};
    try {
      level = level->get_subcommand(word);
    } catch (const CLI::OptionNotFound&) {
      return word;
    }
  }
  // Each word named a command, as in "zelxml temp", or there was none; CLI11's own message then
  // explains the error.
  return {};
}

// app may be the program or a command with subcommands of its own, as temp is. The returned
// pointer belongs to app, so callers must not delete it.
CLI::App* AddCommand(CLI::App& app, const char* name, const char* description,
                     const char* example) {
  CLI::App* command = app.add_subcommand(name, description);
  command->footer(std::string("Example:\n  ") + example + "\n\n" + kExitStatuses);
  return command;
}

}  // namespace

// Declares the commands, parses, runs one and then checks for leftover module objects, in that
// order. Parsing only fills the variables below and lets the command's callback put its work in
// run, so no command starts before the whole line has been accepted.
int main(int argc, char** argv) {
  using namespace zelxml_tool;
  CLI::App app("Looks into and builds stores of XML files kept by the zelmsxml module.", "zelxml");
  app.set_version_flag("--version", "zelxml " ZELXML_VERSION);
  // Exactly one command must be given; none or two are a parse error. This is what lets run be a
  // single slot and lets commands share variables.
  app.require_subcommand(1);
  app.footer(std::string("Run `zelxml COMMAND --help` for the arguments of a command.\n\n") +
             kExitStatuses);

  // Set by the callback of the parsed command and called after the parse. The lambdas capture by
  // reference, so the variables they use must be locals of main that are still alive at that call.
  std::function<int()> run;
  // index, dir and file are each bound by several commands. That works because one command runs,
  // and no command binds the same variable to two of its arguments.
  std::string index;
  std::string dir;
  std::string file;

  CLI::App* demo = AddCommand(app, "demo",
                              "Builds a sample store in DIR (a new temporary directory when "
                              "omitted), loads it again and prints its dump.",
                              "zelxml demo /tmp/plant");
  // Not required, unlike the other positional arguments: when it is omitted, dir stays empty and
  // RunDemo receives the empty string.
  demo->add_option("DIR", dir, "Directory for the store; must be empty or absent");
  demo->callback([&] { run = [&] { return RunDemo(dir); }; });

  CLI::App* show =
      AddCommand(app, "show", "Shows the store at a glance without reading class files.",
                 "zelxml show plant/index.xml");
  show->add_option("INDEX", index, "The store's index file")->required();
  show->callback([&] { run = [&] { return RunShow(index); }; });

  std::vector<std::string> classes;
  bool json = false;
  CLI::App* dump = AddCommand(app, "dump",
                              "Prints everything in the store: classes, meta-attributes, "
                              "values, owned objects and enumerations.",
                              "zelxml dump plant/index.xml --class Pump --json");
  dump->add_option("INDEX", index, "The store's index file")->required();
  // Bound to a vector, so "--class Pump --class Valve" collects both names; without the option it
  // stays empty.
  dump->add_option("--class", classes, "Only the class with this name (repeatable)");
  dump->add_flag("--json", json, "JSON (docs/json.md) instead of text");
  dump->callback([&] { run = [&] { return RunDump(index, classes, json); }; });

  CLI::App* check =
      AddCommand(app, "check", "Loads every class and reports each problem on one line: what cannot be "
                 "read, and values and types that do not fit the schema.",
                 "zelxml check plant/index.xml");
  check->add_option("INDEX", index, "The store's index file")->required();
  check->callback([&] { run = [&] { return RunCheck(index); }; });

  std::string output;
  CLI::App* diagram = AddCommand(app, "diagram",
                                 "Writes a class diagram in Graphviz DOT; with -o x.svg or "
                                 "x.png runs Graphviz's dot.",
                                 "zelxml diagram plant/index.xml --class Pump --depth 2 -o "
                                 "pump.svg");
  diagram->add_option("INDEX", index, "The store's index file")->required();
  diagram->add_option("-o,--output", output, "Output file (.dot, .svg, .png, .pdf)");
  std::vector<std::string> diagram_classes;
  int depth = 1;
  diagram->add_option("--class", diagram_classes,
                      "Only this class and its neighbours (repeatable)");
  // A negative depth is refused during parsing, so RunDiagram gets 0 or more.
  diagram
      ->add_option("--depth", depth,
                   "With --class: how many steps of inheritance or reference away a "
                   "neighbour may be (default 1)")
      ->check(CLI::Range(0, std::numeric_limits<int>::max()));
  diagram->callback([&] {
    run = [&] { return RunDiagram(index, output, DiagramScope{diagram_classes, depth}); };
  });

  FindOptions find_options;
  CLI::App* find = AddCommand(app, "find",
                              "Lists the objects whose values match, in id order: each "
                              "object's id and class. EXPR is ATTRIBUTE OPERATOR VALUE "
                              "(= != < <= > >= between starts contains, is [not] null, "
                              "len(ATTRIBUTE)) joined by and, or, not and parentheses; "
                              "docs/query.md.",
                              "zelxml find plant/index.xml --class Pump --where 'flow > 3 and "
                              "tag starts \"p-\"i'");
  find->add_option("INDEX", find_options.index, "The store's index file")->required();
  // Kept in a variable because --deep refers to it below. A validator returns an error text, and
  // an empty text accepts the value, so an empty class name becomes a usage error.
  CLI::Option* find_class =
      find->add_option("--class", find_options.class_name, "Only the objects of this class")
          ->check(CLI::Validator(
              [](const std::string& name) {
                return name.empty() ? std::string("a class name is not empty") : std::string();
              },
              "NAME"));
  // needs makes --deep without --class a parse error instead of an option without effect.
  find->add_flag("--deep", find_options.deep, "With --class: and of the classes derived from it")
      ->needs(find_class);
  find->add_option("--where", find_options.wheres,
                   "A condition on the values (repeatable; all must hold)");
  find->add_flag("--json", find_options.json, "JSON instead of text");
  find->add_flag("--count", find_options.count, "Only the number of objects");
  find->callback([&] { run = [&] { return RunFind(find_options); }; });

  std::string object_id;
  CLI::App* refs = AddCommand(app, "refs",
                              "Lists the classes and objects whose reference values name "
                              "an object, with the attributes that do.",
                              "zelxml refs plant/index.xml 3f2504e0-4f89-11d3-9a0c-0305e82c3301");
  refs->add_option("INDEX", index, "The store's index file")->required();
  refs->add_option("OBJECT-ID", object_id, "The object's id")->required();
  refs->callback([&] { run = [&] { return RunRefs(index, object_id); }; });

  CLI::App* export_command = AddCommand(app, "export",
                                        "Writes the store as JSON (docs/json.md) to standard "
                                        "output.",
                                        "zelxml export plant/index.xml > plant.json");
  export_command->add_option("INDEX", index, "The store's index file")->required();
  export_command->callback([&] { run = [&] { return RunExport(index); }; });

  CLI::App* import_command =
      AddCommand(app, "import",
                 "Creates a new store in DIR (index file DIR/index.xml) from "
                 "JSON that export wrote.",
                 "zelxml import plant.json /tmp/plant-copy");
  import_command->add_option("JSON", file, "The JSON document")->required();
  import_command->add_option("DIR", dir, "Directory for the store; must be empty or absent")
      ->required();
  import_command->callback([&] { run = [&] { return RunImport(file, dir); }; });

  CLI::App* temp = AddCommand(app, "temp", "Commands for temporary storage files.",
                              "zelxml temp dump objects.xml");
  // temp has no callback of its own. Requiring a subcommand makes "zelxml temp" alone a parse
  // error, so the parse cannot succeed with run still empty.
  temp->require_subcommand(1);
  // Added to temp, not to app, so it can have the same name as the top-level dump. Both bind json,
  // of which one command line sets at most one use.
  CLI::App* temp_dump = AddCommand(*temp, "dump",
                                   "Prints the objects of a temporary storage file with "
                                   "their values.",
                                   "zelxml temp dump objects.xml --json");
  temp_dump->add_option("FILE", file, "The temporary storage file")->required();
  temp_dump->add_flag("--json", json, "JSON (docs/json.md) instead of text");
  temp_dump->callback([&] { run = [&] { return RunTemporaryDump(file, json); }; });

  CLI::App* reg =
      AddCommand(app, "register", "Registers the module in the registry (DllRegisterServer).",
                 "zelxml register");
  reg->callback([&] { run = RunRegister; });
  CLI::App* unreg =
      AddCommand(app, "unregister", "Removes the module's registration (DllUnregisterServer).",
                 "zelxml unregister");
  unreg->callback([&] { run = RunUnregister; });

  CLI::App* register_storage = AddCommand(app, "register-storage",
                                          "Enters the store's id and index path into the "
                                          "storage registrar, so that base storages named "
                                          "by id resolve.",
                                          "zelxml register-storage base/index.xml");
  register_storage->add_option("INDEX", index, "The store's index file")->required();
  register_storage->callback([&] { run = [&] { return RunRegisterStorage(index); }; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, with exit code 0; those must not be searched for
    // an unknown command.
    if (e.get_exit_code() != 0) {
      const std::string unknown = UnknownCommand(app, argc, argv);
      if (!unknown.empty()) {
        ReportError("unknown command \"" + unknown + "\"; `zelxml --help` lists the commands");
        return kExitUsageOrIo;
      }
    }
    // exit prints the help, the version or the error message. CLI11's nonzero codes differ by kind
    // of error and are all folded into 2, as kExitStatuses promises.
    const int status = app.exit(e);
    return status == 0 ? 0 : kExitUsageOrIo;
  }
  int status = kExitUsageOrIo;
  try {
    if (run) status = run();
  } catch (const std::bad_alloc&) {
    // GuidText throws bad_alloc as well when it gets no text, so that failure also ends here. This
    // path returns without the check for leftover objects.
    ReportError("out of memory");
    return 1;
  }
  // Every command releases what it got from the module; a reference left
  // over would be a fault of the tool.
  if (DllCanUnloadNow() != S_OK) {
    ReportError("internal error: objects of the module were not released");
    // A command's own nonzero status is kept: 2 stays 2, and only 0 becomes 1.
    return status == 0 ? 1 : status;
  }
  return status;
}
