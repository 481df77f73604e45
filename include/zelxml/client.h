/// @file
/// The C++ client layer of zelxml in one header: stores, classes, attributes,
/// objects, enumerations, typed values, ranges and the zel::Error exception,
/// in namespace zel, over the public interfaces only. docs/client.md is the
/// reference.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "zelxml/client.h needs C++20: compile with -std=c++20 (CMake: cxx_std_20)"
#endif

#include "zelxml/client/attribute.h"
#include "zelxml/client/class.h"
#include "zelxml/client/enumeration.h"
#include "zelxml/client/error.h"
#include "zelxml/client/guid.h"
#include "zelxml/client/object.h"
#include "zelxml/client/range.h"
#include "zelxml/client/store.h"
#include "zelxml/client/values.h"
