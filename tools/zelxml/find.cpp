// `zelxml find INDEX [--class NAME [--deep]] [--where EXPR]... [--json]
// [--count]`: the objects of a store whose values match, through the
// storage's IzelObjectFinder. Each --where is parsed (query_expression.h)
// with the types of the attributes that the scope's classes define, and the
// expressions are joined by and. Text output is one line per object, its id
// and its class's name, in id order; --count prints the number only.
#include <algorithm>
#include <map>
#include <optional>

#include "commands.h"
#include "dump.h"
#include "json_model.h"
#include "module_client.h"
#include "open_store.h"
#include "query_expression.h"
#include "store_reader.h"
#include "values.h"
#include "zelxml/object_finder.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

// The attributes of clazz and its base chain, by name: the class's own
// first, then its base's, so that a name finds what the module finds.
void AddAttributeTypes(IzelClass* clazz, std::map<std::string, zelAttributeType>* types) {
  VisitChainAttributes(clazz, [&](ULONG, zelAttributeType type, const std::string& name) {
    if (!name.empty()) types->emplace(name, type);
  });
}

std::string ClassNameOf(IzelObject* object) {
  ComPtr<IzelClass> clazz;
  std::string name;
  if (FAILED(object->GetClass(clazz.Out())) || !clazz ||
      FAILED(GetText([&](LPOLESTR* out) { return clazz->GetName(out); }, &name))) {
    return "?";
  }
  return name;
}

}  // namespace

int RunFind(const FindOptions& options) {
  ComPtr<IzelStorageEx> storage;
  Failure failure;
  if (FAILED(OpenStore(options.index, &storage, &failure))) return ReportFailure(failure);
  ComPtr<IzelObjectFinder> finder;
  HRESULT hr = storage->QueryInterface(IID_IzelObjectFinder, finder.OutVoid());
  if (FAILED(hr)) return ReportFailure(MakeFailure("cannot find objects", options.index, hr));

  // The scope, and the attribute names its classes define.
  std::map<std::string, zelAttributeType> types;
  GUID scope = GUID_NULL;
  if (!options.class_name.empty()) {
    ComPtr<IzelClassEx> clazz;
    ClearErrorInfo();
    hr = storage->GetClassByName(Utf16(options.class_name).c_str(), clazz.Out());
    if (FAILED(hr)) {
      return ReportFailure(
          MakeFailure("no class " + Quoted(options.class_name), options.index, hr));
    }
    clazz->GetID(&scope);
    AddAttributeTypes(clazz.Get(), &types);
  }
  if (options.class_name.empty() || options.deep) {
    std::vector<ClassEntry> classes;
    if (FAILED(ListVisibleClasses(storage.Get(), &classes, &failure))) {
      return ReportFailure(failure);
    }
    for (const ClassEntry& entry : classes) AddAttributeTypes(entry.clazz.Get(), &types);
  }
  ComPtr<IzelObjectQuery> query;
  ClearErrorInfo();
  hr = finder->CreateQuery(scope, options.deep, query.Out());
  if (FAILED(hr)) return ReportFailure(MakeFailure("cannot query", options.index, hr));

  const AttributeTypeOf type_of = [&](const std::string& name) -> std::optional<zelAttributeType> {
    auto found = types.find(name);
    if (found == types.end()) return std::nullopt;
    return found->second;
  };
  for (const std::string& where : options.wheres) {
    ParsedQuery parsed = ParseQueryExpression(where, type_of);
    if (!parsed.error.empty()) {
      ReportError("--where " + Quoted(where) + ": " + parsed.error);
      return kExitUsageOrIo;
    }
    for (const QueryStep& step : parsed.steps) {
      ClearErrorInfo();
      hr = ApplyQueryStep(query.Get(), step);
      if (FAILED(hr)) {
        Failure refused =
            MakeFailure("--where " + Quoted(where), "column " + std::to_string(step.column), hr);
        refused.exit_status = kExitUsageOrIo;
        return ReportFailure(refused);
      }
    }
  }

  if (options.count) {
    ULONG count = 0;
    ClearErrorInfo();
    hr = query->Count(&count);
    if (FAILED(hr)) return ReportFailure(MakeFailure("cannot query", options.index, hr));
    const std::string text =
        options.json ? JsonText(Json{{"count", count}}) : std::to_string(count) + "\n";
    return WriteOut(text) ? 0 : kExitUsageOrIo;
  }
  ComPtr<IzelEnumID> ids;
  std::vector<GUID> found;
  ClearErrorInfo();
  hr = query->EnumIDs(ids.Out());
  if (SUCCEEDED(hr)) hr = ListIds(ids.Get(), &found);
  if (FAILED(hr)) return ReportFailure(MakeFailure("cannot query", options.index, hr));

  std::string text;
  Json objects = Json::array();
  for (const GUID& id : found) {
    ComPtr<IzelObject> object;
    const std::string class_name =
        SUCCEEDED(finder->FindObject(id, object.Out(), nullptr)) ? ClassNameOf(object.Get()) : "?";
    if (options.json) {
      objects.push_back(Json{{"id", GuidText(id)}, {"class", class_name}});
    } else {
      text += GuidText(id) + " " + class_name + "\n";
    }
  }
  if (options.json) {
    text = JsonText(Json{{"count", found.size()}, {"objects", std::move(objects)}});
  }
  return WriteOut(text) ? 0 : kExitUsageOrIo;
}

}  // namespace zelxml_tool
