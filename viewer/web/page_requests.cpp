/*
 * Acts on one message from a page: it is parsed, checked against the page's role, and then
 * dispatched on the kind of request found. Frame wishes change the session at once, steering goes
 * on with the message as received, and history is read on another executor. Answers that come
 * later reach the session through a weak pointer, so waiting for one does not keep a closed
 * session alive.
 */
#include "viewer/web/page_requests.h"

#include <boost/asio/post.hpp>
#include <variant>

#include "viewer/web/websocket_session.h"
#include "wire/wire.h"

namespace viewer {

namespace {
// Joins the lambdas into one overloaded callable. A request type without a case then fails to
// compile in std::visit.
template <class... Cases>
struct Visitor : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Visitor(Cases...) -> Visitor<Cases...>;

// What the steering of the run answers goes to the page that asked, if it is still there.
SteeringAnswer answer_to(const std::shared_ptr<WebsocketSession>& session) {
  return [weak = std::weak_ptr<WebsocketSession>(session)](std::string message) {
    if (const auto self = weak.lock()) self->tell(std::move(message));
  };
}
}  // namespace

void PageRequests::handle(std::string_view message, bool text, const std::shared_ptr<WebsocketSession>& session) {
  const ParsedMessage parsed = parse_page_message(message, text);
  // Must come before the dispatch. Binary and unknown messages are marked as steering too, so a
  // watching page gets this notice for them and not the parser's reason.
  if (parsed.steers && role_ == Role::watch) {
    return session->notify(NoticeLevel::error, "This page only watches the run: it cannot steer it");
  }
  std::visit(Visitor{
                 [&](const AskFrame&) { session->want_frame(); },
                 [&](const CapFrames& cap) { session->cap_frames(cap.per_second); },
                 [&](const ChooseFrameForm& form) { session->choose_frame_form(form.encoding); },
                 [&](const PaintSpot&) { context_.steering.steer(parsed.request, message, answer_to(session)); },
                 [&](const EndRun&) { context_.steering.steer(parsed.request, message, answer_to(session)); },
                 [&](const ChangePace&) { context_.steering.steer(parsed.request, message, answer_to(session)); },
                 [&](const AskHistory& cell) { send_history(cell, session); },
                 [&](const BadMessage& bad) { session->notify(NoticeLevel::error, bad.why); },
             },
             parsed.request);
}

// Read on the recording's own thread; the answer goes to the page that asked, if it is still
// there. What a page may have asked and not yet been given is bounded (history_asks.h).
void PageRequests::send_history(const AskHistory& cell, const std::shared_ptr<WebsocketSession>& session) {
  if (!context_.recording) {
    return session->notify(NoticeLevel::error, "The run is live: a probe's history is the frames this page has shown");
  }
  // The lambda runs after this function has returned, so it copies what it needs and uses neither
  // `this` nor the reference parameters.
  boost::asio::post(context_.reading, [recording = context_.recording, cell,
                                       weak = std::weak_ptr<WebsocketSession>(session)] {
    // Cells are numbered row by row: row 2, column 5 is 2 * GRID_SIZE + 5. The parser has already
    // held both to 0 up to GRID_SIZE - 1.
    const std::size_t index = static_cast<std::size_t>(cell.row) * GRID_SIZE + static_cast<std::size_t>(cell.column);
    recording->read_history(index, weak,
                            [weak, cell](const std::string& error, const std::vector<std::uint8_t>& values) {
                              // Locked afresh here, because the session may have closed while the
                              // history was being read.
                              const auto self = weak.lock();
                              if (!self) return;
                              if (!error.empty()) return self->notify(NoticeLevel::error, error);
                              self->tell(history_message(cell.column, cell.row, values));
                            });
  });
}

}  // namespace viewer
