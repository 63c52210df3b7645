/*
 * Keeps two views of the same asks: waiting_ leads from a cell to those waiting for it, by_asker_
 * from a page to its cells, and both must change together. order_ adds the reading order; its
 * stale entries stay in place and are recognised by their turn number. The caller gets a cell from
 * next(), reads it, then collects the answers to call with take(); until then next() keeps giving
 * that cell while a page waits for it.
 */
#include "viewer/files/history_asks.h"

#include <algorithm>

#include "wire/wire.h"

namespace viewer {

namespace {
// Compares owners, not pointers, so a page that has gone still matches its own entries.
bool same(const HistoryAsks::Asker& one, const HistoryAsks::Asker& other) {
  return !one.owner_before(other) && !other.owner_before(one);
}
}  // namespace

std::optional<HistoryAsks::Dropped> HistoryAsks::add(std::size_t cell, const Asker& asker, Answer answer) {
  std::deque<std::size_t>& mine = by_asker_[asker];
  std::optional<Dropped> dropped;
  // A repeated ask moves to the newest end of the page's list and swaps its answer, but the cell
  // keeps its place in order_.
  if (const auto there = std::find(mine.begin(), mine.end(), cell); there != mine.end()) {
    mine.erase(there);
    std::vector<Waiter>& waiters = waiting_.at(cell).waiters;
    std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& waiter) {
      return same(waiter.asker, asker);
    })->answer = std::move(answer);
  } else {
    if (mine.size() >= ASKS_PER_PAGE) {
      const std::size_t oldest = mine.front();
      mine.pop_front();
      std::vector<Waiter>& waiters = waiting_.at(oldest).waiters;
      const auto waiter =
          std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& each) { return same(each.asker, asker); });
      dropped = Dropped{oldest, std::move(waiter->answer)};
      waiters.erase(waiter);
      if (waiters.empty()) waiting_.erase(oldest);
    }
    auto [asked, first] = waiting_.try_emplace(cell, Asked{turns_, {}});
    if (first) {
      // A page that drops asks as fast as it makes them leaves turns behind that are not
      // live: cleared once they are half of all, so that they too stay bounded.
      if (order_.size() >= 2 * waiting_.size() + ASKS_PER_PAGE) {
        // The new cell is already counted in waiting_: with 8 cells waiting this runs at 24 turns,
        // of which at most 7 are live.
        std::erase_if(order_, [&](const Turn& turn) { return !live(turn); });
      }
      order_.push_back({cell, turns_++});
    }
    asked->second.waiters.push_back({asker, std::move(answer)});
  }
  mine.push_back(cell);
  return dropped;
}

std::optional<std::size_t> HistoryAsks::next() {
  while (!order_.empty()) {
    const Turn turn = order_.front();
    if (!live(turn)) {
      order_.pop_front();
      continue;
    }
    // The turn stays at the front while its cell is read; take() makes it stale, and a later call
    // removes it.
    if (wanted(turn.cell)) return turn.cell;
    order_.pop_front();
    forget(turn.cell);  // only pages that have gone asked for it
  }
  return std::nullopt;
}

bool HistoryAsks::wanted(std::size_t cell) const {
  const auto asked = waiting_.find(cell);
  return asked != waiting_.end() && std::any_of(asked->second.waiters.begin(), asked->second.waiters.end(),
                                                [](const Waiter& waiter) { return !waiter.asker.expired(); });
}

std::vector<HistoryAsks::Answer> HistoryAsks::take(std::size_t cell) {
  std::vector<Answer> answers;
  const auto asked = waiting_.find(cell);
  if (asked == waiting_.end()) return answers;
  for (Waiter& waiter : asked->second.waiters) {
    if (!waiter.asker.expired()) answers.push_back(std::move(waiter.answer));
  }
  // Comes after the answers are moved out, since it destroys the waiters.
  forget(cell);
  return answers;
}

std::string HistoryAsks::why_dropped(std::size_t cell) {
  return "The history of column " + std::to_string(cell % GRID_SIZE) + ", row " + std::to_string(cell / GRID_SIZE) +
         " was not read: a page may wait for " + std::to_string(ASKS_PER_PAGE) +
         " probes' histories at a time, and this one asked for more since";
}

bool HistoryAsks::live(const Turn& turn) const {
  const auto asked = waiting_.find(turn.cell);
  // A cell first asked for at turn 0, dropped and asked for anew at turn 5 leaves {cell, 0}
  // behind, which no longer matches.
  return asked != waiting_.end() && asked->second.turn == turn.turn;
}

void HistoryAsks::forget(std::size_t cell) {
  const auto asked = waiting_.find(cell);
  if (asked == waiting_.end()) return;
  for (const Waiter& waiter : asked->second.waiters) remove_from_asker(waiter.asker, cell);
  waiting_.erase(asked);
}

void HistoryAsks::remove_from_asker(const Asker& asker, std::size_t cell) {
  const auto mine = by_asker_.find(asker);
  if (mine == by_asker_.end()) return;
  std::erase(mine->second, cell);
  if (mine->second.empty()) by_asker_.erase(mine);
}

}  // namespace viewer
