// The table of ZelXmlTemporaryObjects: the object table of a temporary
// storage.
#include "model/object_table_impl.h"
#include "temporary/temporary_object.h"

namespace zelxml {

template class SortedObjectTable<ZelXmlTemporaryObject>;

}  // namespace zelxml
