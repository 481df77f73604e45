// CursorEnumerator: the one design of every enumerator that walks an owner's
// collection in place (attribute ids, meta-attribute ids, GUID tables,
// enumeration member names).
//
//   CursorEnumerator<Itf, Cursor, Out>
//     Itf     the enumerator interface (IzelEnumAttributeID, IzelEnumID,
//             IEnumString); its Next fixes the element type handed out
//     Cursor  how to walk the collection (model/collection_cursors.h)
//     Out     how an element is handed out: Copy(source, Element*) -> status
//             and Discard(Element*), which undoes a Copy; the default copies
//             by assignment and never fails
//
// The enumerator copies nothing when it is made. It holds a counted reference
// to its owner, which keeps the collection alive, a pointer to that
// collection and a position (an index or a key, never an iterator), and it
// reads the collection as it is at each call: a live view. Owners make one
// with MakeCursorEnumerator; the named instances are in
// model/id_enumerators.h and model/enum_names.h.
//
// Reference counting and the module lock come from ComObject. Not
// thread-safe: used on the owner's thread, like the owner itself.
#pragma once

#include <new>

#include "comrt/com_ptr.h"
#include "server/com_object.h"

namespace zelxml {

// The element type of an enumerator interface, read from its Next.
template <class NextMethod>
struct NextElementOf;
template <class Itf, class Element>
struct NextElementOf<HRESULT (Itf::*)(ULONG, Element*, ULONG*)> {
  using type = Element;
};
template <class Itf>
using EnumElement = typename NextElementOf<decltype(&Itf::Next)>::type;

// Hands out an element by plain assignment (ids and GUIDs).
template <class Element>
struct AssignElement {
  template <class Source>
  static HRESULT Copy(const Source& from, Element* to) {
    *to = from;
    return S_OK;
  }
  static void Discard(Element*) {}
};

template <class Itf, class Cursor, class Out = AssignElement<EnumElement<Itf>>>
class CursorEnumerator final : public ComObject<CursorEnumerator<Itf, Cursor, Out>, Itf> {
 public:
  using Interface = Itf;
  using Collection = typename Cursor::Collection;
  using Element = EnumElement<Itf>;

  static constexpr InterfaceEntry<CursorEnumerator> kInterfaces[] = {
      Expose<CursorEnumerator, Itf>()};

  CursorEnumerator() = default;

  // Attaches a new enumerator to owner's collection at its first element.
  // E_POINTER for a null owner or collection; E_OUTOFMEMORY when the first
  // position cannot be copied.
  HRESULT Attach(IUnknown* owner, const Collection* collection) {
    if (!owner || !collection) return E_POINTER;
    try {
      AttachAt(owner, collection, Cursor::First(*collection));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT Next(ULONG count, Element* elements, ULONG* fetched) override {
    if (!elements) return E_POINTER;
    if (count != 1 && !fetched) return E_POINTER;
    if (!collection_) return E_FAIL;
    ULONG handed = 0;
    HRESULT hr = S_OK;
    try {
      while (handed < count) {
        const auto* item = Cursor::Peek(*collection_, position_);
        if (!item) break;
        hr = Out::Copy(Cursor::Project(*item), &elements[handed]);
        if (FAILED(hr)) break;
        ++handed;
        Cursor::Advance(*collection_, &position_);
      }
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
      // The caller receives nothing from a failed call; the position stays
      // on the element that could not be handed out.
      for (ULONG i = 0; i < handed; ++i) Out::Discard(&elements[i]);
      handed = 0;
    }
    if (fetched) *fetched = handed;
    if (FAILED(hr)) return hr;
    return handed == count ? S_OK : S_FALSE;
  }

  HRESULT Skip(ULONG count) override {
    if (count == 0) return S_OK;
    if (!collection_) return E_FAIL;
    try {
      for (ULONG i = 0; i < count; ++i) {
        if (!Cursor::Peek(*collection_, position_)) return S_FALSE;
        Cursor::Advance(*collection_, &position_);
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT Reset() override {
    if (!collection_) return E_FAIL;
    try {
      position_ = Cursor::First(*collection_);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // The clone shares the owner and the collection and starts at this
  // enumerator's position; afterwards the two move independently.
  HRESULT Clone(Itf** clone) override {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    comrt::ComPtr<CursorEnumerator> copy;
    HRESULT hr = CreateObject(&copy);
    if (FAILED(hr)) return hr;
    try {
      copy->AttachAt(owner_.Get(), collection_, position_);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return copy->QueryInterface(Itf::kIid, reinterpret_cast<void**>(clone));
  }

 private:
  // May throw std::bad_alloc while copying the position.
  void AttachAt(IUnknown* owner, const Collection* collection,
                const typename Cursor::Position& position) {
    position_ = position;
    owner_ = comrt::ComPtr<IUnknown>(owner);
    collection_ = collection;
  }

  // Released last, after the position: the owner may take the collection
  // with it.
  comrt::ComPtr<IUnknown> owner_;
  const Collection* collection_ = nullptr;  // owned by owner_; null until attached
  typename Cursor::Position position_{};
};

// Makes an enumerator of class Enumerator over owner's collection, at its
// first element, and hands its interface to out with the caller's first
// reference. E_OUTOFMEMORY when it cannot be made (out stays null).
template <class Enumerator>
HRESULT MakeCursorEnumerator(IUnknown* owner, const typename Enumerator::Collection* collection,
                             typename Enumerator::Interface** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  comrt::ComPtr<Enumerator> made;
  HRESULT hr = CreateObject(&made);
  if (FAILED(hr)) return hr;
  hr = made->Attach(owner, collection);
  if (FAILED(hr)) return hr;
  return made->QueryInterface(Enumerator::Interface::kIid, reinterpret_cast<void**>(out));
}

}  // namespace zelxml
