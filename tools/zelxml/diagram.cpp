// `zelxml diagram INDEX [-o FILE] [--class NAME]... [--depth N]`: the class
// diagram of a store in Graphviz DOT. A node per class lists its attributes
// with their types (and an enumeration-typed attribute's enumeration);
// inheritance edges point from a class to its base class, dashed edges from
// a reference attribute to its reference type, dotted edges from an integer
// attribute to its enumeration. Classes and enumerations of base storages
// that the store's own classes name are drawn in grey. With --class, only
// the named classes and their neighbours up to --depth edges away are drawn,
// so that a large store gives a readable picture.
//
// With -o FILE.svg, .png or .pdf the DOT goes through Graphviz's dot, found
// on PATH and started with an argument vector (no shell).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "commands.h"
#include "dump.h"
#include "file_io.h"
#include "module_client.h"
#include "store_reader.h"
#include "values.h"

// Reads a store without its objects, turns its classes and enumerations into DOT text and prints
// that, writes it to a file or pipes it through dot. RunDiagram settles the format and finds dot
// before it opens the store, so a bad file name or a missing program fails early. DiagramBuilder
// first registers the store's own nodes, then walks the attributes for edges, which can add grey
// nodes for targets outside the store. Nodes are therefore written only after the edges have been
// collected.
extern char** environ;

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

// Used for HTML-like labels and for quoted edge labels alike; Graphviz decodes the entities in
// both. Without it, an angle bracket in a name would read as markup, and a double quote would end
// a quoted label. Working byte by byte is fine for UTF-8, whose multi-byte characters contain no
// ASCII bytes.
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

// The kind in front keeps a class and an enumeration apart even if they share a GUID. The quotes
// are part of the id, since DOT takes a colon in an unquoted id as the start of a port.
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
  // unknown is tested first because such a node is external as well: it gets a white header, a
  // node from elsewhere a grey one, and the store's own a blue one.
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

struct Edge {
  std::string from;
  std::string to;
  std::string attributes;  // "[style=dashed, ...]"
};

class DiagramBuilder {
 public:
  DiagramBuilder(IzelStorageEx* storage, const StoreModel& store)
      : storage_(storage), store_(store) {}

  // The diagram of the classes in scope (all when scope.classes is empty;
  // each name must be one of the store's own classes).
  std::string Build(const DiagramScope& scope) {
    for (const EnumerationModel& enumeration : store_.enumerations) {
      AddEnumeration(enumeration.id, enumeration.name, enumeration.members, false);
    }
    for (const ClassModel& clazz : store_.classes) {
      Node node{clazz.name, {}, false, false};
      for (const MetaAttributeModel& meta : clazz.meta_attributes) {
        node.rows.push_back(std::to_string(meta.id) + " " + meta.name + " : " + TypeRow(meta));
      }
      class_nodes_[NodeId("class", clazz.id)] = node;
      class_order_.push_back(NodeId("class", clazz.id));
    }
    for (const ClassModel& clazz : store_.classes) AddEdges(clazz);
    const std::set<std::string> drawn = DrawnNodes(scope);

    std::string dot = "digraph \"" + GuidText(store_.id) + "\" {\n";
    dot += "  graph [rankdir=BT, fontname=\"Helvetica\"];\n";
    dot += "  node [shape=plain, fontname=\"Helvetica\"];\n";
    dot += "  edge [fontname=\"Helvetica\", fontsize=10];\n";
    for (const std::string& id : class_order_) {
      if (drawn.count(id)) dot += NodeText(id, class_nodes_[id]);
    }
    for (const std::string& id : enum_order_) {
      if (drawn.count(id)) dot += NodeText(id, enum_nodes_[id]);
    }
    for (const Edge& edge : edges_) {
      if (drawn.count(edge.from) && drawn.count(edge.to)) {
        dot += "  " + edge.from + " -> " + edge.to + " " + edge.attributes + ";\n";
      }
    }
    return dot + "}\n";
  }

 private:
  // "i32", or for an attribute with an enumeration type "ValveState (i32)".
  std::string TypeRow(const MetaAttributeModel& meta) {
    if (IsNullGuid(meta.enumeration_type)) return TypeText(meta.type);
    return enum_nodes_[EnumerationNode(meta.enumeration_type)].name.substr(
               std::strlen("enumeration ")) +
           " (" + TypeText(meta.type) + ")";
  }

  // Every node when no class is named; else the named classes, the classes
  // that at most depth edges between classes lead to (either way), and the
  // enumerations that those classes use.
  std::set<std::string> DrawnNodes(const DiagramScope& scope) {
    std::set<std::string> drawn;
    if (scope.classes.empty()) {
      drawn.insert(class_order_.begin(), class_order_.end());
      drawn.insert(enum_order_.begin(), enum_order_.end());
      return drawn;
    }
    std::vector<std::string> level;
    for (const std::string& name : scope.classes) {
      for (const ClassModel& clazz : store_.classes) {
        if (clazz.name == name && drawn.insert(NodeId("class", clazz.id)).second) {
          level.push_back(NodeId("class", clazz.id));
        }
      }
    }
    for (int step = 0; step < scope.depth && !level.empty(); ++step) {
      std::vector<std::string> next;
      for (const Edge& edge : edges_) {
        if (enum_nodes_.count(edge.to)) continue;
        for (const std::string& node : level) {
          const std::string* other = edge.from == node ? &edge.to
                                     : edge.to == node ? &edge.from
                                                       : nullptr;
          if (other && drawn.insert(*other).second) next.push_back(*other);
        }
      }
      level = std::move(next);
    }
    for (const Edge& edge : edges_) {
      if (enum_nodes_.count(edge.to) && drawn.count(edge.from)) drawn.insert(edge.to);
    }
    return drawn;
  }

  void AddEnumeration(const GUID& id, const std::string& name,
                      const std::vector<std::pair<std::string, LONG>>& members, bool external) {
    Node node{"enumeration " + name, {}, external, false};
    for (const auto& [member, value] : members) {
      node.rows.push_back(member + " = " + std::to_string(value));
    }
    // The demo's ValveState becomes a node with the rows Closed = 0, Open = 1 and Stuck = 2.
    enum_nodes_[NodeId("enumeration", id)] = node;
    enum_order_.push_back(NodeId("enumeration", id));
  }

  // The node of a class that the store's own list lacks: one of a base
  // storage, or a stand-in when no storage has it.
  std::string ClassNode(const GUID& id) {
    const std::string node_id = NodeId("class", id);
    // Own classes and those added earlier end here, so a class that several attributes refer to is
    // drawn once.
    if (class_nodes_.count(node_id)) return node_id;
    // An added class shows only its name. Its own base and references are not followed, because
    // AddEdges runs for the store's own classes alone.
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
    // The model gives the base by name, while nodes are keyed by id. The store's own classes are
    // searched first, then the storage is asked; an empty result makes the caller leave out the
    // inheritance edge.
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
      // AddEnumeration has no parameter for this flag, so it is set on the node just stored.
      enum_nodes_[node_id].unknown = true;
      return node_id;
    }
    std::string name;
    GetText([&](LPOLESTR* out) { return enumeration->GetName(out); }, &name);
    // Passes no members, so an enumeration from outside the store shows its name only.
    AddEnumeration(id, name, {}, true);
    return node_id;
  }

  // References from a class to itself share one loop whose label has a line
  // per reference: Graphviz puts the labels of several loops on one spot.
  void AddEdges(const ClassModel& clazz) {
    const std::string from = NodeId("class", clazz.id);
    if (!clazz.base.empty()) {
      const std::string base = BaseNode(clazz);
      if (!base.empty()) edges_.push_back({from, base, "[arrowhead=empty]"});
    }
    std::vector<std::string> self_labels;
    bool self_array = false;
    for (const MetaAttributeModel& meta : clazz.meta_attributes) {
      const bool reference = meta.type == zelReferenceType || meta.type == zelReferenceArrayType;
      if (reference && !IsNullGuid(meta.reference_type)) {
        const std::string to = ClassNode(meta.reference_type);
        const bool array = meta.type == zelReferenceArrayType;
        if (to == from) {
          self_labels.push_back(Html(meta.name) + (array ? " [ ]" : ""));
          self_array = self_array || array;
        } else {
          edges_.push_back({from, to,
                            std::string("[style=dashed, arrowhead=") + (array ? "crow" : "vee") +
                                ", label=\"" + Html(meta.name) + "\"]"});
        }
      }
      const bool integer = meta.type == zelI32Type || meta.type == zelU32Type ||
                           meta.type == zelI32ArrayType || meta.type == zelU32ArrayType;
      if (integer && !IsNullGuid(meta.enumeration_type)) {
        edges_.push_back({from, EnumerationNode(meta.enumeration_type),
                          "[style=dotted, arrowhead=vee, label=\"" + Html(meta.name) + "\"]"});
      }
    }
    if (self_labels.size() == 1) {
      edges_.push_back({from, from,
                        std::string("[style=dashed, arrowhead=") + (self_array ? "crow" : "vee") +
                            ", label=\"" + self_labels[0] + "\"]"});
    } else if (!self_labels.empty()) {
      std::string label;
      for (const std::string& line : self_labels) label += line + "\\l";
      edges_.push_back({from, from, "[style=dashed, arrowhead=vee, label=\"" + label + "\"]"});
    }
  }

  IzelStorageEx* storage_;
  const StoreModel& store_;
  std::map<std::string, Node> class_nodes_;
  std::vector<std::string> class_order_;
  std::map<std::string, Node> enum_nodes_;
  std::vector<std::string> enum_order_;
  std::vector<Edge> edges_;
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
    // An empty entry on PATH, or PATH unset, means the current directory.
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
  // The output name goes with its flag in one argument: as an argument of
  // its own, a name that starts with '-' would be read as another flag.
  std::vector<std::string> arguments = {"dot", "-T" + format, "-o" + output};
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
  // A dot ahead of the last slash belongs to a directory: out.d/plant has no extension, while
  // out.d/Plant.SVG gives svg.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

int RunDiagram(const std::string& index, const std::string& output, const DiagramScope& scope) {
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
  for (const std::string& name : scope.classes) {
    const bool known = std::any_of(store.classes.begin(), store.classes.end(),
                                   [&](const ClassModel& clazz) { return clazz.name == name; });
    if (!known) {
      return ReportFailure(
          Failure{"no class named \"" + name + "\" in store", store.file, E_INVALIDARG, ""});
    }
  }
  const std::string dot = DiagramBuilder(storage.Get(), store).Build(scope);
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
