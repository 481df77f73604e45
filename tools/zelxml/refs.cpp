// `zelxml refs INDEX OBJECT-ID`: who names an object, through the storage's
// IzelObjectFinder: the classes whose class-level reference values, and the
// objects whose reference values, name it, each with the attributes that do
// (what a client must clear before it removes the object). One line each,
// classes first, each kind in id order:
//
//   class 20000000-0000-0000-0000-000000000004 Plant: Main
//   object 10000001-0000-0000-8000-000000000001 Pump: Next, Parts
#include <string>
#include <vector>

#include "commands.h"
#include "dump.h"
#include "module_client.h"
#include "open_store.h"
#include "values.h"
#include "zelxml/object_finder.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

bool NamesTarget(IzelObject* object, const GUID& target) {
  GUID id = GUID_NULL;
  return object && SUCCEEDED(object->GetID(&id)) && id == target;
}

// The names of the reference attributes of holder (whose attributes clazz
// and its base chain define) whose values name target.
std::string NamingAttributes(IzelObject* holder, IzelClass* clazz, const GUID& target) {
  std::string names;
  VisitChainAttributes(clazz, [&](ULONG aid, zelAttributeType type, const std::string& name) {
    bool names_target = false;
    if (type == zelReferenceType) {
      ComPtr<IzelObject> named;
      names_target =
          SUCCEEDED(holder->GetReference(aid, named.Out())) && NamesTarget(named.Get(), target);
    } else if (type == zelReferenceArrayType) {
      ULONG count = 0;
      if (SUCCEEDED(holder->GetReferenceArray(aid, 0, nullptr, &count)) && count > 0) {
        std::vector<IzelObject*> named(count, nullptr);
        ULONG fetched = 0;
        if (SUCCEEDED(holder->GetReferenceArray(aid, count, named.data(), &fetched))) {
          for (IzelObject* object : named) {
            names_target = names_target || NamesTarget(object, target);
            if (object) object->Release();
          }
        }
      }
    }
    if (names_target)
      names += (names.empty() ? "" : ", ") + (name.empty() ? std::to_string(aid) : name);
  });
  return names;
}

std::string NameOf(IzelClass* clazz) {
  std::string name;
  if (!clazz || FAILED(GetText([&](LPOLESTR* out) { return clazz->GetName(out); }, &name))) {
    return "?";
  }
  return name;
}

}  // namespace

int RunRefs(const std::string& index, const std::string& object_id) {
  GUID target = GUID_NULL;
  // The registry form in braces is taken too, as in find's expressions.
  std::string_view id_text = object_id;
  if (id_text.size() == 38 && id_text.front() == '{' && id_text.back() == '}') {
    id_text = id_text.substr(1, 36);
  }
  if (!ParseGuid(id_text, &target)) {
    ReportError(Quoted(object_id) + " is not an object id (8-4-4-4-12 hexadecimal digits)");
    return kExitUsageOrIo;
  }
  ComPtr<IzelStorageEx> storage;
  Failure failure;
  if (FAILED(OpenStore(index, &storage, &failure))) return ReportFailure(failure);
  ComPtr<IzelObjectFinder> finder;
  HRESULT hr = storage->QueryInterface(IID_IzelObjectFinder, finder.OutVoid());
  if (FAILED(hr)) return ReportFailure(MakeFailure("cannot find objects", index, hr));
  ComPtr<IzelObject> object;
  ClearErrorInfo();
  hr = finder->FindObject(target, object.Out(), nullptr);
  if (FAILED(hr)) return ReportFailure(MakeFailure("no object " + object_id, index, hr));

  ComPtr<IzelEnumID> class_ids;
  ComPtr<IzelEnumID> object_ids;
  std::vector<GUID> classes;
  std::vector<GUID> objects;
  ClearErrorInfo();
  hr = finder->EnumReferrers(target, class_ids.Out(), object_ids.Out());
  if (SUCCEEDED(hr)) hr = ListIds(class_ids.Get(), &classes);
  if (SUCCEEDED(hr)) hr = ListIds(object_ids.Get(), &objects);
  if (FAILED(hr)) return ReportFailure(MakeFailure("cannot find referrers", index, hr));

  std::string text;
  for (const GUID& id : classes) {
    ComPtr<IzelClass> clazz;
    if (FAILED(storage->GetClass(id, clazz.Out()))) continue;
    text += "class " + GuidText(id) + " " + NameOf(clazz.Get()) + ": " +
            NamingAttributes(clazz.Get(), clazz.Get(), target) + "\n";
  }
  for (const GUID& id : objects) {
    ComPtr<IzelObject> holder;
    ComPtr<IzelClass> clazz;
    if (FAILED(finder->FindObject(id, holder.Out(), nullptr)) ||
        FAILED(holder->GetClass(clazz.Out()))) {
      continue;
    }
    text += "object " + GuidText(id) + " " + NameOf(clazz.Get()) + ": " +
            NamingAttributes(holder.Get(), clazz.Get(), target) + "\n";
  }
  return WriteOut(text) ? 0 : kExitUsageOrIo;
}

}  // namespace zelxml_tool
