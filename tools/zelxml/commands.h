// The commands of the zelxml tool. Each returns the process's exit status:
// 0 on success, kExitProblems (1) when it found problems or refused its
// input, kExitUsageOrIo (2) when an input cannot be opened or read or an
// output cannot be written (after writing one line per failure to standard
// error).
#pragma once

#include <string>
#include <vector>

namespace zelxml_tool {

int RunDemo(const std::string& dir);
int RunShow(const std::string& index);
int RunDump(const std::string& index, const std::vector<std::string>& classes, bool json);
int RunExport(const std::string& index);
int RunCheck(const std::string& index);
// The part of the store a diagram draws: every class when classes is
// empty, else those classes and the classes at most depth steps of
// inheritance or reference away from them.
struct DiagramScope {
  std::vector<std::string> classes;
  int depth = 1;
};
int RunDiagram(const std::string& index, const std::string& output, const DiagramScope& scope);
int RunImport(const std::string& json_file, const std::string& dir);
int RunTemporaryDump(const std::string& file, bool json);
int RunRegister();
int RunUnregister();
int RunRegisterStorage(const std::string& index);
// The objects whose values match (find.cpp).
struct FindOptions {
  std::string index;
  std::string class_name;  // empty: the whole store
  bool deep = false;       // with the classes derived from class_name
  std::vector<std::string> wheres;
  bool json = false;
  bool count = false;
};
int RunFind(const FindOptions& options);
// Who names an object (refs.cpp).
int RunRefs(const std::string& index, const std::string& object_id);

}  // namespace zelxml_tool
