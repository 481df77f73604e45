/*
 * Replays a complete StoreModel as StoreParts calls, the header first and then class by class,
 * stopping at the first false; parts gets copies, so model stays unchanged.
 */
#include "store_parts.h"

namespace zelxml_tool {

bool FeedStoreModel(const StoreModel& model, StoreParts* parts) {
  StoreModel header = model;
  header.classes.clear();
  if (!parts->Header(header)) return false;
  for (const ClassModel& clazz : model.classes) {
    ClassModel head = clazz;
    head.objects.clear();
    if (!parts->BeginClass(head)) return false;
    for (const ObjectModel& object : clazz.objects) {
      if (!parts->Object(ObjectModel(object))) return false;
    }
    if (!parts->EndClass()) return false;
  }
  return true;
}

}  // namespace zelxml_tool
