// The pieces of a store in the order in which a builder takes them: the
// header (storage fields, base storages, enumerations), then each class
// with everything but its objects, its objects one at a time, and its end.
// The JSON reader (store_json_reader.h) hands a document on this way, so
// that no whole copy of the store is kept; a StoreModel can be handed on the
// same way (FeedStoreModel).
#pragma once

#include "json_model.h"

namespace zelxml_tool {

class StoreParts {
 public:
  virtual ~StoreParts() = default;
  // Each returns false to stop the reading; the receiver keeps why.
  // header.classes is empty.
  virtual bool Header(const StoreModel& header) = 0;
  // clazz.objects is empty; the class's objects follow.
  virtual bool BeginClass(const ClassModel& clazz) = 0;
  virtual bool Object(ObjectModel&& object) = 0;
  virtual bool EndClass() = 0;
};

// Hands model to parts; false as soon as parts stops.
bool FeedStoreModel(const StoreModel& model, StoreParts* parts);

}  // namespace zelxml_tool
