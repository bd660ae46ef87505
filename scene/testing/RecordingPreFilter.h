#pragma once
// A match pre-filter for tests that records every pair it is asked about
// (its clones share one record) and refuses the pairs it is told to.
//
//   RecordingPreFilter filter;
//   matcher.addPreFilter(filter);
//   scene.recalcAllTiePoints(features, matcher);
//   EXPECT_EQ(filter.askedPairs(), expected);

#include "core/MatchPreFilter.h"

#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class RecordingPreFilter : public MatchPreFilter {
 public:
  using Pair = std::pair<size_t, size_t>;

  RecordingPreFilter() : record_(std::make_shared<Record>()) {}

  MatchPreFilter* clone() const override { return new RecordingPreFilter(*this); }
  bool accept(size_t a, size_t b) const override {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->asked.emplace_back(a, b);
    return record_->refused.count(Pair(a, b)) == 0;
  }

  // Refuses (a, b) from now on (as asked, in this order).
  void refuse(size_t a, size_t b) {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->refused.emplace(a, b);
  }
  // Every pair asked so far, in order, by this filter and its clones.
  std::vector<Pair> askedPairs() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->asked;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->asked.clear();
  }

 private:
  struct Record {
    std::mutex mutex;
    std::vector<Pair> asked;
    std::set<Pair> refused;
  };
  std::shared_ptr<Record> record_;
};
