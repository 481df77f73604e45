// The id enumerators: the cursor enumerators (model/cursor_enumerator.h)
// that hand out attribute ids and GUIDs, named after the collections they
// walk. An owner instantiates one with its own collection type and makes it
// with MakeCursorEnumerator, passing its identity as the owner:
//
//   // A class's definition list, in list order (MetaId reads the id):
//   using Metas = std::vector<ComPtr<ZelXmlMetaAttribute>>;
//   using DefinitionIds = ZelXmlEnumMetaAttributeID<Metas, MetaId>;
//   return MakeCursorEnumerator<DefinitionIds>(Identity(), &metas_, ids);
//   // The temporary class's table by attribute id, ascending:
//   using RegisteredIds = ZelXmlEnumMetaAttributeID<std::map<ULONG, ComPtr<Meta>>>;
//
//   // A storage's classes by id, in zelDceGuidCompare order:
//   using ClassIds = ZelXmlEnumID<std::map<GUID, ComPtr<ZelXmlClass>, DceGuidLess>>;
//   return MakeCursorEnumerator<ClassIds>(Identity(), &classes_by_id_, classes);
//
// Each alias names one class per collection type; the enumerator holds a
// reference to the owner and reads the collection on the owner's thread.
#pragma once

#include <type_traits>

#include "model/collection_cursors.h"
#include "model/cursor_enumerator.h"
#include "zelxml/interfaces.h"

namespace zelxml {

// Projection tag: hand out the keys of a std::map instead of projecting the
// elements of a sequence.
struct MapKeys {};

template <class Collection, class Projection>
using CursorFor = std::conditional_t<std::is_same_v<Projection, MapKeys>, MapKeyCursor<Collection>,
                                     SequenceCursor<Collection, Projection>>;

// A class's list of meta-attributes in list order (with a projection to the
// attribute id), or a table keyed by attribute id in key order (MapKeys).
template <class Metas, class Projection = MapKeys>
using ZelXmlEnumMetaAttributeID =
    CursorEnumerator<IzelEnumAttributeID, CursorFor<Metas, Projection>>;

// A table keyed by GUID, in the table's key order.
template <class Table>
using ZelXmlEnumID = CursorEnumerator<IzelEnumID, MapKeyCursor<Table>>;

}  // namespace zelxml
