// The object map: the table of the three creatable classes, in this order:
// ZelXmlClass, ZelXmlStorage, ZelXmlTemporaryStorage, each with its registry
// script resource id, its instance creator and its cached class object.
//
// Class objects are created on first request under the class-object lock
// with a second test inside it; the cache holds one reference until the
// module unloads. Safe for any thread.
#pragma once

#include <span>

#include "server/module/class_factory.h"

namespace zelxml {

struct ObjectMapRow {
  const CLSID* clsid;
  unsigned registry_script_id;
  InstanceCreator creator;
};

std::span<const ObjectMapRow> ObjectMapRows();

// The class object of clsid queried for iid; CLASS_E_CLASSNOTAVAILABLE when
// no row has that class id.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);

// Releases every cached class object (module unload).
void ReleaseClassObjects();

}  // namespace zelxml
