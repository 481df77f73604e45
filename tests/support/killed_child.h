// Killing a process in the middle of its work, for the crash tests of the
// stores: KillAfter forks a child that calls work(0), work(1), ... until it
// is killed, lets it run for a while, kills it with SIGKILL and reaps it; the
// test then checks what the child left on disk. KillDelays draws the delays
// at random (with a fixed seed, so that a run can be repeated) from none to
// three runs of the work, so that the kills land anywhere in a run.
//
//   const auto save_time = TimeOf(4, [&](int i) { Save(i); });
//   KillDelays delays(save_time, 20240611);
//   ASSERT_TRUE(KillAfter(delays.Next(), [&](int i) { Save(i); }));
//
// The child starts with a copy of the parent's memory (the stores the test
// made), never returns into the test and ends only by the signal; it must
// not report test results. On the thread of the test only.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace zeltest {

// The mean time of one call of work, over runs calls (work(0) to
// work(runs - 1)).
template <class Work>
std::chrono::steady_clock::duration TimeOf(int runs, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) work(i);
  return (std::chrono::steady_clock::now() - start) / runs;
}

class KillDelays {
 public:
  KillDelays(std::chrono::steady_clock::duration run_time, unsigned seed)
      : random_(seed), delay_(0, 3 * run_time.count() + 1) {}

  std::chrono::steady_clock::duration Next() {
    return std::chrono::steady_clock::duration(delay_(random_));
  }

 private:
  std::mt19937 random_;
  std::uniform_int_distribution<std::chrono::steady_clock::rep> delay_;
};

// Forks a child that runs work(i) for i = 0, 1, 2, ... and kills it with
// SIGKILL after delay. Fails when the child cannot be made, killed or
// reaped, or when it ended before the kill.
template <class Work>
::testing::AssertionResult KillAfter(std::chrono::steady_clock::duration delay, Work&& work) {
  const pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  if (child == 0) {
    for (int i = 0;; ++i) work(i);
  }
  std::this_thread::sleep_for(delay);
  if (kill(child, SIGKILL) != 0) {
    return ::testing::AssertionFailure() << "kill: " << std::strerror(errno);
  }
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = waitpid(child, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != child) return ::testing::AssertionFailure() << "waitpid: " << std::strerror(errno);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    return ::testing::AssertionFailure()
           << "the child ended before the kill (status " << status << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zeltest
