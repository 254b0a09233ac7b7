#include "dataset/DSpacingGroups.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The reflections not yet taken, in order of d: a doubly linked list over
// the sorted positions, so that a taken reflection is never looked at again.
class SortedRemaining {
public:
  explicit SortedRemaining(const std::vector<double>& spacings) : order_(spacings.size()) {
    std::iota(order_.begin(), order_.end(), size_t{0});
    std::stable_sort(order_.begin(), order_.end(),
                     [&spacings](size_t a, size_t b) { return spacings[a] < spacings[b]; });
    const size_t n = order_.size();
    rank_.resize(n);
    previous_.resize(n);
    next_.resize(n);
    for (size_t p = 0; p < n; ++p) {
      rank_[order_[p]] = p;
      previous_[p] = p == 0 ? kNone : p - 1;
      next_[p] = p + 1 == n ? kNone : p + 1;
    }
  }

  size_t RankOf(size_t item) const { return rank_[item]; }
  size_t ItemAt(size_t rank) const { return order_[rank]; }
  size_t Previous(size_t rank) const { return previous_[rank]; }
  size_t Next(size_t rank) const { return next_[rank]; }

  // Unlinks a position; its own links stay valid for a walk that passes it.
  void Remove(size_t rank) {
    if (previous_[rank] != kNone) next_[previous_[rank]] = next_[rank];
    if (next_[rank] != kNone) previous_[next_[rank]] = previous_[rank];
  }

private:
  std::vector<size_t> order_;
  std::vector<size_t> rank_;
  std::vector<size_t> previous_;
  std::vector<size_t> next_;
};

// Takes out every remaining reflection within deltaD of the seed, walking
// away from it in one direction while the difference stays below deltaD.
template <class Step>
void TakeNeighbours(SortedRemaining& remaining, const std::vector<double>& spacings, size_t seedRank, double deltaD,
                    Step step, std::vector<size_t>& members, std::vector<char>& taken) {
  const double seedD = spacings[remaining.ItemAt(seedRank)];
  for (size_t p = step(seedRank); p != kNone; p = step(p)) {
    const size_t item = remaining.ItemAt(p);
    const double difference = spacings[item] - seedD;
    if (!(difference < deltaD && -difference < deltaD)) break;
    members.push_back(item);
    taken[item] = 1;
    remaining.Remove(p);
  }
}

}  // namespace

DSpacingGrouping GroupByDSpacing(const std::vector<double>& spacings, double deltaD) {
  DSpacingGrouping result;
  const size_t n = spacings.size();
  if (!(deltaD > 0.0)) {
    result.isolated.resize(n);
    std::iota(result.isolated.begin(), result.isolated.end(), size_t{0});
    return result;
  }
  SortedRemaining remaining(spacings);
  std::vector<char> taken(n, 0);
  std::vector<size_t> members;
  for (size_t seed = 0; seed < n; ++seed) {
    if (taken[seed]) continue;
    taken[seed] = 1;
    const size_t rank = remaining.RankOf(seed);
    members.clear();
    // Every reflection still remaining lies after the seed in the list: the
    // earlier ones were seeds or members already.
    TakeNeighbours(
        remaining, spacings, rank, deltaD, [&](size_t p) { return remaining.Next(p); }, members, taken);
    TakeNeighbours(
        remaining, spacings, rank, deltaD, [&](size_t p) { return remaining.Previous(p); }, members, taken);
    remaining.Remove(rank);
    if (members.empty()) {
      result.isolated.push_back(seed);
      continue;
    }
    std::sort(members.begin(), members.end());
    std::vector<size_t> group;
    group.reserve(members.size() + 1);
    group.push_back(seed);
    group.insert(group.end(), members.begin(), members.end());
    result.groups.push_back(std::move(group));
  }
  return result;
}
