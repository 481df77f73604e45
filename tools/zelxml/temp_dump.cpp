// `zelxml temp dump FILE`: the objects of a temporary storage file, in the
// storage's object order, with their values.
#include "commands.h"
#include "dump.h"
#include "input_files.h"
#include "module_client.h"
#include "values.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

// Fills the model step by step: id, class id, then the values. If the object, its class or its
// attribute list cannot be had, the message goes to object->error and the fields filled before it
// stay. A value that cannot be read is marked in its own ValueModel instead, so the attributes
// after it are still read.
void ReadTemporaryObject(IzelStorage* storage, const GUID& id, ObjectModel* object) {
  object->id = id;
  ComPtr<IzelObject> instance;
  HRESULT hr = storage->GetObject(id, instance.Out());
  if (FAILED(hr)) {
    object->error = "cannot be had (" + StatusText(hr) + ")";
    return;
  }
  ComPtr<IzelClass> clazz;
  hr = instance->GetClass(clazz.Out());
  if (FAILED(hr)) {
    object->error = "its class cannot be had (" + StatusText(hr) + ")";
    return;
  }
  clazz->GetID(&object->class_id);
  ComPtr<IzelEnumAttributeID> ids_enum;
  std::vector<ULONG> ids;
  hr = instance->EnumAttributes(ids_enum.Out());
  if (SUCCEEDED(hr)) hr = ListAttributeIds(ids_enum.Get(), &ids);
  if (FAILED(hr)) {
    object->error = "its attributes cannot be listed (" + StatusText(hr) + ")";
    return;
  }
  for (ULONG aid : ids) {
    ValueModel value;
    zelAttributeType class_type = zelUnspecifiedType;
    std::string unused_name;
    // The result may be ignored: when the attribute cannot be looked up in the class, class_type
    // stays zelUnspecifiedType, which ReadTemporaryValue skips before it tries the other types.
    AttributeType(clazz.Get(), aid, &class_type, &unused_name);
    ReadTemporaryValue(instance.Get(), aid, class_type, &value);
    object->values.push_back(std::move(value));
  }
}

}  // namespace

int RunTemporaryDump(const std::string& file, bool json) {
  const char* kWhat = "cannot load temporary storage file";
  Failure failure;
  if (FAILED(CheckInputFile(kWhat, file, InputKind::kStoreFile, &failure))) {
    failure.exit_status = kExitUsageOrIo;
    return ReportFailure(failure);
  }
  // The module reads any other XML file as an empty temporary storage.
  const std::string root = RootElementName(file);
  // An empty root name is let through, so that Load decides about such a file and its failure is
  // the one reported.
  if (!root.empty() && !IsTag(root, "tarn")) {
    return ReportFailure(Failure{kWhat, file, HRESULT_INVALID_DATA,
                                 "not a temporary storage file (root element <" + root + ">)"});
  }
  ComPtr<IzelStorage> storage;
  HRESULT hr = CreateTemporaryStorage(&storage);
  if (FAILED(hr)) {
    return ReportFailure(MakeFailure("cannot create a temporary storage", "", hr));
  }
  ComPtr<IPersistFile> persist;
  hr = storage.As(&persist);
  if (SUCCEEDED(hr)) {
    // Cleared right before Load, so that error information left by an earlier call cannot be taken
    // for Load's.
    ClearErrorInfo();
    hr = persist->Load(Utf16(file).c_str(), 0);
  }
  if (FAILED(hr)) {
    failure = MakeFailure(kWhat, file, hr);
    failure.exit_status = kExitUsageOrIo;
    return ReportFailure(failure);
  }
  TemporaryStoreModel store;
  ComPtr<IzelStorageVersion> version;
  // The version is optional: a storage without this interface is dumped with the model's default
  // version.
  if (SUCCEEDED(storage->QueryInterface(IID_IzelStorageVersion, version.OutVoid()))) {
    version->GetStorageVersion(&store.version);
  }
  ComPtr<IzelEnumID> ids_enum;
  std::vector<GUID> ids;
  hr = storage->EnumObjects(nullptr, ids_enum.Out());
  if (SUCCEEDED(hr)) hr = ListIds(ids_enum.Get(), &ids);
  if (FAILED(hr)) {
    return ReportFailure(MakeFailure("cannot list the objects", file, hr));
  }
  size_t errors = 0;
  for (const GUID& id : ids) {
    ObjectModel object;
    ReadTemporaryObject(storage.Get(), id, &object);
    // An object with an error has no values, since reading stopped before them, so it counts once.
    // One such object and another with two unreadable values give 3 items.
    errors += object.error.empty() ? 0 : 1;
    for (const ValueModel& value : object.values) errors += value.error.empty() ? 0 : 1;
    store.objects.push_back(std::move(object));
  }
  // Written before the errors are reported, so what could be read comes out even when the exit
  // status is 1.
  if (!WriteOut(json ? JsonText(TemporaryStoreToJson(store)) : TemporaryStoreText(store))) {
    return kExitUsageOrIo;
  }
  if (errors) {
    ReportError(Counted(errors, "item", "items") + " of " + file + " could not be read");
    return 1;
  }
  return 0;
}

}  // namespace zelxml_tool
