#include "read_ahead.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace zelxml_tool {
namespace {

struct EndOfClass {};
// What read returned, or the exception it threw.
struct Outcome {
  bool read = false;
  std::exception_ptr exception;
};
using Piece = std::variant<StoreModel, ClassModel, ObjectModel, EndOfClass, Outcome>;

// Pieces go in batches, so that the two threads meet once per batch rather
// than once per object.
constexpr size_t kBatchPieces = 64;
// Up to 1,024 objects (a few MB) wait: on a busy machine the reading
// thread may wait a while for a processor, and the building thread should
// not run dry meanwhile.
constexpr size_t kMaxBatches = 16;

// The batches taken go back to the reading thread, which empties them: what
// the pieces still hold (an object's values, once the builder has used
// them) is then freed on the thread that made it.
class PieceQueue {
 public:
  // Hands *batch on and gives back an emptied one to fill; false once the
  // taker has stopped.
  bool Put(std::vector<Piece>* batch) {
    std::vector<Piece> spent;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopped_ || batches_.size() < kMaxBatches; });
      if (stopped_) return false;
      batches_.push_back(std::move(*batch));
      if (!spent_.empty()) {
        spent = std::move(spent_.back());
        spent_.pop_back();
      }
      changed_.notify_all();
    }
    spent.clear();
    *batch = std::move(spent);
    return true;
  }
  // The next batch, after handing back the one taken before.
  std::vector<Piece> Take(std::vector<Piece>&& spent) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stopped_ && spent.capacity() > 0) spent_.push_back(std::move(spent));
    changed_.wait(lock, [this] { return !batches_.empty(); });
    std::vector<Piece> batch = std::move(batches_.front());
    batches_.pop_front();
    changed_.notify_all();
    return batch;
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    batches_.clear();
    spent_.clear();
    changed_.notify_all();
  }
  bool stopped() const { return stopped_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<Piece>> batches_;
  std::vector<std::vector<Piece>> spent_;
  std::atomic<bool> stopped_ = false;  // set under mutex_; read without it between batches
};

// The parts that read hands its pieces to, on the helper thread.
class Forwarder : public StoreParts {
 public:
  explicit Forwarder(PieceQueue* queue) : queue_(queue) {}

  bool Header(const StoreModel& header) override { return Add(header, true); }
  bool BeginClass(const ClassModel& clazz) override { return Add(clazz, true); }
  bool Object(ObjectModel&& object) override { return Add(std::move(object), false); }
  bool EndClass() override { return Add(EndOfClass(), true); }
  void Finish(Outcome outcome) { Add(std::move(outcome), true); }

 private:
  // flush: hand the batch on now (the pieces other than objects are few).
  bool Add(Piece piece, bool flush) {
    batch_.push_back(std::move(piece));
    if (!flush && batch_.size() < kBatchPieces) return !queue_->stopped();
    const bool put = queue_->Put(&batch_);
    batch_.reserve(kBatchPieces);
    return put;
  }

  PieceQueue* queue_;
  std::vector<Piece> batch_;
};

// Hands one piece to parts; false when parts stops.
bool Deliver(Piece& piece, StoreParts* parts) {
  struct Visitor {
    StoreParts* parts;
    bool operator()(StoreModel& header) const { return parts->Header(header); }
    bool operator()(ClassModel& clazz) const { return parts->BeginClass(clazz); }
    bool operator()(ObjectModel& object) const { return parts->Object(std::move(object)); }
    bool operator()(EndOfClass&) const { return parts->EndClass(); }
    bool operator()(Outcome&) const { return true; }
  };
  return std::visit(Visitor{parts}, piece);
}

}  // namespace

ReadAheadResult ReadAhead(const std::function<bool(StoreParts* parts)>& read, StoreParts* parts) {
  PieceQueue queue;
  std::thread reader([&read, &queue] {
    Forwarder forwarder(&queue);
    Outcome outcome;
    try {
      outcome.read = read(&forwarder);
    } catch (...) {
      outcome.exception = std::current_exception();
    }
    forwarder.Finish(std::move(outcome));
  });
  // Joins the helper thread on every way out, an exception from parts too.
  struct Joiner {
    PieceQueue& queue;
    std::thread& reader;
    ~Joiner() {
      queue.Stop();
      reader.join();
    }
  } joiner{queue, reader};
  std::vector<Piece> batch;
  for (;;) {
    batch = queue.Take(std::move(batch));
    for (Piece& piece : batch) {
      if (auto* outcome = std::get_if<Outcome>(&piece)) {
        if (outcome->exception) std::rethrow_exception(outcome->exception);
        return outcome->read ? ReadAheadResult::kRead : ReadAheadResult::kFailed;
      }
      if (!Deliver(piece, parts)) return ReadAheadResult::kStopped;
    }
  }
}

}  // namespace zelxml_tool
