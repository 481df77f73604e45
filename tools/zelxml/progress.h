// A one-line progress bar on standard error, drawn only when standard error
// is a terminal and the job is long enough to be worth one. The commands
// that write a store to standard output draw it only when that output goes
// elsewhere than the terminal.
#pragma once

#include <cstddef>
#include <string>

namespace zelxml_tool {

class ProgressBar {
 public:
  // label: what is counted ("reading classes"); shown for at least
  // min_total items.
  ProgressBar(std::string label, size_t min_total);
  ~ProgressBar();  // Clear()
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(size_t done, size_t total);
  // Update for a count that grows one by one: draws every 1024th item and
  // the last, so that drawing costs nothing next to the job.
  void Step(size_t done, size_t total) {
    if (done % 1024 == 0 || done == total) Update(done, total);
  }
  // Erases the bar, before the job's own output follows.
  void Clear();

 private:
  std::string label_;
  size_t min_total_;
  bool terminal_;
  bool drawn_ = false;
};

}  // namespace zelxml_tool
