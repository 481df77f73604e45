/*
 * Writes stores of extreme size or shape to disk as XML and lists their writers in a table that
 * tests look up by name. Small builders make text fragments for ids, meta-attributes, values and
 * objects; the persistent shapes collect them in ClassText records, from which WriteStore writes
 * one file per class and an index, while the temporary shapes write a single file without class
 * definitions. Each shape returns the path of the file to load. The content depends on n alone, so
 * a size gives the same bytes in every run. Nothing is escaped on the way, so callers must pass
 * text that is already valid XML.
 */
#include "tests/fuzz/hostile_shapes.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace zeltest {
namespace {

// A GUID text whose last twelve digits are n, after a fixed head that tells
// the kinds apart (classes, objects, storages).
std::string IdText(const char* head, std::size_t n) {
  // An eight-character head gives 36 characters, well within the buffer; the digits are
  // hexadecimal, so n = 10 ends in 00000000000a.
  char text[64];
  std::snprintf(text, sizeof text, "%s-0000-4000-8000-%012zx", head, n);
  return text;
}
// Numbers count from 0 but id digits from 1: ClassId(0) is c0000000-0000-4000-8000-000000000001.
// The differing heads keep a class, an object and a storage of the same number apart.
std::string ClassId(std::size_t n) { return IdText("c0000000", n + 1); }
std::string ObjectId(std::size_t n) { return IdText("0b000000", n + 1); }
std::string StorageId(std::size_t n) { return IdText("5e000000", n + 1); }

// 0 .. n-1 in an order that is neither ascending nor descending (a fixed
// multiplicative walk), so that readers that favour sorted ids get no help.
std::vector<std::size_t> Scrambled(std::size_t n) {
  std::vector<std::size_t> order(n);
  // The start value is fixed, so a given n has the same order in every run.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Shuffles from the back: for n = 3, slot 2 swaps with one of slots 0 to 2, then slot 1 with
  // slot 0 or itself. Swapping keeps each index exactly once, so ids made from the result are
  // unique. For n of 0 or 1 the loop does not run.
  for (std::size_t i = n; i > 1; --i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The arithmetic wraps at 64 bits, which leaves the low bits with short periods, so the index
    // is taken from the high ones.
    std::swap(order[i - 1], order[(state >> 33) % i]);
  }
  return order;
}

// Throws on failure, so that a shape never returns the path of a store that is only partly
// written.
void Write(const std::string& path, const std::string& bytes) {
  if (!WriteFile(path, bytes)) throw std::runtime_error("cannot write " + path);
}

// In the shapes below, a "static" attribute gets its value in ClassText::values and a "dynamic"
// one in object records. The reference-type element is left out when reference_type is empty; the
// reference types pass the id of the class they refer to.
std::string MetaAttribute(std::size_t id, const char* type, const char* storage,
                          const std::string& reference_type = "") {
  std::string text = "   <meta-attribute id='" + std::to_string(id) + "'>\r\n    <name>a" +
                     std::to_string(id) + "</name>\r\n    <storage>" + storage +
                     "</storage>\r\n    <comment></comment>\r\n    <type>" + type + "</type>\r\n";
  if (!reference_type.empty())
    text += "    <reference-type>" + reference_type + "</reference-type>\r\n";
  return text +
         "    <clients>\r\n     <client>programmatic</client>\r\n    </clients>\r\n"
         "   </meta-attribute>\r\n";
}

// The id must match a meta-attribute's, and element is the complete typed element, such as
// <i32>7</i32>.
std::string Value(std::size_t id, const std::string& element) {
  return "   <attribute id='" + std::to_string(id) + "'>\r\n    " + element +
         "\r\n   </attribute>\r\n";
}

// values is a run of Value() results joined together, one for each attribute the object sets.
std::string ObjectRecord(const std::string& id, const std::string& class_id,
                         const std::string& values) {
  return "  <object id='" + id + "' class='" + class_id + "'>\r\n   <attributes>\r\n" + values +
         "   </attributes>\r\n  </object>\r\n";
}

// Holds what both the class file and the index item are made from, so the name, id and base in the
// two agree. A base is given by name, not by number, and stays empty for a class without one.
struct ClassText {
  std::string name;
  std::size_t number = 0;  // the class id's number
  std::string base;        // the base class's name
  std::string metas;       // meta-attribute elements
  std::string values;      // class-level value elements
  std::string objects;     // object elements
};

ClassText NewClass(std::string name, std::size_t number = 0) {
  ClassText c;
  c.name = std::move(name);
  c.number = number;
  return c;
}

// The id is hexadecimal and neoid decimal, both one above the number: number 10 gives an id ending
// in 0b and neoid 11.
std::string ClassFile(const ClassText& c) {
  return "<?xml version='1.0'?>\r\n<zel>\r\n <class id='" + ClassId(c.number) + "' neoid='" +
         std::to_string(c.number + 1) + "'>\r\n  <name>" + c.name + "</name>\r\n  <base>" + c.base +
         "</base>\r\n  <generate-upgrade-code>false</generate-upgrade-code>\r\n"
         "  <version-added>0</version-added>\r\n  <version-removed>-1</version-removed>\r\n"
         "  <comment></comment>\r\n  <meta-attributes>\r\n" +
         c.metas + "  </meta-attributes>\r\n  <attributes>\r\n" + c.values +
         "  </attributes>\r\n  </class>\r\n <objects>\r\n" + c.objects +
         " </objects>\r\n</zel>\r\n";
}

// Points to the classes without owning them, so they must stay in place until IndexFile has run.
struct IndexText {
  std::size_t number = 0;               // the storage id's number
  std::vector<std::string> base_paths;  // <path> lines
  std::vector<const ClassText*> classes;
};

// Items appear in the order of index.classes, so a shape sets the listing order by the order of
// its pointers.
std::string IndexFile(const IndexText& index) {
  std::string text = "<?xml version='1.0'?>\r\n<index version='1' id='" + StorageId(index.number) +
                     "'>\r\n <generator>\r\n  <header></header>\r\n  <source></source>\r\n"
                     "  <constants></constants>\r\n  <library></library>\r\n"
                     "  <prefix></prefix>\r\n </generator>\r\n <paths>\r\n";
  for (const auto& path : index.base_paths) text += "  <path>" + path + "</path>\r\n";
  text += " </paths>\r\n <enumerations>\r\n </enumerations>\r\n <items>\r\n";
  for (const ClassText* c : index.classes) {
    text += "  <item>\r\n   <name>" + c->name + "</name>\r\n   <id>" + ClassId(c->number) +
            "</id>\r\n   <base>" + c->base + "</base>\r\n  </item>\r\n";
  }
  return text + " </items>\r\n</index>\r\n";
}

// A store of the given classes in directory, each in its own file.
std::string WriteStore(const std::string& directory, const std::vector<const ClassText*>& classes,
                       std::vector<std::string> base_paths = {}, std::size_t number = 0,
                       const std::string& index_name = "index.xml") {
  IndexText index{number, std::move(base_paths), classes};
  // The class name is also the file name, so names must be unique within a directory and must not
  // match the index's.
  for (const ClassText* c : classes) Write(directory + "/" + c->name + ".xml", ClassFile(*c));
  const std::string path = directory + "/" + index_name;
  Write(path, IndexFile(index));
  return path;
}

// One class holding n meta-attributes and a class value of each, in
// scrambled id order.
std::string ClassWithManyAttributes(const std::string& directory, std::size_t n) {
  ClassText c = NewClass("Wide");
  // Definition and value are added in the same pass, so both lists share one scrambled order. Ids
  // run from 1 to n, and attribute i + 1 holds i.
  for (std::size_t i : Scrambled(n)) {
    c.metas += MetaAttribute(i + 1, "i32", "static");
    c.values += Value(i + 1, "<i32>" + std::to_string(i) + "</i32>");
  }
  return WriteStore(directory, {&c});
}

// A class whose reference array names n objects of five values each.
std::string ManyObjects(const std::string& directory, std::size_t n) {
  ClassText item = NewClass("Item", 1);
  item.metas = MetaAttribute(1, "i32", "dynamic") + MetaAttribute(2, "u32", "dynamic") +
               MetaAttribute(3, "f64", "dynamic") + MetaAttribute(4, "string", "dynamic") +
               MetaAttribute(5, "guid", "dynamic");
  ClassText root = NewClass("Root", 0);
  root.metas = MetaAttribute(1, "reference-array", "static", ClassId(1));
  std::string array = "<array>\r\n";
  for (std::size_t i = 0; i < n; ++i) {
    array += "     <reference>" + ObjectId(i) + "</reference>\r\n";
    // The records go into Root's file although their class is Item. Each is named once by the
    // array, and its guid value repeats its own id.
    root.objects += ObjectRecord(ObjectId(i), ClassId(1),
                                 Value(1, "<i32>" + std::to_string(i) + "</i32>") +
                                     Value(2, "<u32>" + std::to_string(n - i) + "</u32>") +
                                     Value(3, "<f64>0.25</f64>") +
                                     Value(4, "<string>item " + std::to_string(i) + "</string>") +
                                     Value(5, "<guid>" + ObjectId(i) + "</guid>"));
  }
  root.values = Value(1, array + "    </array>");
  return WriteStore(directory, {&root, &item});
}

// A class value owning the first of n objects, each owning the next.
std::string OwnedChain(const std::string& directory, std::size_t n) {
  ClassText node = NewClass("Node");
  node.metas = MetaAttribute(1, "reference", "dynamic", ClassId(0)) +
               MetaAttribute(2, "reference", "static", ClassId(0));
  // The class value is the entry to the chain; n must be at least 1 for it to name a record that
  // exists.
  node.values = Value(2, "<reference>" + ObjectId(0) + "</reference>");
  for (std::size_t i = 0; i < n; ++i) {
    // For n = 3 the links are 0 to 1 and 1 to 2, and the last names an id that no record here has.
    // The records lie side by side in the file, so only the references are deep, not the XML.
    const std::string next = i + 1 < n ? ObjectId(i + 1) : IdText("00000000", 0);
    node.objects +=
        ObjectRecord(ObjectId(i), ClassId(0), Value(1, "<reference>" + next + "</reference>"));
  }
  return WriteStore(directory, {&node});
}

// n index files, each naming the next as its base storage; the last holds
// one class.
std::string BaseStorageChain(const std::string& directory, std::size_t n) {
  ClassText last = NewClass("Last");
  last.metas = MetaAttribute(1, "i32", "static");
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = "index" + std::to_string(i) + ".xml";
    std::vector<std::string> bases;
    // For n = 3, index0.xml names index1.xml, that names index2.xml, and index2.xml names none and
    // lists Last. The paths are bare file names, since all the indexes share one directory.
    if (i + 1 < n) bases.push_back("index" + std::to_string(i + 1) + ".xml");
    std::vector<const ClassText*> classes;
    if (i + 1 == n) classes.push_back(&last);
    // Number and index name both change with i, so the storages have distinct ids and do not
    // overwrite each other.
    WriteStore(directory, classes, bases, i, name);
  }
  // Loading has to start at the head, as no index names an earlier one. With n = 0 nothing is
  // written and this file does not exist.
  return directory + "/index0.xml";
}

// n classes, each deriving from the one before; the first defines the one
// attribute that all of them inherit, and the most derived class has the
// smallest id, so that it is read first.
std::string BaseClassChain(const std::string& directory, std::size_t n) {
  std::vector<ClassText> classes;
  // The reserve is needed for correctness: listed keeps pointers into classes, and a reallocation
  // during the loop would leave them dangling.
  classes.reserve(n);
  std::vector<const ClassText*> listed;
  for (std::size_t i = 0; i < n; ++i) {
    // Numbers run against the depth: with n = 2000, Level0 gets number 1999 and Level1999 gets 0.
    ClassText& c = classes.emplace_back(NewClass("Level" + std::to_string(i), n - 1 - i));
    if (i == 0) {
      c.metas = MetaAttribute(1, "i32", "static");
    } else {
      c.base = classes[i - 1].name;
    }
    // Every level gives its own value to attribute 1, which only Level0 defines, so reading a
    // derived class's value means finding the definition up the chain.
    c.values = Value(1, "<i32>" + std::to_string(i) + "</i32>");
    listed.push_back(&c);
  }
  return WriteStore(directory, listed);
}

// A class value whose element holds n levels of elements no reader knows.
std::string DeepNesting(const std::string& directory, std::size_t n) {
  ClassText c = NewClass("Deep");
  c.metas = MetaAttribute(1, "i32", "static");
  std::string nested;
  // A level takes 7 bytes, 3 to open and 4 to close, and the inner element 12, so this size is
  // never outgrown.
  nested.reserve(n * 8 + 16);
  for (std::size_t i = 0; i < n; ++i) nested += "<x>";
  nested += "<i32>1</i32>";
  for (std::size_t i = 0; i < n; ++i) nested += "</x>";
  c.values = Value(1, nested);
  return WriteStore(directory, {&c});
}

// A string value of n bytes on one line, with entities among plain text.
std::string LongLine(const std::string& directory, std::size_t n) {
  ClassText c = NewClass("Long");
  c.metas = MetaAttribute(1, "string", "static");
  std::string text;
  // The loop adds at most 11 bytes while the size is below n, so the text ends no more than 10
  // bytes past n, within the spare 16.
  text.reserve(n + 16);
  while (text.size() < n) text += (text.size() % 64 == 0) ? "&amp;&#xE9;" : "abcdefghij";
  c.values = Value(1, "<string>" + text + "</string>");
  return WriteStore(directory, {&c});
}

// n classes with a small definition and one class value each.
std::string ManyClasses(const std::string& directory, std::size_t n) {
  // Sized up front, so the pointers put in listed stay valid.
  std::vector<ClassText> classes(n);
  std::vector<const ClassText*> listed;
  for (std::size_t i : Scrambled(n)) {
    // The slot, name, number and value all follow i; only the order of listing, and with it the
    // order of writing, is scrambled.
    ClassText& c = classes[i];
    c.name = "Class" + std::to_string(i);
    c.number = i;
    // Attribute 2 is defined but gets no value, as these classes have no objects.
    c.metas = MetaAttribute(1, "i32", "static") + MetaAttribute(2, "string", "dynamic");
    c.values = Value(1, "<i32>" + std::to_string(i) + "</i32>");
    listed.push_back(&c);
  }
  return WriteStore(directory, listed);
}

// The text goes into a CDATA section, so markup characters need no escaping, but it must not
// contain the sequence that ends the section.
std::string TemporaryValue(std::size_t id, const char* tag, const std::string& text) {
  return "        <attribute id=\"" + std::to_string(id) + "\">\r\n          <" + tag +
         ">\r\n            <![CDATA[" + text + "]]>\r\n          </" + tag +
         ">\r\n        </attribute>\r\n";
}

std::string TemporaryFile(const std::string& objects) {
  return "<?xml version=\"1.0\"?>\r\n<tarn version=\"1\">\r\n  <objects>\r\n" + objects +
         "  </objects>\r\n</tarn>\r\n";
}

// Every object names the same class id, for which the file holds no definition.
std::string TemporaryObject(std::size_t n, const std::string& values) {
  return "    <object id=\"" + ObjectId(n) + "\" class=\"" + ClassId(0) +
         "\">\r\n      <attributes>\r\n" + values + "      </attributes>\r\n    </object>\r\n";
}

// One temporary object with n attributes in scrambled id order.
std::string TemporaryManyAttributes(const std::string& directory, std::size_t n) {
  std::string values;
  for (std::size_t i : Scrambled(n)) values += TemporaryValue(i + 1, "i32", std::to_string(i));
  const std::string path = directory + "/temporary.xml";
  Write(path, TemporaryFile(TemporaryObject(0, values)));
  return path;
}

// n temporary objects, each naming the next.
std::string TemporaryChain(const std::string& directory, std::size_t n) {
  std::string objects;
  for (std::size_t i = 0; i < n; ++i) {
    // As in OwnedChain, the last object names an id that no record has.
    const std::string next = i + 1 < n ? ObjectId(i + 1) : IdText("00000000", 0);
    objects += TemporaryObject(i, TemporaryValue(1, "reference", next) +
                                      TemporaryValue(2, "string", "node " + std::to_string(i)));
  }
  const std::string path = directory + "/temporary.xml";
  Write(path, TemporaryFile(objects));
  return path;
}

}  // namespace

// Tests find a row by comparing its name, so a renamed shape must be renamed in their size lists
// too. The kind tells which storage class loads the file, and the unit says what n counts.
const HostileShape kHostileShapes[] = {
    {"ClassWithManyAttributes", StoreKind::kPersistent, "attributes", ClassWithManyAttributes},
    {"ManyObjects", StoreKind::kPersistent, "objects", ManyObjects},
    {"OwnedChain", StoreKind::kPersistent, "links", OwnedChain},
    {"BaseStorageChain", StoreKind::kPersistent, "storages", BaseStorageChain},
    {"BaseClassChain", StoreKind::kPersistent, "classes", BaseClassChain},
    {"DeepNesting", StoreKind::kPersistent, "levels", DeepNesting},
    {"LongLine", StoreKind::kPersistent, "bytes", LongLine},
    {"ManyClasses", StoreKind::kPersistent, "classes", ManyClasses},
    {"TemporaryManyAttributes", StoreKind::kTemporary, "attributes", TemporaryManyAttributes},
    {"TemporaryChain", StoreKind::kTemporary, "objects", TemporaryChain},
};
// Taken from the table itself, so a new row is counted without a further change.
const std::size_t kHostileShapeCount = sizeof kHostileShapes / sizeof kHostileShapes[0];

}  // namespace zeltest
