// The table of ZelXmlObjects: the owned-object tables of classes and the
// object tables of persistent storages.
#include "model/object_table.h"

#include "model/object.h"
#include "model/object_table_impl.h"

namespace zelxml {

template class SortedObjectTable<ZelXmlObject>;

}  // namespace zelxml
