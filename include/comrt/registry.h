/// @file
/// The registry: a plain text file in the style of a .reg export, one key per
/// section, holding the registration of components. docs/registry.md gives
/// the exact format.
///
/// Location: $ZEL_REGISTRY, else $XDG_CONFIG_HOME/zel/registry.reg, else
/// ~/.config/zel/registry.reg. Keys are paths below the classes root with
/// backslashes as separators ("CLSID\{...}\InprocServer32"); key names and
/// value names are matched without regard to ASCII letter case. Each key holds
/// an optional default value and named string values (UTF-8).
///
/// Reads parse the file each time (the file is small) and take no lock: the
/// file is only ever replaced whole by a rename. UpdateRegistry reads, changes
/// and replaces the file atomically under an exclusive lock, so concurrent
/// writers, in this process or others, never lose each other's keys.
/// The functions are safe for any thread; a RegistryImage is a plain value to
/// be used by one thread at a time.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comrt/types.h"

/// The component runtime's C++ helpers.
namespace comrt {

/// Orders strings byte by byte with ASCII letters folded to lower case.
struct CaseBlindLess {
  using is_transparent = void;  ///< Lookups may use string views.
  /// Whether a orders before b.
  bool operator()(std::string_view a, std::string_view b) const;
};

/// One key of the registry: its default value and its named values.
struct RegistryKey {
  /// The key's default value, when it has one (UTF-8).
  std::optional<std::string> default_value;
  /// Named values. Names differing only in ASCII case are one value; the
  /// spelling of the first one set is kept.
  std::map<std::string, std::string, CaseBlindLess> values;

  /// Equal default values and equal named values.
  bool operator==(const RegistryKey&) const = default;
};

/// An in-memory image of the whole registry file. A key path keeps the
/// spelling it was first written with; lookups ignore ASCII case. References
/// returned by Create stay valid until the next Create or DeleteTree.
class RegistryImage {
 public:
  /// Parses the text of a registry file. Blank lines, comment lines (";"),
  /// unknown or malformed lines and the values of a section whose path is
  /// not valid are skipped; sections that name one key twice are merged.
  /// REGDB_E_READREGDB when the first line that is neither blank nor a
  /// comment is not the header (text of blank and comment lines only is an
  /// empty registry); E_OUTOFMEMORY when memory runs out. On failure *image
  /// is left as it was.
  static HRESULT Parse(std::string_view text, RegistryImage* image);
  /// The file text; Parse gives back an equal image for any values.
  std::string Serialize() const;

  /// A valid key path is not empty and has no empty component and no control
  /// character (below 0x20, or 0x7F). UpdateRegistry refuses to write an
  /// image holding any other path.
  static bool IsValidKeyPath(std::string_view path);
  /// Whether every key path of the image is valid.
  bool AllKeyPathsValid() const;

  /// The key at path (ASCII case ignored), or null when there is none.
  const RegistryKey* Find(std::string_view path) const;
  /// Creates the key and its parents when missing. Missing keys take the
  /// spelling of the nearest existing parent ("a\b\C" below "A\B" is
  /// "A\B\C").
  RegistryKey& Create(std::string_view path);
  /// Deletes the key and every key below it; returns whether any existed.
  /// An invalid path (the empty one included) deletes nothing.
  bool DeleteTree(std::string_view path);
  /// The direct subkey names of a key, in file order; "" lists the top keys.
  std::vector<std::string> SubkeyNames(std::string_view path) const;

  /// Same keys with the same spelling, in the same order, with equal values.
  bool operator==(const RegistryImage&) const = default;

 private:
  using Entry = std::pair<std::string, RegistryKey>;  // path as spelled, key

  Entry* FindEntry(std::string_view path);
  RegistryKey& FindOrAppend(std::string_view path);

  std::vector<Entry> keys_;  // file order
};

/// The path of the registry file as the environment names it; empty when
/// neither variable nor a home directory is known.
std::string RegistryFilePath();

/// Reads the registry file; an absent file is an empty registry (S_OK).
/// Otherwise the status of the failed read, or of Parse.
HRESULT ReadRegistry(RegistryImage* image);
/// Reads, changes and atomically replaces the registry file under an
/// exclusive lock on the file "<registry>.lock" beside it. Missing
/// directories are created (mode 0700), a new file gets mode 0600 and an
/// existing file keeps its permission bits. When the file cannot be read or
/// parsed, change returns a failure (or throws), the changed image holds an
/// invalid key path (E_INVALIDARG), or writing fails, the old file is left as
/// it was and that status returned. Otherwise the status change returned.
HRESULT UpdateRegistry(const std::function<HRESULT(RegistryImage&)>& change);

/// @name Convenience reads
/// The default value or a named value of a key.
/// REGDB_E_KEYMISSING when the key or the value is absent; the status of the
/// read when the file cannot be read.
///@{

/// The default value of the key at path.
HRESULT RegistryReadDefault(std::string_view path, std::string* value);
/// The value named name of the key at path.
HRESULT RegistryReadValue(std::string_view path, std::string_view name, std::string* value);
///@}

}  // namespace comrt
