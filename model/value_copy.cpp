// CopyValue, the deep copy of a value record, and the copy path that keeps a
// deep copy of objects that reference each other from recursing without end.
#include <algorithm>
#include <new>
#include <utility>

#include "model/value_record.h"

namespace zelxml {

HRESULT CopyPath::Enter(const IzelObject* object) {
  if (objects_.size() >= kMaxDepth) return E_FAIL;
  if (std::find(objects_.begin(), objects_.end(), object) != objects_.end()) return E_FAIL;
  try {
    objects_.push_back(object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CopyPath::Leave() {
  if (!objects_.empty()) objects_.pop_back();
}

namespace {

// One deep copy of a referenced object, entered on the path for as long as the
// copier works on it.
HRESULT CopyReferencedObject(IzelObject* object, const CopyContext& context, CopyPath* path,
                             comrt::ComPtr<IzelObject>* copy, ReferenceCell* cell) {
  if (!context.copier) return E_POINTER;
  HRESULT hr = path->Enter(object);
  if (FAILED(hr)) return hr;
  hr = context.copier->CopyObject(object, path, copy);
  path->Leave();
  if (FAILED(hr)) return hr;
  if (!*copy) return E_FAIL;
  GUID id = GUID_NULL;
  hr = (*copy)->GetID(&id);
  if (FAILED(hr)) return hr;
  *cell = {id, copy->Get()};
  return S_OK;
}

// Replaces every cell that names an object by a cell naming a deep copy of
// it, and every cell without object by the null cell; copies receives the
// copies, one reference each.
HRESULT CopyCells(std::span<ReferenceCell> cells, const CopyContext& context,
                  std::vector<comrt::ComPtr<IzelObject>>* copies) {
  CopyPath top_path;
  CopyPath* path = context.path ? context.path : &top_path;
  copies->resize(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!cells[i].object) {
      cells[i] = ReferenceCell();
      continue;
    }
    HRESULT hr = CopyReferencedObject(cells[i].object, context, path, &(*copies)[i], &cells[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The reference branch of CopyValue: the source cells are resolved and
// copied; the copies are then adopted by the new owner or held by the copy.
HRESULT CopyReferences(RecordView& record, const CopyContext& context, ValueRecord* copy) {
  std::vector<ReferenceCell> cells;
  HRESULT hr = S_OK;
  if (record.Type() == zelReferenceType) {
    ReferenceCell cell;
    hr = record.ReadReferenceCell(context.source_owner, &cell);
    if (SUCCEEDED(hr)) cells.push_back(cell);
  } else {
    hr = record.ReadArray(context.source_owner, &cells);
  }
  if (FAILED(hr)) return hr;

  std::vector<comrt::ComPtr<IzelObject>> copies;
  hr = CopyCells(cells, context, &copies);
  if (FAILED(hr)) return hr;

  if (!context.new_owner) copy->TakeCellReferences();
  if (record.Type() == zelReferenceType) {
    hr = copy->WriteReferenceCell(cells.front());
  } else {
    hr = copy->WriteArray(std::move(cells));
  }
  if (FAILED(hr)) return hr;

  if (context.new_owner) {
    for (const comrt::ComPtr<IzelObject>& object : copies) {
      if (!object) continue;
      hr = context.new_owner->AdoptObject(object.Get());
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

template <ArrayElement T>
HRESULT CopySequence(const RecordView& record, ValueRecord* copy) {
  std::vector<T> elements;
  HRESULT hr = record.ReadArray(&elements);
  if (FAILED(hr) || elements.empty()) return hr;
  return copy->WriteArray(std::move(elements));
}

HRESULT CopyInto(RecordView& record, const CopyContext& context, ValueRecord* copy) {
  switch (record.Type()) {
    case zelI32Type: {
      LONG value = 0;
      record.ReadI32(&value);
      return copy->StoreI32(value);
    }
    case zelU32Type: {
      ULONG value = 0;
      record.ReadU32(&value);
      return copy->StoreU32(value);
    }
    case zelF64Type: {
      double value = 0.0;
      record.ReadF64(&value);
      return copy->StoreF64(value);
    }
    case zelGuidType: {
      GUID value = GUID_NULL;
      record.ReadGuid(&value);
      return copy->StoreGuid(value);
    }
    case zelStringType: {
      StoredText text;
      record.ReadString(&text);
      return text.empty() ? S_OK : copy->StoreString(text);
    }
    case zelI32ArrayType:
      return CopySequence<LONG>(record, copy);
    case zelU32ArrayType:
      return CopySequence<ULONG>(record, copy);
    case zelF64ArrayType:
      return CopySequence<double>(record, copy);
    case zelStringArrayType:
      return CopySequence<std::u16string>(record, copy);
    case zelGuidArrayType:
      return CopySequence<GUID>(record, copy);
    case zelReferenceType:
    case zelReferenceArrayType:
      return CopyReferences(record, context, copy);
    case zelUnspecifiedType:
    case zelBlobType:
      return S_OK;
  }
  return S_OK;
}

}  // namespace

HRESULT CopyValue(RecordView record, const CopyContext& context, ValueRecord* copy) {
  if (!copy) return E_POINTER;
  ValueRecord result(record.AttributeId(), record.Type());
  HRESULT hr = S_OK;
  try {
    hr = CopyInto(record, context, &result);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) return hr;
  *copy = std::move(result);
  return S_OK;
}

}  // namespace zelxml
