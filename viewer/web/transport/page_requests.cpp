#include "viewer/web/transport/page_requests.h"

#include <boost/asio/post.hpp>
#include <variant>

#include "wire/wire.h"

namespace viewer {

namespace {
template <class... Cases>
struct Visitor : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Visitor(Cases...) -> Visitor<Cases...>;

constexpr const char* NO_SERVER = "This is a recording: there is no server to paint on or stop";

std::string spot_description(const SpotRequest& spot) {
  return "Spot at column " + std::to_string(spot.column) + ", row " + std::to_string(spot.row) + ", " +
         std::to_string(spot.temperature) + "°";
}
}  // namespace

void PageRequests::handle(std::string_view message, bool text, const std::shared_ptr<PageSession>& session) {
  const ParsedMessage parsed = parse_page_message(message, text);
  if (parsed.steers && role_ == Role::watch) {
    return session->notify(NoticeLevel::error, "This page only watches the run: it cannot steer it");
  }
  std::visit(Visitor{
                 [&](const AskFrame&) { session->want_frame(); },
                 [&](const CapFrames& cap) { session->cap_frames(cap.per_second); },
                 [&](const ChooseFrameForm& form) { session->choose_frame_form(form.encoding); },
                 [&](const PaintSpot& paint) {
                   if (context_.recording) return session->notify(NoticeLevel::error, NO_SERVER);
                   take_command(paint.command, spot_description(paint.spot), session);
                 },
                 [&](const EndRun&) {
                   if (context_.recording) return session->notify(NoticeLevel::error, NO_SERVER);
                   take_command(STOP_COMMAND, "Stop", session);
                 },
                 [&](const ChangePace& change) { change_pace(change, session); },
                 [&](const AskHistory& cell) { send_history(cell, session); },
                 [&](const BadMessage& bad) { session->notify(NoticeLevel::error, bad.why); },
             },
             parsed.request);
}

void PageRequests::change_pace(const ChangePace& change, const std::shared_ptr<PageSession>& session) {
  if (change.action == ChangePace::Action::seek && !context_.recording) {
    return session->notify(NoticeLevel::error, "The run is live: it cannot be moved in time");
  }
  boost::asio::post(context_.reading, [&pacer = context_.frame_pacer, recording = context_.recording, change,
                                       weak = std::weak_ptr<PageSession>(session)] {
    switch (change.action) {
      case ChangePace::Action::run: return pacer.run();
      case ChangePace::Action::pause: return pacer.pause();
      case ChangePace::Action::step:
        if (pacer.step()) return;
        if (const auto self = weak.lock()) {
          self->notify(NoticeLevel::info, "Frame " + std::to_string(recording->frames()) +
                                              " is the recording's last: there is no frame to step to");
        }
        return;
      case ChangePace::Action::set_speed: return pacer.set_speed(change.per_second);
      case ChangePace::Action::seek:
        if (pacer.seek(change.position)) return;
        if (const auto self = weak.lock()) {
          self->notify(NoticeLevel::error, "The recording has no frame " + std::to_string(change.position) +
                                               ": it has " + std::to_string(recording->frames()));
        }
        return;
    }
  });
}

// Read on the recording's own thread; the answer goes to the page that asked, if it is still
// there. What a page may have asked and not yet been given is bounded (history_asks.h).
void PageRequests::send_history(const AskHistory& cell, const std::shared_ptr<PageSession>& session) {
  if (!context_.recording) {
    return session->notify(NoticeLevel::error, "The run is live: a probe's history is the frames this page has shown");
  }
  boost::asio::post(context_.reading, [recording = context_.recording, cell,
                                       weak = std::weak_ptr<PageSession>(session)] {
    const std::size_t index = static_cast<std::size_t>(cell.row) * GRID_SIZE + static_cast<std::size_t>(cell.column);
    recording->read_history(index, weak,
                            [weak, cell](const std::string& error, const std::vector<std::uint8_t>& values) {
                              const auto self = weak.lock();
                              if (!self) return;
                              if (!error.empty()) return self->notify(NoticeLevel::error, error);
                              self->tell(history_message(cell.column, cell.row, values));
                            });
  });
}

// The command pacer holds the session weakly: a page that closes meanwhile is not kept. Both
// answers are told from the reading thread, "queued" first.
void PageRequests::take_command(std::string command, std::string what, const std::shared_ptr<PageSession>& session) {
  boost::asio::post(context_.reading, [&pacer = context_.command_pacer, command = std::move(command),
                                       what = std::move(what), weak = std::weak_ptr<PageSession>(session)] {
    auto done = [weak, about = what + " ", shown = command](const boost::system::error_code& error) {
      const auto self = weak.lock();
      if (!self) return;
      if (!error) return self->notify(NoticeLevel::info, about + "sent (" + shown + ")");
      self->notify(NoticeLevel::error, about + "not sent: " + CommandPacer::explain(error));
    };
    const CommandPacer::Submitted result = pacer.submit(command, std::move(done));
    const auto self = weak.lock();
    if (!self) return;
    if (result == CommandPacer::Submitted::queued) {
      self->notify(NoticeLevel::info, what + " queued (" + command + ")");
    } else {
      self->notify(NoticeLevel::error, what + " not sent: " + CommandPacer::explain(result));
    }
  });
}

}  // namespace viewer
