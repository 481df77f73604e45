// The writer of the temporary storage file (temporary/temporary_file.h).

#include <span>
#include <string>
#include <string_view>

#include "comrt/runtime.h"
#include "temporary/temporary_file.h"
#include "temporary/temporary_storage.h"
#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

// The tag of the items of an array whose elements have scalar_type; null
// for the types that have no array.
const char* ValueTag(zelAttributeType scalar_type) {
  switch (scalar_type) {
    case zelI32Type:
      return "i32";
    case zelU32Type:
      return "u32";
    case zelF64Type:
      return "f64";
    case zelStringType:
      return "string";
    case zelReferenceType:
      return "reference";
    case zelGuidType:
      return "guid";
    default:
      return nullptr;
  }
}

// The CDATA line of one value.
template <class T>
HRESULT WriteCDataOf(XmlTextWriter* writer, const T& value) {
  writer->WriteCData(value);
  return S_OK;
}
HRESULT WriteCDataOf(XmlTextWriter* writer, const ReferenceCell& cell) {
  writer->WriteCData(cell.object_id);
  return S_OK;
}

// One element holding the CDATA line of value.
template <class T>
HRESULT WriteValueElement(XmlTextWriter* writer, const char* tag, const T& value) {
  HRESULT hr = writer->OpenElement(tag);
  if (FAILED(hr)) return hr;
  hr = WriteCDataOf(writer, value);
  if (FAILED(hr)) return hr;
  return writer->EndElement();
}

HRESULT WriteEmptyElement(XmlTextWriter* writer, const char* tag) {
  HRESULT hr = writer->OpenElement(tag);
  if (FAILED(hr)) return hr;
  return writer->EndElement();
}

// "<array>" with one item per element; an empty array keeps its element
// type in one item without CDATA line.
template <class T>
HRESULT WriteArray(XmlTextWriter* writer, const ValueRecord& record, zelAttributeType item_type) {
  std::span<const T> items;
  HRESULT hr = record.ViewArray(&items);
  if (FAILED(hr)) return hr;
  const char* tag = ValueTag(item_type);
  hr = writer->OpenElement("array");
  if (FAILED(hr)) return hr;
  if (items.empty()) {
    hr = WriteEmptyElement(writer, tag);
    if (FAILED(hr)) return hr;
  }
  for (const T& item : items) {
    hr = WriteValueElement(writer, tag, item);
    if (FAILED(hr)) return hr;
  }
  return writer->EndElement();
}

template <class T, class Read>
HRESULT WriteScalar(XmlTextWriter* writer, const char* tag, Read read) {
  T value{};
  HRESULT hr = read(&value);
  if (FAILED(hr)) return hr;
  return WriteValueElement(writer, tag, value);
}

// Reading a reference cell without an owner class changes nothing.
HRESULT WriteValue(XmlTextWriter* writer, ValueRecord& record) {
  switch (record.Type()) {
    case zelI32Type:
      return WriteScalar<LONG>(writer, "i32", [&](LONG* v) { return record.ReadI32(v); });
    case zelU32Type:
      return WriteScalar<ULONG>(writer, "u32", [&](ULONG* v) { return record.ReadU32(v); });
    case zelF64Type:
      return WriteScalar<double>(writer, "f64", [&](double* v) { return record.ReadF64(v); });
    case zelGuidType:
      return WriteScalar<GUID>(writer, "guid", [&](GUID* v) { return record.ReadGuid(v); });
    case zelStringType: {
      // A string record that never received a string has no CDATA line.
      if (!record.HasString()) return WriteEmptyElement(writer, "string");
      std::u16string_view text;
      HRESULT hr = record.ReadString(&text);
      if (FAILED(hr)) return hr;
      hr = writer->OpenElement("string");
      if (FAILED(hr)) return hr;
      writer->WriteCData(text);
      return writer->EndElement();
    }
    case zelReferenceType: {
      ReferenceCell cell;
      HRESULT hr = record.ReadReferenceCell(nullptr, &cell);
      if (FAILED(hr)) return hr;
      return WriteValueElement(writer, "reference", cell);
    }
    case zelBlobType:
      return WriteEmptyElement(writer, "blob");
    case zelI32ArrayType:
      return WriteArray<LONG>(writer, record, zelI32Type);
    case zelU32ArrayType:
      return WriteArray<ULONG>(writer, record, zelU32Type);
    case zelF64ArrayType:
      return WriteArray<double>(writer, record, zelF64Type);
    case zelStringArrayType:
      return WriteArray<std::u16string>(writer, record, zelStringType);
    case zelReferenceArrayType:
      return WriteArray<ReferenceCell>(writer, record, zelReferenceType);
    case zelGuidArrayType:
      return WriteArray<GUID>(writer, record, zelGuidType);
    default:
      return WriteEmptyElement(writer, "error");
  }
}

HRESULT WriteTemporaryAttribute(XmlTextWriter* writer, ValueRecord& record) {
  HRESULT hr = writer->StartElement("attribute");
  if (FAILED(hr)) return hr;
  writer->WriteXmlAttribute("id", record.AttributeId());
  hr = writer->CloseStartTag();
  if (FAILED(hr)) return hr;
  hr = WriteValue(writer, record);
  if (FAILED(hr)) return hr;
  return writer->EndElement();
}

HRESULT WriteTemporaryObject(XmlTextWriter* writer, const ZelXmlTemporaryObject& object) {
  const ZelXmlTemporaryClass* clazz = object.Class();
  HRESULT hr = writer->StartElement("object");
  if (FAILED(hr)) return hr;
  writer->WriteXmlAttribute("id", object.ObjectId());
  writer->WriteXmlAttribute("class", clazz ? clazz->ClassId() : GUID_NULL);
  hr = writer->CloseStartTag();
  if (FAILED(hr)) return hr;
  hr = writer->OpenElement("attributes");
  if (FAILED(hr)) return hr;
  for (const auto& record : object.Values()) {
    hr = WriteTemporaryAttribute(writer, *record);
    if (FAILED(hr)) return hr;
  }
  hr = writer->EndElement();
  if (FAILED(hr)) return hr;
  return writer->EndElement();
}

}  // namespace

HRESULT WriteTemporaryDocument(const ZelXmlTemporaryStorage& storage, XmlTextWriter* writer) {
  HRESULT hr = writer->StartElement("tarn");
  if (FAILED(hr)) return hr;
  writer->WriteXmlAttribute("version", storage.Version());
  hr = writer->CloseStartTag();
  if (FAILED(hr)) return hr;
  hr = writer->OpenElement("objects");
  if (FAILED(hr)) return hr;
  for (const auto& [id, object] : storage.Objects()) {
    hr = WriteTemporaryObject(writer, *object);
    if (FAILED(hr)) return hr;
  }
  hr = writer->EndElement();
  if (FAILED(hr)) return hr;
  hr = writer->EndElement();
  if (FAILED(hr)) return hr;
  return writer->status();
}

}  // namespace zelxml
