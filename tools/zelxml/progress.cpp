/*
 * Redraws one line in place on standard error and remembers whether a bar is showing, so that
 * clearing erases only what was drawn.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace zelxml_tool {
namespace {

constexpr size_t kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::string label, size_t min_total)
    : label_(std::move(label)), min_total_(min_total), terminal_(isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

void ProgressBar::Update(size_t done, size_t total) {
  if (!terminal_ || total < min_total_ || total == 0) return;
  // Rounds down: 7 of 20 gives 7 * 30 / 20 = 10 marks and 20 dots. done must not exceed total, or
  // the subtraction below would wrap around.
  const size_t filled = done * kBarWidth / total;
  std::string bar(filled, '#');
  bar.append(kBarWidth - filled, '.');
  std::fprintf(stderr, "\r%s [%s] %zu/%zu", label_.c_str(), bar.c_str(), done, total);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace zelxml_tool
