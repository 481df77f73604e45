// `zelxml diagram INDEX [-o FILE]`: the class diagram of a store in
// Graphviz DOT. A node per class lists its attributes with their types;
// inheritance edges point from a class to its base class, dashed edges from
// a reference attribute to its reference type, dotted edges from an integer
// attribute to its enumeration. Classes and enumerations of base storages
// that the store's own classes name are drawn in grey.
//
// With -o FILE.svg, .png or .pdf the DOT goes through Graphviz's dot, found
// on PATH and started with an argument vector (no shell).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "commands.h"
#include "dump.h"
#include "file_io.h"
#include "module_client.h"
#include "store_reader.h"
#include "values.h"

extern char** environ;

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

std::string Html(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string NodeId(const char* kind, const GUID& id) {
  return std::string("\"") + kind + ":" + GuidText(id) + "\"";
}

struct Node {
  std::string name;
  std::vector<std::string> rows;
  bool external = false;
  bool unknown = false;
};

std::string NodeText(const std::string& id, const Node& node) {
  const char* header = node.unknown ? "white" : node.external ? "grey90" : "lightblue";
  std::string label = "<table border=\"0\" cellborder=\"1\" cellspacing=\"0\" cellpadding=\"4\"";
  if (node.external || node.unknown) label += " color=\"grey50\"";
  label +=
      "><tr><td bgcolor=\"" + std::string(header) + "\"><b>" + Html(node.name) + "</b></td></tr>";
  if (!node.rows.empty()) {
    label += "<tr><td align=\"left\" balign=\"left\">";
    for (size_t i = 0; i < node.rows.size(); ++i) {
      label += (i ? "<br/>" : "") + Html(node.rows[i]);
    }
    label += "</td></tr>";
  }
  label += "</table>";
  return "  " + id + " [label=<" + label + ">];\n";
}

class DiagramBuilder {
 public:
  DiagramBuilder(IzelStorageEx* storage, const StoreModel& store)
      : storage_(storage), store_(store) {}

  std::string Build() {
    for (const ClassModel& clazz : store_.classes) {
      Node node{clazz.name, {}, false, false};
      for (const MetaAttributeModel& meta : clazz.meta_attributes) {
        node.rows.push_back(std::to_string(meta.id) + " " + meta.name + " : " +
                            TypeText(meta.type));
      }
      class_nodes_[NodeId("class", clazz.id)] = node;
      class_order_.push_back(NodeId("class", clazz.id));
    }
    for (const EnumerationModel& enumeration : store_.enumerations) {
      AddEnumeration(enumeration.id, enumeration.name, enumeration.members, false);
    }
    for (const ClassModel& clazz : store_.classes) AddEdges(clazz);

    std::string dot = "digraph \"" + GuidText(store_.id) + "\" {\n";
    dot += "  graph [rankdir=BT, fontname=\"Helvetica\"];\n";
    dot += "  node [shape=plain, fontname=\"Helvetica\"];\n";
    dot += "  edge [fontname=\"Helvetica\", fontsize=10];\n";
    for (const std::string& id : class_order_) dot += NodeText(id, class_nodes_[id]);
    for (const std::string& id : enum_order_) dot += NodeText(id, enum_nodes_[id]);
    dot += edges_;
    return dot + "}\n";
  }

 private:
  void AddEnumeration(const GUID& id, const std::string& name,
                      const std::vector<std::pair<std::string, LONG>>& members, bool external) {
    Node node{"enumeration " + name, {}, external, false};
    for (const auto& [member, value] : members) {
      node.rows.push_back(member + " = " + std::to_string(value));
    }
    enum_nodes_[NodeId("enumeration", id)] = node;
    enum_order_.push_back(NodeId("enumeration", id));
  }

  // The node of a class that the store's own list lacks: one of a base
  // storage, or a stand-in when no storage has it.
  std::string ClassNode(const GUID& id) {
    const std::string node_id = NodeId("class", id);
    if (class_nodes_.count(node_id)) return node_id;
    Node node{"", {}, true, false};
    ComPtr<IzelClass> clazz;
    if (SUCCEEDED(storage_->GetClass(id, clazz.Out()))) {
      GetText([&](LPOLESTR* out) { return clazz->GetName(out); }, &node.name);
    } else {
      node.name = "unknown class " + GuidText(id);
      node.unknown = true;
    }
    class_nodes_[node_id] = node;
    class_order_.push_back(node_id);
    return node_id;
  }

  std::string BaseNode(const ClassModel& clazz) {
    for (const ClassModel& other : store_.classes) {
      if (other.name == clazz.base) return NodeId("class", other.id);
    }
    ComPtr<IzelClassEx> base;
    GUID id = GUID_NULL;
    if (SUCCEEDED(storage_->GetClassByName(Utf16(clazz.base).c_str(), base.Out()))) {
      base->GetID(&id);
      return ClassNode(id);
    }
    return {};
  }

  std::string EnumerationNode(const GUID& id) {
    const std::string node_id = NodeId("enumeration", id);
    if (enum_nodes_.count(node_id)) return node_id;
    ComPtr<IzelEnumerationEx> enumeration;
    if (FAILED(storage_->GetEnumeration(id, enumeration.Out()))) {
      AddEnumeration(id, GuidText(id) + " (unknown)", {}, true);
      enum_nodes_[node_id].unknown = true;
      return node_id;
    }
    std::string name;
    GetText([&](LPOLESTR* out) { return enumeration->GetName(out); }, &name);
    AddEnumeration(id, name, {}, true);
    return node_id;
  }

  void AddEdges(const ClassModel& clazz) {
    const std::string from = NodeId("class", clazz.id);
    if (!clazz.base.empty()) {
      const std::string base = BaseNode(clazz);
      if (!base.empty()) edges_ += "  " + from + " -> " + base + " [arrowhead=empty];\n";
    }
    for (const MetaAttributeModel& meta : clazz.meta_attributes) {
      const bool reference = meta.type == zelReferenceType || meta.type == zelReferenceArrayType;
      if (reference && !IsNullGuid(meta.reference_type)) {
        const std::string to = ClassNode(meta.reference_type);
        const char* head = meta.type == zelReferenceArrayType ? "crow" : "vee";
        edges_ += "  " + from + " -> " + to + " [style=dashed, arrowhead=" + head + ", label=\"" +
                  Html(meta.name) + "\"];\n";
      }
      const bool integer = meta.type == zelI32Type || meta.type == zelU32Type ||
                           meta.type == zelI32ArrayType || meta.type == zelU32ArrayType;
      if (integer && !IsNullGuid(meta.enumeration_type)) {
        const std::string to = EnumerationNode(meta.enumeration_type);
        edges_ += "  " + from + " -> " + to + " [style=dotted, arrowhead=vee, label=\"" +
                  Html(meta.name) + "\"];\n";
      }
    }
  }

  IzelStorageEx* storage_;
  const StoreModel& store_;
  std::map<std::string, Node> class_nodes_;
  std::vector<std::string> class_order_;
  std::map<std::string, Node> enum_nodes_;
  std::vector<std::string> enum_order_;
  std::string edges_;
};

// The first executable "dot" on PATH; empty when there is none.
std::string FindDot() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  for (;;) {
    const size_t end = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/dot";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// Runs dot -T<format> -o output with the DOT on its standard input.
bool RunDot(const std::string& dot_path, const std::string& format, const std::string& output,
            const std::string& dot) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    ReportError("cannot run " + dot_path + ": " + std::strerror(errno));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  const std::string type_argument = "-T" + format;
  std::vector<std::string> arguments = {"dot", type_argument, "-o", output};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawn_error =
      posix_spawn(&child, dot_path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[0]);
  if (spawn_error != 0) {
    close(pipe_fds[1]);
    ReportError("cannot run " + dot_path + ": " + std::strerror(spawn_error));
    return false;
  }
  // A dot that stops reading must not kill the tool with SIGPIPE.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  size_t done = 0;
  while (done < dot.size()) {
    const ssize_t n = write(pipe_fds[1], dot.data() + done, dot.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(pipe_fds[1]);
  sigaction(SIGPIPE, &previous, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || done < dot.size()) {
    ReportError("cannot write diagram: " + output + ": " + dot_path + " failed (exit status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    return false;
  }
  return true;
}

std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

int RunDiagram(const std::string& index, const std::string& output) {
  const std::string format = Extension(output);
  const bool rendered = format == "svg" || format == "png" || format == "pdf";
  if (!output.empty() && !rendered && format != "dot" && format != "gv") {
    ReportError("cannot write diagram: " + output +
                ": unknown format; name the file .dot, .gv, .svg, .png or .pdf");
    return 1;
  }
  const std::string dot_path = rendered ? FindDot() : std::string();
  if (rendered && dot_path.empty()) {
    ReportError("cannot write diagram: " + output +
                ": Graphviz's dot was not found on PATH; install Graphviz (Debian: apt-get "
                "install graphviz) or write DOT with -o FILE.dot");
    return 1;
  }

  ComPtr<IzelStorageEx> storage;
  Failure failure;
  StoreModel store;
  ReadOptions options;
  options.objects = false;
  if (FAILED(OpenAndReadStore(index, options, &storage, &store, &failure))) {
    return ReportFailure(failure);
  }
  const std::string dot = DiagramBuilder(storage.Get(), store).Build();
  bool written = true;
  if (output.empty()) {
    written = WriteOut(dot);
  } else if (rendered) {
    written = RunDot(dot_path, format, output, dot);
  } else if (FAILED(WriteFileText(output, dot, &failure))) {
    ReportFailure(failure);
    written = false;
  }
  // A class whose file could not be read is drawn without attributes, which
  // must not pass for the class itself.
  const bool unread = ReportUnreadItems(store, index);
  if (!written) return kExitUsageOrIo;
  return unread ? kExitProblems : 0;
}

}  // namespace zelxml_tool
