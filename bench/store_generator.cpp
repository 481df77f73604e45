/*
 * Fills in-memory stores through the COM interfaces with seeded values, saves them to disk and
 * reuses the files on later calls. PrepareStore is the way in: it derives the paths and, unless a
 * marker file allows reuse, builds the persistent and then the temporary store, saves each, checks
 * the persistent files and writes the marker last. Both builders go through BuildItems, which
 * creates one class's objects, fills their attributes from one ValueSource and then links them
 * into trees. Raw pointers taken from a vector of ComPtr are borrowed, so that vector must outlive
 * the calls that use them.
 */
#include "bench/store_generator.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "bench/module_client.h"

namespace zelbench {
namespace {

// splitmix64: a small, fast generator with a fixed seed.
class ValueSource {
 public:
  explicit ValueSource(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  LONG I32() { return static_cast<LONG>(static_cast<std::uint32_t>(Next())); }
  ULONG U32() { return static_cast<ULONG>(Next()); }
  // Doubles with a long text form, as measured data has.
  double F64() { return static_cast<double>(Next() % 100000000) / 7.0; }
  // Two draws in separate statements, so their order is fixed. Shifts pick out the bytes, which
  // makes the GUID for a given state independent of the machine's byte order.
  GUID Guid() {
    std::uint64_t high = Next();
    std::uint64_t low = Next();
    GUID guid;
    guid.Data1 = static_cast<std::uint32_t>(high);
    guid.Data2 = static_cast<unsigned short>(high >> 32);
    guid.Data3 = static_cast<unsigned short>(high >> 48);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<unsigned char>(low >> (8 * i));
    return guid;
  }
  // Letters, digits and spaces; one string in sixteen also holds a
  // character that the files escape and one above U+007F.
  std::u16string Text(int length) {
    // The four trailing spaces weight the draw: 4 of 66 picks give a space. The index below is
    // taken modulo sizeof minus 1 to leave out the terminating NUL.
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789    ";
    std::u16string text(static_cast<std::size_t>(length), u' ');
    for (char16_t& c : text) c = static_cast<char16_t>(kAlphabet[Next() % (sizeof kAlphabet - 1)]);
    // The length test comes first: it keeps both writes inside the string, and a shorter string
    // takes no extra draw. The characters are overwritten, not inserted, so the length stays as
    // asked.
    if (length >= 2 && Next() % 16 == 0) {
      text[0] = u'&';
      text[1] = u'\u00E9';
    }
    return text;
  }

 private:
  std::uint64_t state_;
};

// Draws the value and sets it in one step, so the order of the calls decides which value each
// attribute gets; adding a draw here shifts all later values of the class. Reference types have no
// case and end in the exception, since LinkTree sets those.
void SetValue(IzelObject* object, ULONG aid, zelAttributeType type, const StoreShape& shape,
              ValueSource& source) {
  const ULONG count = static_cast<ULONG>(shape.array_length);
  switch (type) {
    case zelI32Type:
      return Check(object->SetI32(aid, source.I32()), "SetI32");
    case zelU32Type:
      return Check(object->SetU32(aid, source.U32()), "SetU32");
    case zelF64Type:
      return Check(object->SetF64(aid, source.F64()), "SetF64");
    case zelStringType:
      return Check(object->SetString(aid, source.Text(shape.string_length).c_str()), "SetString");
    case zelGuidType:
      return Check(object->SetGuid(aid, source.Guid()), "SetGuid");
    case zelI32ArrayType: {
      std::vector<LONG> values(count);
      for (LONG& v : values) v = source.I32();
      return Check(object->SetI32Array(aid, count, values.data()), "SetI32Array");
    }
    case zelU32ArrayType: {
      std::vector<ULONG> values(count);
      for (ULONG& v : values) v = source.U32();
      return Check(object->SetU32Array(aid, count, values.data()), "SetU32Array");
    }
    case zelF64ArrayType: {
      std::vector<double> values(count);
      for (double& v : values) v = source.F64();
      return Check(object->SetF64Array(aid, count, values.data()), "SetF64Array");
    }
    case zelStringArrayType: {
      // Owns the characters that values points to. It gets its full size up front, because growing
      // it later could move the strings and leave earlier pointers dangling.
      std::vector<std::u16string> texts(count);
      std::vector<LPCOLESTR> values(count);
      for (ULONG i = 0; i < count; ++i) {
        texts[i] = source.Text(shape.string_length);
        values[i] = texts[i].c_str();
      }
      return Check(object->SetStringArray(aid, count, values.data()), "SetStringArray");
    }
    case zelGuidArrayType: {
      std::vector<GUID> values(count);
      for (GUID& v : values) v = source.Guid();
      return Check(object->SetGuidArray(aid, count, values.data()), "SetGuidArray");
    }
    default:
      throw BenchFailure("no generator for this attribute type");
  }
}

// Node j of a tree links nodes j*F+1 ... j*F+F of the same tree. Leaves hold
// empty arrays, and null references where the storage takes them (the
// persistent one; the temporary storage refuses a null object, so its
// leaves have no reference value).
void LinkTree(const StoreShape& shape, std::vector<comrt::ComPtr<IzelObject>>& objects,
              std::size_t first, std::size_t size, bool null_references) {
  const std::size_t fan_out = static_cast<std::size_t>(shape.FanOut());
  std::vector<IzelObject*> children;
  // Goes from the last node to the first. A child's index is higher than its parent's, so each
  // child has its own references set before a parent names it. The test reads j before the
  // decrement, which lets an unsigned index reach 0 and stop.
  for (std::size_t j = size; j-- > 0;) {
    IzelObject* parent = objects[first + j].Get();
    children.clear();
    for (std::size_t i = 0; i < fan_out; ++i) {
      // With a fan-out of 2 and 7 nodes, node 2 names nodes 5 and 6, while node 3 would name 7 and
      // 8, which are past the end and become nullptr. With a fan-out of 1 the tree is a chain.
      std::size_t child = j * fan_out + 1 + i;
      children.push_back(child < size ? objects[first + child].Get() : nullptr);
    }
    for (int r = 0; r < shape.references; ++r) {
      if (!children[r] && !null_references) continue;
      Check(parent->SetReference(ReferenceAttributeId(shape, r), children[r]), "SetReference");
    }
    if (shape.reference_array_length > 0) {
      std::vector<IzelObject*> array;
      // The first slots went to the single references, so the array takes the rest. Absent
      // children are left out, not passed as nullptr: a node where a cut-off tree ends gets a
      // shorter array.
      for (std::size_t i = static_cast<std::size_t>(shape.references); i < fan_out; ++i) {
        if (children[i]) array.push_back(children[i]);
      }
      Check(parent->SetReferenceArray(ReferenceArrayAttributeId(shape),
                                      static_cast<ULONG>(array.size()), array.data()),
            "SetReferenceArray");
    }
  }
}

// The objects of item class index with their values and trees; the roots
// of the trees are every TreeSize()-th object, starting with the first.
std::vector<comrt::ComPtr<IzelObject>> BuildItems(IzelStorage* storage, const StoreShape& shape,
                                                  int index, bool null_references) {
  // The seed depends on the class index alone, so item class 2 gets the same values in the
  // persistent and the temporary store, and another class starts from another state.
  ValueSource source(0x5EED0000u + static_cast<std::uint64_t>(index));
  const GUID clsid = ItemClassId(index);
  // Holds a reference to every object while the trees are linked, and hands them to the caller,
  // who decides when they are released.
  std::vector<comrt::ComPtr<IzelObject>> objects(static_cast<std::size_t>(shape.objects_per_class));
  for (auto& object : objects) {
    Check(storage->CreateInstance(clsid, FALSE, object.Out()), "CreateInstance");
    for (int k = 0; k < shape.attributes; ++k) {
      SetValue(object.Get(), ValueAttributeId(k), AttributeType(k), shape, source);
    }
  }
  const std::size_t tree = static_cast<std::size_t>(shape.TreeSize());
  for (std::size_t first = 0; first < objects.size(); first += tree) {
    // The last tree may be cut short: 10 objects in trees of 4 are linked as 4, 4 and 2.
    LinkTree(shape, objects, first, std::min(tree, objects.size() - first), null_references);
  }
  return objects;
}

// Has to step by the same tree size as BuildItems, or the list would name inner nodes. For 10
// objects in trees of 4 it returns objects 0, 4 and 8. The pointers carry no reference of their
// own.
std::vector<IzelObject*> Roots(const StoreShape& shape,
                               const std::vector<comrt::ComPtr<IzelObject>>& objects) {
  std::vector<IzelObject*> roots;
  const std::size_t tree = static_cast<std::size_t>(shape.TreeSize());
  for (std::size_t first = 0; first < objects.size(); first += tree) {
    roots.push_back(objects[first].Get());
  }
  return roots;
}

// reference_type stays null for value attributes; for references it is the class that the
// attribute may name, set on the meta-attribute just defined.
void Define(IzelClassEx* clazz, ULONG aid, const std::u16string& name, zelAttributeType type,
            const GUID* reference_type = nullptr) {
  comrt::ComPtr<IzelMetaAttributeEx> meta;
  Check(clazz->DefineAttribute(aid, name.c_str(), type, zelDynamicStorage, 0, meta.Out()),
        "DefineAttribute");
  if (reference_type) Check(meta->SetReferenceType(*reference_type), "SetReferenceType");
}

void DefineItemClass(IzelStorageEx* storage, const StoreShape& shape, int index) {
  // With derived_classes at 2, classes 1 and 2 derive from class 0 and class 3 stands alone. Class
  // 0 is never derived, and it must be defined before the classes that name it as their base.
  const bool derived = index >= 1 && index <= shape.derived_classes;
  comrt::ComPtr<IzelClassEx> clazz;
  Check(storage->DefineClass(ItemClassId(index), ItemNeoId(index), ItemClassName(index).c_str(),
                             derived ? ItemClassId(0) : GUID_NULL, 0, clazz.Out()),
        "DefineClass");
  if (derived) return;
  // References point within the class itself. Derived classes returned above, so the reference
  // attributes they inherit carry the id of item class 0.
  const GUID clsid = ItemClassId(index);
  for (int k = 0; k < shape.attributes; ++k) {
    Define(clazz.Get(), ValueAttributeId(k), NumberedName("value", k), AttributeType(k));
  }
  for (int r = 0; r < shape.references; ++r) {
    Define(clazz.Get(), ReferenceAttributeId(shape, r), NumberedName("link", r), zelReferenceType,
           &clsid);
  }
  if (shape.reference_array_length > 0) {
    Define(clazz.Get(), ReferenceArrayAttributeId(shape), u"children", zelReferenceArrayType,
           &clsid);
  }
}

void WriteMarker(const std::string& path) {
  std::ofstream marker(path);
  marker << "complete\n";
  if (!marker) throw BenchFailure("cannot write " + path);
}

}  // namespace

std::vector<std::string> StoreFiles::PersistentPaths() const {
  std::vector<std::string> paths{index_path};
  paths.insert(paths.end(), class_paths.begin(), class_paths.end());
  return paths;
}

comrt::ComPtr<IzelStorageEx> BuildPersistentStore(const StoreShape& shape) {
  comrt::ComPtr<IzelStorageEx> storage = NewPersistentStorage();
  // Ascending order defines item class 0 before the classes derived from it.
  for (int index = 0; index < shape.classes; ++index) DefineItemClass(storage.Get(), shape, index);
  for (int index = 0; index < shape.classes; ++index) {
    comrt::ComPtr<IzelClassEx> folder;
    Check(storage->DefineClass(FolderClassId(index), FolderNeoId(index),
                               FolderClassName(index).c_str(), GUID_NULL, 0, folder.Out()),
          "DefineClass");
    const GUID item_id = ItemClassId(index);
    Define(folder.Get(), kFolderItemsId, u"items", zelReferenceArrayType, &item_id);
    // items must live until the folder's array is set below, because roots only borrows its
    // pointers. At the end of each round these references are dropped, before the next class is
    // built.
    std::vector<comrt::ComPtr<IzelObject>> items = BuildItems(storage.Get(), shape, index, true);
    std::vector<IzelObject*> roots = Roots(shape, items);
    Check(folder->SetReferenceArray(kFolderItemsId, static_cast<ULONG>(roots.size()), roots.data()),
          "SetReferenceArray(items)");
  }
  return storage;
}

// Defines no classes: the objects are created straight from the class ids. The vector BuildItems
// returns is discarded, so this function keeps no reference to an object.
comrt::ComPtr<IzelStorage> BuildTemporaryStore(const StoreShape& shape) {
  comrt::ComPtr<IzelStorage> storage = NewTemporaryStorage();
  for (int index = 0; index < shape.classes; ++index) {
    BuildItems(storage.Get(), shape, index, false);
  }
  return storage;
}

StoreFiles StoreFilesIn(const StoreShape& shape, const std::string& directory,
                        const std::string& temporary_path) {
  StoreFiles files;
  files.shape = shape;
  files.directory = directory;
  files.index_path = directory + "/index.xml";
  // Narrows each UTF-16 unit to one char, which is valid UTF-8 only because the class names are
  // plain ASCII. A name beyond ASCII would need a real conversion.
  auto utf8 = [](const std::u16string& name) { return std::string(name.begin(), name.end()); };
  // Item files come first, then folder files: with 5 classes, positions 0 to 4 are items and 5 to
  // 9 folders.
  for (int index = 0; index < shape.classes; ++index) {
    files.class_paths.push_back(directory + "/" + utf8(ItemClassName(index)) + ".xml");
  }
  for (int index = 0; index < shape.classes; ++index) {
    files.class_paths.push_back(directory + "/" + utf8(FolderClassName(index)) + ".xml");
  }
  files.temporary_path = temporary_path;
  return files;
}

StoreFiles PrepareStore(const StoreShape& shape, const std::string& data_root, bool regenerate) {
  const std::string root = data_root + "/" + shape.Key();
  StoreFiles files = StoreFilesIn(shape, root + "/persistent", root + "/temporary.xml");
  const std::string marker = root + "/complete";
  // Only the marker is tested, not the files themselves. A run that stopped halfway left no
  // marker, so its files are generated again.
  if (!regenerate && std::filesystem::exists(marker)) return files;

  // Clears the whole directory, so no file of an earlier set can mix with the new one. Creating
  // the persistent directory also creates root, where the temporary file and the marker go.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(files.directory);
  {
    // The block releases this store before the temporary one is built, so this function does not
    // hold both object graphs at once.
    comrt::ComPtr<IzelStorageEx> storage = BuildPersistentStore(shape);
    Check(PersistFileOf(storage.Get())->Save(Wide(files.index_path).c_str(), TRUE),
          "Save of the persistent store");
  }
  {
    comrt::ComPtr<IzelStorage> storage = BuildTemporaryStore(shape);
    Check(PersistFileOf(storage.Get())->Save(Wide(files.temporary_path).c_str(), FALSE),
          "Save of the temporary store");
  }
  // The paths were computed from the class names, not reported by the store, so this confirms that
  // both agree. A missing file throws before the marker is written, and the next call starts over.
  for (const std::string& path : files.PersistentPaths()) {
    if (!std::filesystem::exists(path)) throw BenchFailure("the store did not write " + path);
  }
  WriteMarker(marker);
  return files;
}

}  // namespace zelbench
