/// @file
/// zel::Error, the one exception type of the client layer: the status of the
/// call that failed, its symbolic name, the description of the thread's error
/// object taken right after the call, and the operation of the layer that
/// made the call. The layer turns every failed status into an Error; no
/// exception crosses the component interfaces underneath.
///
/// An Error is a plain value; it owns its strings.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "comrt/types.h"

namespace zel {

/// A failed call of the store, thrown by every operation of the layer that
/// does not say otherwise.
///
/// what() reads "OPERATION: 0x80040305 ZEL_E_ATTRIBUTENOTDEFINED: DESCRIPTION"
/// (the description left out when there is none; a NUL byte, as in a name
/// refused for holding one, written as \0).
class Error : public std::runtime_error {
 public:
  /// Makes an error of status for operation with the given description.
  Error(HRESULT status, std::string operation, std::string description);

  /// The failed status (an HRESULT of the store, for instance
  /// ZEL_E_TYPEMISMATCH).
  HRESULT status() const noexcept { return status_; }
  /// The symbolic name of status() ("ZEL_E_TYPEMISMATCH"), "unknown status"
  /// for a status the store does not return. A constant string.
  const char* name() const noexcept;
  /// The description of the error object the failed call left; when it left
  /// none, the layer's own explanation or the status's sentence
  /// (zelStatusMessage).
  const std::string& description() const noexcept { return description_; }
  /// What the layer was doing: "DefineAttribute(Pump, Flow)".
  const std::string& operation() const noexcept { return operation_; }

 private:
  HRESULT status_;
  std::string operation_;
  std::string description_;
};

namespace detail {

/// Throws the Error of a failed status: takes the thread's error object for
/// its description (the error object is consumed).
[[noreturn]] void ThrowFailure(HRESULT status, std::string_view operation);
/// Throws an Error for a failed status (see ThrowFailure); does nothing for a
/// success status, without making a string.
inline void Check(HRESULT status, std::string_view operation) {
  if (FAILED(status)) ThrowFailure(status, operation);
}
/// Throws an Error with the given description, ignoring any error object.
[[noreturn]] void Throw(HRESULT status, const std::string& operation, std::string description);
/// Throws the Error of a call on an empty (default-constructed or failed
/// lookup) handle: E_POINTER, with the operation.
[[noreturn]] void ThrowEmptyHandle(const char* operation);
/// The description of the thread's error object, which is consumed; the
/// sentence of status (zelStatusMessage) when there is none.
std::string TakeDescription(HRESULT status);
/// Drops the thread's error object so that an older one does not explain the
/// next failure.
void ClearErrorInfo() noexcept;

}  // namespace detail
}  // namespace zel
