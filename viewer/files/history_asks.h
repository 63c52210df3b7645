#pragma once
// The probes' histories that pages have asked of a recording and not yet been given, kept on
// the reading thread. Whatever a page sends, what it can make the viewer hold or read is bounded:
// a cell is read once for every page waiting for it, and a page has at most ASKS_PER_PAGE cells
// waiting. A page that asks for one more drops its oldest ask (the newest wins: a page's probes
// are its latest asks, and it has fewer than that many), and that ask's answer is told why. A
// page is held weakly: one that has gone waits for nothing, and a cell that nobody waits for any
// more is not read on. The cells are read one at a time, in the order they were first asked
// for, so that a history holds one cell's values at a time, not one for every ask.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

class HistoryAsks {
 public:
  // More than the page's four probes, so that a probe removed and another added while the
  // first one's history is read drops nothing the page shows.
  static constexpr std::size_t ASKS_PER_PAGE = 8;

  // Who asked: the page's session.
  using Asker = std::weak_ptr<const void>;
  // A cell's value in every frame, the first frame first; or why it is not given (values empty).
  using Answer = std::function<void(const std::string& error, const std::vector<std::uint8_t>& values)>;
  struct Dropped {
    std::size_t cell;
    Answer answer;
  };

  // `asker` waits for `cell`'s history, told by `answer`; an ask of a cell it already waits for
  // takes the place of the first, as its newest. The ask it dropped to make room, if any.
  std::optional<Dropped> add(std::size_t cell, const Asker& asker, Answer answer);
  // The cell to read next: the first asked for of those somebody still waits for. It stays
  // asked for (later asks of it wait for the same read) until take().
  std::optional<std::size_t> next();
  // Whether a page still waits for `cell`.
  bool wanted(std::size_t cell) const;
  // The answers waiting for `cell`, which is no longer asked for.
  std::vector<Answer> take(std::size_t cell);
  // Why a dropped ask is not answered, for the page that made it.
  static std::string why_dropped(std::size_t cell);

 private:
  struct Waiter {
    Asker asker;
    Answer answer;
  };
  struct Asked {
    std::uint64_t turn;  // when it was first asked for: its place in order_
    std::vector<Waiter> waiters;
  };
  struct Turn {
    std::size_t cell;
    std::uint64_t turn;
  };
  bool live(const Turn& turn) const;
  void forget(std::size_t cell);
  void remove_from_asker(const Asker& asker, std::size_t cell);

  std::map<std::size_t, Asked> waiting_;  // by cell
  // The cells in the order first asked for. A turn whose cell has since been read, or dropped
  // and asked for anew, is no longer live; those are cleared away as they are met.
  std::deque<Turn> order_;
  std::uint64_t turns_ = 0;
  std::map<Asker, std::deque<std::size_t>, std::owner_less<Asker>> by_asker_;  // each page's cells, oldest first
};

}  // namespace viewer
