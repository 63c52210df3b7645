#include "viewer/web/transport/local_steering.h"

#include <boost/asio/post.hpp>
#include <variant>

#include "wire/wire.h"

namespace viewer {

namespace {
constexpr const char* NO_SERVER = "This is a recording: there is no server to paint on or stop";

std::string spot_description(const SpotRequest& spot) {
  return "Spot at column " + std::to_string(spot.column) + ", row " + std::to_string(spot.row) + ", " +
         std::to_string(spot.temperature) + "°";
}

void answer_notice(const SteeringAnswer& answer, NoticeLevel level, std::string_view text) {
  answer(notice_message(level, text));
}
}  // namespace

void LocalSteering::steer(const PageRequest& request, std::string_view, SteeringAnswer answer) {
  if (const auto* paint = std::get_if<PaintSpot>(&request)) {
    if (recording_) return answer_notice(answer, NoticeLevel::error, NO_SERVER);
    return take_command(paint->command, spot_description(paint->spot), std::move(answer));
  }
  if (std::holds_alternative<EndRun>(request)) {
    if (recording_) return answer_notice(answer, NoticeLevel::error, NO_SERVER);
    return take_command(STOP_COMMAND, "Stop", std::move(answer));
  }
  if (const auto* change = std::get_if<ChangePace>(&request)) return change_pace(*change, std::move(answer));
  if (const auto* bad = std::get_if<BadMessage>(&request)) return answer_notice(answer, NoticeLevel::error, bad->why);
  answer_notice(answer, NoticeLevel::error, "That message does not steer the run");
}

// Read on the recording's own thread; the answer goes to the asker, if it is still there.
void LocalSteering::ask_history(const AskHistory& cell, const std::weak_ptr<const void>& asker, SteeringAnswer answer) {
  if (!recording_) {
    return answer_notice(answer, NoticeLevel::error,
                         "The run is live: a probe's history is the frames this page has shown");
  }
  boost::asio::post(reading_, [recording = recording_, cell, asker, answer = std::move(answer)] {
    const std::size_t index = static_cast<std::size_t>(cell.row) * GRID_SIZE + static_cast<std::size_t>(cell.column);
    recording->read_history(index, asker,
                            [answer, cell](const std::string& error, const std::vector<std::uint8_t>& values) {
                              if (!error.empty()) return answer_notice(answer, NoticeLevel::error, error);
                              answer(history_message(cell.column, cell.row, values));
                            });
  });
}

void LocalSteering::change_pace(const ChangePace& change, SteeringAnswer answer) {
  if (change.action == ChangePace::Action::seek && !recording_) {
    return answer_notice(answer, NoticeLevel::error, "The run is live: it cannot be moved in time");
  }
  boost::asio::post(reading_, [&pacer = frame_pacer_, recording = recording_, change, answer = std::move(answer)] {
    switch (change.action) {
      case ChangePace::Action::run: return pacer.run();
      case ChangePace::Action::pause: return pacer.pause();
      case ChangePace::Action::step:
        if (pacer.step()) return;
        return answer_notice(
            answer, NoticeLevel::info,
            "Frame " + std::to_string(recording->frames()) + " is the recording's last: there is no frame to step to");
      case ChangePace::Action::set_speed: return pacer.set_speed(change.per_second);
      case ChangePace::Action::seek:
        if (pacer.seek(change.position)) return;
        return answer_notice(answer, NoticeLevel::error,
                             "The recording has no frame " + std::to_string(change.position) + ": it has " +
                                 std::to_string(recording->frames()));
    }
  });
}

// The command pacer holds the answer, which holds its page weakly: a page that closes meanwhile
// is not kept. Both answers are told from the reading thread, "queued" first.
void LocalSteering::take_command(std::string command, std::string what, SteeringAnswer answer) {
  boost::asio::post(reading_, [&pacer = command_pacer_, command = std::move(command), what = std::move(what),
                               answer = std::move(answer)] {
    auto done = [answer, about = what + " ", shown = command](const boost::system::error_code& error) {
      if (!error) return answer_notice(answer, NoticeLevel::info, about + "sent (" + shown + ")");
      answer_notice(answer, NoticeLevel::error, about + "not sent: " + CommandPacer::explain(error));
    };
    const CommandPacer::Submitted result = pacer.submit(command, std::move(done));
    if (result == CommandPacer::Submitted::queued) {
      answer_notice(answer, NoticeLevel::info, what + " queued (" + command + ")");
    } else {
      answer_notice(answer, NoticeLevel::error, what + " not sent: " + CommandPacer::explain(result));
    }
  });
}

}  // namespace viewer
