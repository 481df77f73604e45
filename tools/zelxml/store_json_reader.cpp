#include "store_json_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "json_events.h"
#include "object_json_decoder.h"
#include "read_ahead.h"

namespace zelxml_tool {
namespace {

// A stream buffer that reads its file a large block at a time and reports
// how much it has read.
class FileBuffer : public std::streambuf {
 public:
  FileBuffer(std::FILE* file, const std::function<void(size_t)>& progress)
      : file_(file), progress_(progress), block_(1 << 20) {}
  bool failed() const { return failed_; }

 protected:
  int_type underflow() override {
    const size_t got = std::fread(block_.data(), 1, block_.size(), file_);
    if (got == 0) {
      failed_ = std::ferror(file_) != 0;
      return traits_type::eof();
    }
    read_ += got;
    if (progress_) progress_(read_);
    setg(block_.data(), block_.data(), block_.data() + got);
    return traits_type::to_int_type(block_[0]);
  }

 private:
  std::FILE* file_;
  const std::function<void(size_t)>& progress_;
  std::vector<char> block_;
  size_t read_ = 0;
  bool failed_ = false;
};

// Builds one JSON value from parser events, as the parser's own tree
// builder does. Pointers into the tree stay valid: a container only grows
// while it is the innermost one.
class TreeBuilder {
 public:
  void Start(Json* root) {
    root_ = root;
    stack_.clear();
  }
  bool active() const { return root_ != nullptr; }
  // Each returns true when the value that Start began is complete.
  bool Value(Json value) {
    Place(std::move(value));
    return Done();
  }
  bool Open(Json container) {
    stack_.push_back(Place(std::move(container)));
    return false;
  }
  bool Close() {
    stack_.pop_back();
    return Done();
  }
  void Key(std::string key) { key_ = std::move(key); }

 private:
  Json* Place(Json value) {
    if (stack_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& member = parent[key_];
    member = std::move(value);
    return &member;
  }
  bool Done() {
    if (!stack_.empty()) return false;
    root_ = nullptr;
    return true;
  }

  Json* root_ = nullptr;
  std::vector<Json*> stack_;
  std::string key_;
};

// The keys a class holds before its objects can be made.
constexpr const char* kClassHeadKeys[] = {"id",
                                          "neo_id",
                                          "name",
                                          "base",
                                          "description",
                                          "version_added",
                                          "version_removed",
                                          "generate_upgrade_code",
                                          "meta_attributes",
                                          "values"};
constexpr const char* kHeaderKeys[] = {"format", "format_version", "storage", "enumerations"};

template <size_t N>
bool HasKeys(const Json& json, const char* const (&keys)[N]) {
  for (const char* key : keys) {
    if (!json.contains(key)) return false;
  }
  return true;
}

// The parser's events, split into the pieces of the store. Where says which
// structural level the next event belongs to; a value below the levels
// (a member of the storage, a class's values, an object) is built as a
// tree by tree_ and taken whole once it is complete.
class Splitter : public JsonEventHandler {
 public:
  // How deep arrays and objects may nest; a store's own go eight levels.
  static constexpr size_t kMaxNesting = 100;

  explicit Splitter(StoreParts* parts) : parts_(parts) {}

  const std::string& error() const { return error_; }
  bool done() const { return where_ == Where::kDone; }

  bool null() override { return Scalar(Json(nullptr)); }
  bool boolean(bool value) override { return Scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return Scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Scalar(Json(value)); }
  bool string(string_t& value) override { return Scalar(Json(std::move(value))); }
  bool binary(binary_t& value) override { return Scalar(Json(std::move(value))); }

  bool key(string_t& value) override {
    // The parser keeps the last of two equal keys: the first value would be
    // lost without a word.
    std::vector<std::string>& seen = keys_[depth_];
    if (std::find(seen.begin(), seen.end(), value) != seen.end()) {
      error_ = MemberPath(value) + ": the member \"" + value + "\" comes twice in one object";
      return false;
    }
    seen.push_back(value);
    if (tree_.active()) {
      tree_.Key(std::move(value));
    } else {
      key_ = std::move(value);
    }
    return true;
  }

  bool start_object(std::size_t) override {
    BeginValue();
    if (!Deeper()) return false;
    Open(false);
    if (keys_.size() <= depth_) keys_.resize(depth_ + 1);
    keys_[depth_].clear();
    if (tree_.active()) return Handled(tree_.Open(Json::object()));
    switch (where_) {
      case Where::kStart:
        where_ = Where::kTop;
        return true;
      case Where::kClasses:
        where_ = Where::kClass;
        head_ = Json::object();
        begun_ = false;
        kept_objects_ = false;
        return true;
      default:
        return Capture(Json::object());
    }
  }

  bool start_array(std::size_t) override {
    BeginValue();
    if (!Deeper()) return false;
    Open(true);
    if (tree_.active()) return Handled(tree_.Open(Json::array()));
    if (where_ == Where::kTop && key_ == "classes" && HasKeys(top_, kHeaderKeys)) {
      top_["classes"] = Json::array();
      StoreModel header;
      if (!StoreHeaderFromJson(top_, &header, &error_) || !parts_->Header(header)) {
        return false;
      }
      handed_header_ = true;
      where_ = Where::kClasses;
      return true;
    }
    if (where_ == Where::kClass && key_ == "objects" && HasKeys(head_, kClassHeadKeys)) {
      if (!Begin()) return false;
      where_ = Where::kObjects;
      objects_ = 0;
      return true;
    }
    return Capture(Json::array());
  }

  bool end_object() override {
    --depth_;
    if (tree_.active()) return Handled(tree_.Close());
    if (where_ == Where::kTop) return EndDocument();
    return EndClass();  // kClass: an object in kObjects is always built as a tree
  }

  bool end_array() override {
    --depth_;
    if (tree_.active()) return Handled(tree_.Close());
    where_ = where_ == Where::kObjects ? Where::kClass : Where::kTop;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  // An element of a class's "objects" is decoded without a tree when it is
  // written as export writes it.
  Element ObjectElement(JsonScanner* in) override {
    if (where_ != Where::kObjects || tree_.active()) return Element::kDeclined;
    in->Mark();
    ObjectModel object;
    const bool decoded = decoder_.Decode(in, &object);
    if (!decoded) in->Rewind();
    in->Unmark();
    if (!decoded) return Element::kDeclined;
    BeginValue();
    ++objects_;
    return parts_->Object(std::move(object)) ? Element::kTaken : Element::kStop;
  }

 private:
  enum class Where { kStart, kTop, kClasses, kClass, kObjects, kDone };

  // One more level of arrays and objects; false past the bound. The trees
  // built of a value, and their copies and moves, recurse once per level,
  // so a hostile document must stop before it nests deep.
  bool Deeper() {
    if (++depth_ <= kMaxNesting) return true;
    error_ = "arrays and objects nest deeper than " + std::to_string(kMaxNesting) +
             " levels, which no store's JSON does";
    return false;
  }

  // The open containers, outermost first, indexed by depth as keys_ is: for
  // an array, how many of its elements have begun. They name the member
  // where a fault is.
  struct Level {
    bool array = false;
    size_t elements = 0;
  };

  void Open(bool array) {
    if (levels_.size() <= depth_) levels_.resize(depth_ + 1);
    levels_[depth_] = Level{array, 0};
  }

  // A value begins in the innermost container.
  void BeginValue() {
    if (depth_ > 0 && levels_[depth_].array) ++levels_[depth_].elements;
  }

  // The path of the member key of the innermost object
  // ("classes[1].objects[3].id").
  std::string MemberPath(const std::string& key) const {
    std::string path;
    for (size_t level = 1; level < depth_; ++level) {
      if (levels_[level].array) {
        path += "[" + std::to_string(levels_[level].elements - 1) + "]";
      } else {
        if (!path.empty()) path += '.';
        path += keys_[level].back();
      }
    }
    return path.empty() ? key : path + "." + key;
  }

  // A value that is not inside a tree being built.
  bool Scalar(Json value) {
    BeginValue();
    if (tree_.active()) return Handled(tree_.Value(std::move(value)));
    Json* slot = Slot();
    *slot = std::move(value);
    return Taken(slot);
  }

  // Starts building a container below the structural levels.
  bool Capture(Json container) {
    Json* slot = Slot();
    tree_.Start(slot);
    captured_ = slot;
    return Handled(tree_.Open(std::move(container)));
  }

  // Where a value that starts at the current level goes.
  Json* Slot() {
    switch (where_) {
      case Where::kStart:  // the document is no object: its value is refused at the end
        where_ = Where::kTop;
        not_object_ = true;
        return &top_;
      case Where::kTop:
        return &top_[key_];
      case Where::kClass:
        if (key_ == "objects") kept_objects_ = true;
        return &head_[key_];
      default:  // kClasses, kObjects: one element
        element_ = Json();
        return &element_;
    }
  }

  bool Handled(bool complete) { return complete ? Taken(captured_) : true; }

  // A value at the current level is complete.
  bool Taken(Json* slot) {
    if (where_ == Where::kTop && not_object_) return EndDocument();
    if (slot != &element_) return true;
    if (where_ == Where::kObjects) return TakeObject(element_, objects_++);
    // An element of "classes" that is not an object: refused as a class.
    head_ = std::move(element_);
    begun_ = false;
    kept_objects_ = false;
    return EndClass();
  }

  std::string ClassPath() const { return "classes[" + std::to_string(classes_) + "]"; }

  bool TakeObject(const Json& json, size_t index) {
    ObjectModel object;
    return ObjectFromJson(json, ClassPath() + ".objects[" + std::to_string(index) + "]", &object,
                          &error_) &&
           parts_->Object(std::move(object));
  }

  // The class's members other than its objects are all there.
  bool Begin() {
    Json head = head_;
    head["objects"] = Json::array();
    ClassModel clazz;
    if (!ClassFromJson(head, ClassPath(), &clazz, &error_)) return false;
    begun_ = true;
    return parts_->BeginClass(clazz);
  }

  bool EndClass() {
    if (begun_) {
      // Members after the objects are checked too ("errors", unknown ones).
      Json head = std::move(head_);
      head["objects"] = Json::array();
      ClassModel unused;
      if (!ClassFromJson(head, ClassPath(), &unused, &error_)) return false;
    } else {
      ClassModel clazz;
      if (!ClassFromJson(head_, ClassPath(), &clazz, &error_) || !parts_->BeginClass(clazz)) {
        return false;
      }
      if (kept_objects_) {
        const Json objects = std::move(head_["objects"]);
        for (size_t i = 0; i < objects.size(); ++i) {
          if (!TakeObject(objects[i], i)) return false;
        }
      }
    }
    head_ = Json();
    ++classes_;
    where_ = Where::kClasses;
    return parts_->EndClass();
  }

  bool EndDocument() {
    where_ = Where::kDone;
    StoreModel header;
    if (not_object_) return StoreHeaderFromJson(top_, &header, &error_);
    if (handed_header_) {
      // Members after the classes are checked too.
      top_["classes"] = Json::array();
      return StoreHeaderFromJson(top_, &header, &error_);
    }
    // The classes, if any, came before the storage's members and were kept
    // whole.
    Json classes;
    if (top_.contains("classes")) {
      classes = std::move(top_["classes"]);
      top_["classes"] = classes.is_array() ? Json::array() : classes;
    }
    if (!StoreHeaderFromJson(top_, &header, &error_) || !parts_->Header(header)) {
      return false;
    }
    for (size_t i = 0; i < classes.size(); ++i) {
      classes_ = i;
      Json objects;
      const bool has_objects = classes[i].is_object() && classes[i].contains("objects");
      if (has_objects) {
        objects = std::move(classes[i]["objects"]);
        classes[i]["objects"] = objects.is_array() ? Json::array() : objects;
      }
      ClassModel clazz;
      if (!ClassFromJson(classes[i], ClassPath(), &clazz, &error_) || !parts_->BeginClass(clazz)) {
        return false;
      }
      for (size_t j = 0; j < objects.size(); ++j) {
        if (!TakeObject(objects[j], j)) return false;
      }
      if (!parts_->EndClass()) return false;
    }
    return true;
  }

  StoreParts* parts_;
  Where where_ = Where::kStart;
  TreeBuilder tree_;
  Json* captured_ = nullptr;   // the slot that tree_ fills
  std::string key_;            // the last key at a structural level
  Json top_ = Json::object();  // the document's members other than the classes read one by one
  Json head_;                  // the current class's members, or a class element that is no object
  Json element_;               // the current element of "classes" or "objects"
  bool not_object_ = false;
  bool handed_header_ = false;
  bool begun_ = false;         // the current class went to parts_ before its objects
  bool kept_objects_ = false;  // head_ holds the class's objects
  size_t classes_ = 0;         // the index of the current class
  size_t objects_ = 0;         // the index of the next object of the current class
  size_t depth_ = 0;           // of the arrays and objects open
  // The keys met so far in the object open at each depth (kept, and
  // cleared as the next object at that depth opens, so that their room is
  // reused).
  std::vector<std::vector<std::string>> keys_;
  std::vector<Level> levels_;
  ObjectJsonDecoder decoder_;
  std::string error_;
};

// Takes every event, and the message of the first fault.
class Acceptor : public nlohmann::json_sax<Json> {
 public:
  const std::string& error() const { return error_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

 private:
  std::string error_;
};

std::string ReadError() { return std::string("cannot read the file: ") + std::strerror(errno); }

// nlohmann's parser over the file from start, for the message of the fault
// that the scanner found: the events before it were the same, so it stops
// at the same token.
std::string FaultMessage(std::FILE* file, long start) {
  if (std::fseek(file, start, SEEK_SET) != 0) return ReadError();
  const std::function<void(size_t)> no_progress;
  FileBuffer buffer(file, no_progress);
  std::istream input(&buffer);
  Acceptor acceptor;
  Json::sax_parse(input, &acceptor);
  if (buffer.failed()) return ReadError();
  return acceptor.error().empty() ? "the text is not JSON" : acceptor.error();
}

// A file that can be read again: scanned here, and read again only for the
// message of a fault.
bool ReadSeekable(std::FILE* file, long start, StoreParts* parts, std::string* error,
                  const std::function<void(size_t bytes)>& progress) {
  JsonScanner scanner(file, progress);
  Splitter splitter(parts);
  const JsonEvents result = ParseJsonEvents(&scanner, &splitter);
  if (scanner.read_failed()) {
    *error = ReadError();
    return false;
  }
  if (result == JsonEvents::kFault) {
    *error = FaultMessage(file, start);
    return false;
  }
  *error = splitter.error();
  return result == JsonEvents::kComplete && splitter.done();
}

// ReadStoreJson on the thread that reads ahead.
bool ReadDocument(std::FILE* file, StoreParts* parts, std::string* error,
                  const std::function<void(size_t bytes)>& progress) {
  struct stat status = {};
  const long start = std::ftell(file);
  if (start >= 0 && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
    return ReadSeekable(file, start, parts, error, progress);
  }
  // A pipe: nlohmann's parser, whose message for a fault comes at once.
  FileBuffer buffer(file, progress);
  std::istream input(&buffer);
  Splitter splitter(parts);
  const bool read = Json::sax_parse(input, &splitter);
  if (buffer.failed()) {
    *error = ReadError();
    return false;
  }
  *error = splitter.error();
  return read && splitter.done();
}

}  // namespace

// The document is read on a thread of its own while parts builds on this
// one; what the reading found after parts stopped it is not reported.
bool ReadStoreJson(std::FILE* file, StoreParts* parts, std::string* error,
                   const std::function<void(size_t bytes)>& progress) {
  std::string found;
  const ReadAheadResult result = ReadAhead(
      [&](StoreParts* ahead) { return ReadDocument(file, ahead, &found, progress); }, parts);
  *error = result == ReadAheadResult::kStopped ? std::string() : found;
  return result == ReadAheadResult::kRead;
}

}  // namespace zelxml_tool
