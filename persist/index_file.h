// The index file of a persistent storage, in both directions: its version
// and storage id, the generator settings, the base storages, the
// enumerations and the list of classes ("items"), each only by name, id and
// base class name. Class definitions and objects live in the class files.
//
//   <?xml version='1.0'?>
//   <index version='V' id='I'>
//    <generator> header, source, constants, library, prefix </generator>
//    <paths> <path>storage id or index path</path> ... </paths>
//    <enumerations> records (persist/enumeration_records.h) </enumerations>
//    <items> <item><name/><id/><base/></item> ... </items>
//   </index>
//
// The writer builds the whole file from IndexContents into an XmlOutput and
// writes nothing to disk. The reader walks a parsed document once and hands
// what it finds to an IndexTarget (the storage) in document order, noting in
// a SkipLog what it could not use; it never touches the storage's tables
// itself. Plain functions; used on the thread of
// the storage concerned.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/class.h"
#include "model/dce_guid_less.h"
#include "model/enumeration.h"
#include "persist/skip_log.h"
#include "persist/xml_output.h"
#include "server/xml_document.h"
#include "zelutils/zelutils.h"

namespace zelxml {

// The storage's code-generator settings.
struct GeneratorSettings {
  std::u16string header;
  std::u16string source;
  std::u16string constants;
  std::u16string library;
  std::u16string prefix;
};

// The tables of a storage that the index lists, in zelDceGuidCompare order.
using ClassesById = std::map<GUID, comrt::ComPtr<ZelXmlClass>, DceGuidLess>;
using EnumerationsById = std::map<GUID, comrt::ComPtr<ZelXmlEnumerationEx>, DceGuidLess>;

// One "path" line: the base storage's storage id, or, when path is not
// empty, that path.
struct BaseStorageLine {
  GUID id = GUID_NULL;
  std::u16string path;
};

// What the writer writes. The pointers must be set.
struct IndexContents {
  LONG version = 0;
  GUID storage_id = GUID_NULL;
  const GeneratorSettings* generator = nullptr;
  std::vector<BaseStorageLine> base_storages;
  const EnumerationsById* enumerations = nullptr;
  const ClassesById* classes = nullptr;
};

// Appends the whole index file, from the XML declaration to "</index>".
void WriteIndexFile(const IndexContents& contents, XmlOutput* out);

// The index path under which registrar knows the storage id (the record's
// strings are freed here). The registrar's failure when it does not know it.
// May throw std::bad_alloc (then nothing leaks).
HRESULT RegisteredIndexPath(IzelStorageRegistrar* registrar, const GUID& id, std::u16string* path);

// What the reader hands over, in the order of the file.
class IndexTarget {
 public:
  virtual void SetIndexVersion(LONG version) = 0;
  // Never GUID_NULL: the reader generates an id for an index without one.
  virtual void SetIndexId(const GUID& id) = 0;
  virtual void SetGenerator(GeneratorSettings settings) = 0;
  // Called once before the first base storage, when the index lists any.
  virtual void ClearBaseStorages() = 0;
  // Loads the index at location (a path; a relative one is relative to the
  // directory of the index being read) and adds it as a base storage. id is
  // the storage id that the line gave in place of a path (the registrar's
  // or not), GUID_NULL for a line that gave a path.
  virtual HRESULT AddBaseStorage(std::u16string_view location, const GUID& id) = 0;
  // Registers a class that is not loaded yet (name already checked).
  // ZEL_E_CLASSALREADYDEFINED when the id or the name is taken.
  virtual HRESULT AddClassShell(std::u16string_view name, const GUID& id,
                                std::u16string_view base_name) = 0;
  // Enters a new enumeration read from a record.
  virtual HRESULT AddEnumeration(ZelXmlEnumerationEx* enumeration) = 0;

 protected:
  ~IndexTarget() = default;
};

// Reads the index document at index_path into target, noting in log what
// it could not use.
//
// A root that is not "index" is not read (S_OK). The version and the id come
// from the root's attributes. Each of "generator", "paths" and "items" that
// is present is read; one that is missing leaves the settings, the base
// storages or the classes as they were, and is noted. Each element that
// cannot be taken is skipped and the elements after it are still read; the
// status is the first failure of the generator (E_FAIL when one of its five
// texts is missing; no setting then changes), the paths (E_FAIL for a child
// that is not "path", or the failure of loading it) and the items (E_FAIL
// for a child that is not "item", an item without name or id, a name that
// cannot name a class file or whose file would be index_path itself; the
// target's failure), in that order, each item refused also noted. Without a
// failure it is S_OK when all three are present, else the status of reading
// the "id" attribute (S_FALSE when it is absent). A path whose text is a
// storage id that the registrar knows is replaced by the registrar's index
// path. Enumerations are read whatever happens to the rest and do not change
// the status; a record that cannot be read is dropped.
HRESULT ReadIndexFile(const XmlDocument& document, std::u16string_view index_path,
                      IndexTarget* target, SkipLog* log);

}  // namespace zelxml
