/*
 * Turns stores into text and writes them to standard output. A store that is already in memory
 * goes through StoreText, while RunDump streams: the store reader calls DumpWriter for the store,
 * each class and each object, and DumpWriter hands the pieces to a buffered Output. Both ways use
 * the same helpers for heads, objects and values, so their text layouts agree; for JSON,
 * DumpWriter calls the matching JSON functions instead. After the dump, ReportUnreadItems sends to
 * standard error what could not be read, and its result decides the exit status.
 */
#include "dump.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "commands.h"
#include "module_client.h"
#include "progress.h"
#include "store_reader.h"
#include "values.h"
#include "zelutils/zelutils.h"

namespace zelxml_tool {
namespace {

// The text from zelF64ToString belongs to the caller and must go back through zelFree, so it is
// copied first. A null result is treated as running out of memory.
std::string DoubleText(double value) {
  char* text = zelF64ToString(value);
  if (!text) throw std::bad_alloc();
  std::string result(text);
  zelFree(text);
  return result;
}

// Meant for references only: a null GUID in a plain GUID attribute is a value like another and
// goes through GuidText.
std::string ReferenceText(const GUID& id) { return IsNullGuid(id) ? "none" : GuidText(id); }

// Joins the converted elements as "[a, b]"; an empty vector gives "[]". Convert may be any
// callable that takes one element and returns text.
template <class T, class Convert>
std::string ListText(const std::vector<T>& values, Convert convert) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += convert(values[i]);
  }
  return text + "]";
}

std::string ClientsText(const std::vector<zelClient>& clients) {
  return ListText(clients, [](zelClient client) {
    // A client the library has no name for is shown as its number rather than dropped.
    const char* text = zelClientToString(client);
    return text ? std::string(text) : std::to_string(static_cast<int>(client));
  });
}

void AppendValues(const std::vector<ValueModel>& values, const std::string& indent,
                  std::string* out) {
  for (const ValueModel& value : values) {
    *out += indent + std::to_string(value.id);
    // The name and the enumeration member are optional. With member set to Stuck the line ends in
    // "= 2 (Stuck)"; without it, it ends after the number.
    if (!value.name.empty()) *out += " " + value.name;
    *out += ": " + TypeText(value.type) + " = " + ValueText(value);
    if (!value.member.empty()) *out += " (" + value.member + ")";
    *out += "\n";
  }
}

void AppendMetaAttribute(const MetaAttributeModel& meta, std::string* out) {
  *out += "    " + std::to_string(meta.id) + " " + meta.name + ": " + TypeText(meta.type) + ", " +
          zelAttributeStorageToString(meta.storage) + "\n";
  *out += "      description " + Quoted(meta.description) + "\n";
  // The two type lines appear only when set, so most attributes do without them.
  if (!IsNullGuid(meta.reference_type)) {
    *out += "      reference type " + GuidText(meta.reference_type) + "\n";
  }
  if (!IsNullGuid(meta.enumeration_type)) {
    *out += "      enumeration type " + GuidText(meta.enumeration_type) + "\n";
  }
  *out += "      indexed " + std::string(meta.indexed ? "yes" : "no") + ", possibilities " +
          std::to_string(meta.possibilities) + ", default " + std::to_string(meta.default_id) +
          "\n";
  *out += "      version added " + std::to_string(meta.version_added) + ", removed " +
          std::to_string(meta.version_removed) + ", clients " + ClientsText(meta.clients) + "\n";
}

void AppendObject(const ObjectModel& object, std::string* out) {
  *out += "    object " + GuidText(object.id) + " of ";
  *out += object.class_name.empty() ? GuidText(object.class_id) : object.class_name;
  *out += "\n";
  // An error does not replace the values: those that are present still follow it.
  if (!object.error.empty()) *out += "      error: " + object.error + "\n";
  AppendValues(object.values, "      ", out);
}

// The class up to its objects.
void AppendClassHead(const ClassModel& clazz, std::string* out) {
  *out += "\nclass " + clazz.name + " " + GuidText(clazz.id) + "\n";
  *out += "  neo id " + std::to_string(clazz.neo_id) + ", base " +
          (clazz.base.empty() ? std::string("none") : clazz.base) + "\n";
  *out += "  description " + Quoted(clazz.description) + "\n";
  *out += "  version added " + std::to_string(clazz.version_added) + ", removed " +
          std::to_string(clazz.version_removed) + ", generate upgrade code " +
          (clazz.generate_upgrade_code ? "yes" : "no") + "\n";
  *out += "  locality " + std::string(clazz.locality == zelInternal ? "internal" : "external") +
          ", access " + (clazz.access == kZelAccessReadWrite ? "read-write" : "read-only") + "\n";
  *out += "  file " + clazz.file + "\n";
  for (const std::string& error : clazz.errors) *out += "  error: " + error + "\n";
  *out += "  meta-attributes (" + std::to_string(clazz.meta_attributes.size()) + ")\n";
  for (const MetaAttributeModel& meta : clazz.meta_attributes) AppendMetaAttribute(meta, out);
  *out += "  values (" + std::to_string(clazz.values.size()) + ")\n";
  // The object count printed after the values comes from object_count, not from the size of the
  // objects vector, because a streamed class has its head written before its objects arrive.
  AppendValues(clazz.values, "    ", out);
  *out += "  objects (" + std::to_string(clazz.object_count) + ")\n";
}

// The store up to its classes.
std::string StoreHeadText(const StoreModel& store, size_t classes) {
  std::string out = "store " + GuidText(store.id) + "\n";
  out += "  file " + store.file + "\n";
  out += "  version " + std::to_string(store.version) + "\n";
  const GeneratorModel& g = store.generator;
  out += "  generator: header " + Quoted(g.header) + ", source " + Quoted(g.source) +
         ", constants " + Quoted(g.constants) + ", library " + Quoted(g.library) + ", prefix " +
         Quoted(g.prefix) + "\n";
  out += "  base storages (" + std::to_string(store.base_storages.size()) + ")\n";
  for (const BaseStorageModel& base : store.base_storages) {
    out += "    " + GuidText(base.id) + " " + base.file + "\n";
  }
  out += "  enumerations (" + std::to_string(store.enumerations.size()) + ")\n";
  for (const EnumerationModel& enumeration : store.enumerations) {
    out += "    " + enumeration.name + " " + GuidText(enumeration.id) + "\n";
    out += "      description " + Quoted(enumeration.description) + "\n";
    for (const auto& [name, value] : enumeration.members) {
      out += "      " + name + " = " + std::to_string(value) + "\n";
    }
  }
  // The number is a parameter because a streamed dump writes this head before the classes;
  // StoreText passes the size of its own list.
  out += "  classes (" + std::to_string(classes) + ")\n";
  return out;
}

// Standard output in large writes; the first failure is reported once and
// ends the writing.
class Output {
 public:
  void Write(const std::string& text) {
    buffer_ += text;
    // The threshold is checked after appending, so a write can be larger than kChunk, and a single
    // long text is never split.
    if (buffer_.size() >= kChunk) Flush();
  }
  // False when a write failed.
  bool Flush() {
    // Once ok_ is false it stays false: later text is discarded instead of written, and the buffer
    // is still emptied, so it does not grow for the rest of the dump.
    if (ok_ && !buffer_.empty()) ok_ = WriteOut(buffer_);
    buffer_.clear();
    return ok_;
  }

 private:
  // 1 << 20 is 1,048,576 bytes.
  static constexpr size_t kChunk = 1 << 20;
  std::string buffer_;
  bool ok_ = true;
};

// A class with this many objects gets a progress bar.
constexpr size_t kProgressMinObjects = 20000;

// Writes the dump (text or JSON) of a store as the store reader reads it.
class DumpWriter : public StoreSink {
 public:
  // The writer keeps the pointer without owning it, so the Output must outlive it.
  DumpWriter(bool json, Output* out) : json_(json), out_(out) {}

  void BeginClasses(const StoreModel& store, size_t classes) override {
    classes_ = classes;
    out_->Write(json_ ? StoreJsonHead(store, classes) : StoreHeadText(store, classes));
  }
  void BeginClass(const ClassModel& clazz) override {
    // Counted from 1, so that it equals classes_ exactly at the last class.
    ++class_index_;
    objects_ = 0;
    // The bar is made only when standard output is not a terminal; on a terminal the dump's own
    // lines already show that it moves.
    if (isatty(STDOUT_FILENO) != 1) {
      progress_ = std::make_unique<ProgressBar>("writing " + clazz.name, kProgressMinObjects);
    }
    const bool last = class_index_ == classes_;
    if (!json_) {
      std::string text;
      AppendClassHead(clazz, &text);
      out_->Write(text);
    } else {
      // A class with objects is written in JSON as a head here, its objects in Object and a tail
      // in EndClass. One without objects is complete in a single piece, and EndClass must then add
      // nothing.
      out_->Write(clazz.object_count ? ClassJsonHead(clazz) : ClassJsonText(clazz, last));
    }
  }
  void Object(const ClassModel& clazz, const ObjectModel& object) override {
    ++objects_;
    if (progress_) progress_->Step(objects_, clazz.object_count);
    if (json_) {
      // The second argument marks the class's last object, so the JSON relies on object_count
      // being the number of Object calls made for the class.
      out_->Write(ObjectJsonText(object, objects_ == clazz.object_count));
    } else {
      std::string text;
      AppendObject(object, &text);
      out_->Write(text);
    }
  }
  void EndClass(const ClassModel& clazz) override {
    progress_.reset();
    // This must test the same condition as BeginClass, or a class would get a second ending or
    // none.
    if (json_ && clazz.object_count) out_->Write(ClassJsonTail(clazz, class_index_ == classes_));
  }
  // Not one of the sink's callbacks: RunDump calls it itself once the read has succeeded. Text
  // output needs no closing part.
  void EndStore() {
    if (json_) out_->Write(StoreJsonTail(classes_));
  }

 private:
  const bool json_;
  Output* out_;
  size_t classes_ = 0;
  size_t class_index_ = 0;
  size_t objects_ = 0;
  std::unique_ptr<ProgressBar> progress_;  // of the current class's objects
};

}  // namespace

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 letters, do not
  // compare below 0x20 and are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        // Other control characters become a four-character escape: byte 0x07 gives \x07, which
        // fits the buffer with its terminating null.
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02X", c);
          quoted += escape;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

std::string ValueText(const ValueModel& value) {
  // The error is tested first, as a value that could not be read need not hold data of its type.
  // After this, std::get throws if data and type disagree.
  if (!value.error.empty()) return "error: " + value.error;
  auto number = [](auto v) { return std::to_string(v); };
  switch (value.type) {
    case zelI32Type:
      return number(std::get<LONG>(value.data));
    case zelU32Type:
      return number(std::get<ULONG>(value.data));
    case zelF64Type:
      return DoubleText(std::get<double>(value.data));
    case zelStringType:
      return Quoted(std::get<std::string>(value.data));
    case zelReferenceType:
      return ReferenceText(std::get<GUID>(value.data));
    case zelGuidType:
      return GuidText(std::get<GUID>(value.data));
    case zelI32ArrayType:
      return ListText(std::get<std::vector<LONG>>(value.data), number);
    case zelU32ArrayType:
      return ListText(std::get<std::vector<ULONG>>(value.data), number);
    case zelF64ArrayType:
      return ListText(std::get<std::vector<double>>(value.data), DoubleText);
    case zelStringArrayType:
      return ListText(std::get<std::vector<std::string>>(value.data), Quoted);
    case zelReferenceArrayType:
      return ListText(std::get<std::vector<GUID>>(value.data), ReferenceText);
    case zelGuidArrayType:
      // Unlike the reference array above, null elements are not turned into "none".
      return ListText(std::get<std::vector<GUID>>(value.data),
                      [](const GUID& g) { return GuidText(g); });
    // Types without a case, such as the blob, end here.
    default:
      return "(no value)";
  }
}

// Needs the complete store in memory, objects included, and gives the same layout as the streamed
// text dump.
std::string StoreText(const StoreModel& store) {
  std::string out = StoreHeadText(store, store.classes.size());
  for (const ClassModel& clazz : store.classes) {
    AppendClassHead(clazz, &out);
    for (const ObjectModel& object : clazz.objects) AppendObject(object, &out);
  }
  return out;
}

// Objects and their classes are named by id alone, and the values are indented by two spaces
// because no class level surrounds them.
std::string TemporaryStoreText(const TemporaryStoreModel& store) {
  std::string out = "temporary store, version " + std::to_string(store.version) + ", " +
                    std::to_string(store.objects.size()) + " objects\n";
  for (const ObjectModel& object : store.objects) {
    out += "object " + GuidText(object.id) + " of class " + GuidText(object.class_id) + "\n";
    if (!object.error.empty()) out += "  error: " + object.error + "\n";
    AppendValues(object.values, "  ", &out);
  }
  return out;
}

// Only a count of 1 takes the singular, so 0 gives "0 items".
std::string Counted(size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// Counts errors at every level, from the class down to the single value, so one object may add
// several.
size_t CountErrors(const StoreModel& store) {
  size_t count = 0;
  auto count_values = [&](const std::vector<ValueModel>& values) {
    for (const ValueModel& value : values) count += value.error.empty() ? 0 : 1;
  };
  for (const ClassModel& clazz : store.classes) {
    // Elements of the class file that the load passed over or read as
    // something else are not in the output either.
    count += clazz.errors.size() + clazz.object_errors + clazz.skipped.size();
    count_values(clazz.values);
    for (const ObjectModel& object : clazz.objects) {
      // An object with an error of its own and two unreadable values adds 1 + 2 = 3 here.
      count += object.error.empty() ? 0 : 1;
      count_values(object.values);
    }
  }
  return count;
}

bool ReportUnreadItems(const StoreModel& store, const std::string& index) {
  // What the index did not give (a missing section): the store is shown
  // without it, which must not pass for the whole store.
  for (const std::string& line : store.report) ReportError(line);
  const size_t errors = CountErrors(store);
  size_t files = 0;
  for (const ClassModel& clazz : store.classes) {
    if (clazz.file_error.empty()) continue;
    ReportError("cannot read class file: " + clazz.file + ": " + clazz.file_error + "; class " +
                clazz.name + " is shown without its content");
    ++files;  // its entry in the class's errors says so too
  }
  // Files already reported by name are taken out of the sum: with 5 errors of which 2 are
  // unreadable files, the line speaks of 3 items.
  if (errors > files) {
    ReportError(Counted(errors - files, "item", "items") + " of " + index +
                " could not be read; `zelxml check` lists them");
  }
  // Lines in the store's report make the result true even when no class or value has an error.
  return errors > 0 || !store.report.empty();
}

bool WriteOut(const std::string& text) {
  // Flushing at once makes a full disk or a closed pipe show up here, while it can still change
  // the exit status, rather than when the process ends.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout)) {
    ReportError("cannot write to standard output");
    return false;
  }
  return true;
}

// The dump is written as the classes and objects are read, so that output
// starts at once and no object is kept after it was written.
int RunDump(const std::string& index, const std::vector<std::string>& classes, bool json) {
  comrt::ComPtr<IzelStorageEx> storage;
  Failure failure;
  StoreModel store;
  ReadOptions options;
  options.class_names = classes;
  Output out;
  DumpWriter writer(json, &out);
  // The reader is handed a pointer to writer, which in turn points to out, so both must live until
  // ReadStore returns.
  options.sink = &writer;
  if (FAILED(OpenStore(index, &storage, &failure))) return ReportFailure(failure);
  if (FAILED(ReadStore(storage.Get(), options, &store, &failure))) {
    // What was read before the failure is still written out. EndStore is skipped, so JSON output
    // stays unclosed in that case.
    out.Flush();
    return ReportFailure(failure);
  }
  writer.EndStore();
  // A failed write takes precedence over unread items, and those are then not reported.
  if (!out.Flush()) return kExitUsageOrIo;
  return ReportUnreadItems(store, index) ? 1 : 0;
}

// An export is the JSON dump with no class names to restrict it.
int RunExport(const std::string& index) { return RunDump(index, {}, true); }

}  // namespace zelxml_tool
