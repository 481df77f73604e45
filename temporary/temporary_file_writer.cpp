// The writer of the temporary storage file (temporary/temporary_file.h).

#include <span>
#include <string>
#include <string_view>

#include "temporary/temporary_file.h"
#include "temporary/temporary_storage.h"

namespace zelxml {
namespace {

// The value is read in full before the writer is called, so a failed read returns its error and
// writes nothing for this attribute. WriteValue gives no result here; the callers pick up output
// errors from writer->status().
template <class T, class Read>
HRESULT WriteScalar(XmlTextWriter* writer, ULONG aid, Read read) {
  T value{};
  HRESULT hr = read(&value);
  if (FAILED(hr)) return hr;
  writer->WriteValue(aid, value);
  return S_OK;
}

// T must fit the record's array type, which the switch below ensures. The span only views the
// record's items, so they are written before the record can change.
template <class T>
HRESULT WriteArray(XmlTextWriter* writer, const RecordView& record) {
  std::span<const T> items;
  HRESULT hr = record.ViewArray(&items);
  if (FAILED(hr)) return hr;
  writer->WriteArray(record.AttributeId(), items);
  return S_OK;
}

// Reading a reference cell without an owner class changes nothing.
HRESULT WriteTemporaryAttribute(XmlTextWriter* writer, RecordView& record) {
  const ULONG aid = record.AttributeId();
  switch (record.Type()) {
    case zelI32Type:
      return WriteScalar<LONG>(writer, aid, [&](LONG* v) { return record.ReadI32(v); });
    case zelU32Type:
      return WriteScalar<ULONG>(writer, aid, [&](ULONG* v) { return record.ReadU32(v); });
    case zelF64Type:
      return WriteScalar<double>(writer, aid, [&](double* v) { return record.ReadF64(v); });
    case zelGuidType:
      return WriteScalar<GUID>(writer, aid, [&](GUID* v) { return record.ReadGuid(v); });
    case zelStringType:
      // A string record that never received a string has no CDATA line.
      if (!record.HasString()) {
        writer->WriteEmptyValue(aid, "string");
        return S_OK;
      }
      return WriteScalar<StoredText>(writer, aid,
                                     [&](StoredText* v) { return record.ReadString(v); });
    // The null argument is the absent owner class; the cell's object id needs none.
    case zelReferenceType:
      return WriteScalar<ReferenceCell>(
          writer, aid, [&](ReferenceCell* v) { return record.ReadReferenceCell(nullptr, v); });
    case zelBlobType:
      writer->WriteEmptyValue(aid, "blob");
      return S_OK;
    case zelI32ArrayType:
      return WriteArray<LONG>(writer, record);
    case zelU32ArrayType:
      return WriteArray<ULONG>(writer, record);
    case zelF64ArrayType:
      return WriteArray<double>(writer, record);
    case zelStringArrayType:
      return WriteArray<std::u16string>(writer, record);
    case zelReferenceArrayType:
      return WriteArray<ReferenceCell>(writer, record);
    case zelGuidArrayType:
      return WriteArray<GUID>(writer, record);
    // A getter on an attribute without a record adds one of zelUnspecifiedType, which ends up
    // here. Answering S_OK lets the remaining values still be written.
    default:
      writer->WriteEmptyValue(aid, "error");
      return S_OK;
  }
}

// Values go out in list order, duplicates included. A failing record returns before EndObject,
// leaving the element open.
HRESULT WriteTemporaryObject(XmlTextWriter* writer, const ZelXmlTemporaryObject& object) {
  const ZelXmlTemporaryClass* clazz = object.Class();
  // The class link is weak, so an object can outlive its class; it is then written with GUID_NULL.
  writer->StartObject(object.ObjectId(), clazz ? clazz->ClassId() : GUID_NULL);
  for (const auto& record : object.Values()) {
    HRESULT hr = WriteTemporaryAttribute(writer, *record);
    if (FAILED(hr)) return hr;
  }
  writer->EndObject();
  return writer->status();
}

}  // namespace

// Any failure skips EndDocument and reaches Save, which returns before output.Commit(), so the
// unfinished text never replaces the old file.
HRESULT WriteTemporaryDocument(const ZelXmlTemporaryStorage& storage, XmlTextWriter* writer) {
  writer->StartDocument(storage.Version());
  for (const auto& [id, object] : storage.Objects()) {
    HRESULT hr = WriteTemporaryObject(writer, *object);
    if (FAILED(hr)) return hr;
  }
  writer->EndDocument();
  return writer->status();
}

}  // namespace zelxml
