// Running one call with the permissions of an ordinary user, for the tests
// of files and directories that their mode bits close: root passes those
// checks, and CI runs the tests as root.
//
//   const HRESULT hr = zeltest::AsUnprivileged([&] { return Save(...); });
//
// Called by an ordinary user, AsUnprivileged calls call right here. Called
// by root, it forks a child that gives up root for the user and group
// nobody (65534) and makes the call there; the child sends the status back
// through a pipe and ends without unwinding, so the test's objects are only
// ever released by the parent. What the call changes in memory stays in the
// child: use it for the one call whose file access is refused. The paths
// the call reaches must be searchable by others (a TempDir is mode 0700:
// chmod it). On the thread of the test only.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "comrt/types.h"

namespace zeltest {

// The status the child reports when it could not give up root.
inline constexpr HRESULT kCannotDropRoot = static_cast<HRESULT>(0x8000FFFEu);

template <class Call>
HRESULT AsUnprivileged(Call&& call) {
  if (geteuid() != 0) return call();
  int ends[2];
  if (pipe(ends) != 0) return kCannotDropRoot;
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return kCannotDropRoot;
  }
  if (child == 0) {
    close(ends[0]);
    constexpr uid_t kNobody = 65534;
    HRESULT hr = kCannotDropRoot;
    if (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
        setresuid(kNobody, kNobody, kNobody) == 0) {
      hr = call();
    }
    const ssize_t written = write(ends[1], &hr, sizeof hr);
    _exit(written == sizeof hr ? 0 : 1);
  }
  close(ends[1]);
  HRESULT hr = kCannotDropRoot;
  ssize_t n = 0;
  do {
    n = read(ends[0], &hr, sizeof hr);
  } while (n < 0 && errno == EINTR);
  close(ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return n == sizeof hr ? hr : kCannotDropRoot;
}

}  // namespace zeltest
