#include "viewer/web/bus/bus_relay.h"

#include <boost/asio/post.hpp>
#include <charconv>

#include "viewer/console/program_output.h"

namespace viewer {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {
// Frames waiting for the reading thread: a few display intervals' worth; past them NATS drops
// the oldest, and the tabs, which take the newest, skip them.
constexpr int FRAMES_WAITING = 8;
constexpr int TEXTS_WAITING = 256;
// How long the answers to a steering message are still taken after its first.
constexpr std::chrono::seconds ANSWERS_KEPT{60};
constexpr std::chrono::seconds ASK_CHECK{1};
}  // namespace

BusRelay::BusRelay(asio::io_context& io, FrameHub& hub, NatsSettings settings, const std::string& run)
    : io_(io),
      hub_(hub),
      settings_(std::move(settings)),
      subjects_(run),
      where_("the run \"" + run + "\" on " + servers_text(settings_.address)),
      reply_inbox_(NatsLink::new_inbox()),
      pool_(FramePool::create(io)),
      ask_clock_(io) {}

std::string BusRelay::start() {
  hub_.set_state(ServerState::connecting, "waiting for " + where_);
  link_ = std::make_unique<NatsLink>(static_cast<NatsLink::Events&>(*this));
  // Each message's handling goes to the reading thread, held there until it is done with.
  auto on_reading = [this](void (BusRelay::*handle)(const NatsMessage&)) {
    return [this, handle](std::unique_ptr<NatsMessage> message) {
      asio::post(io_, [this, handle, message = std::shared_ptr<NatsMessage>(std::move(message))] {
        (this->*handle)(*message);
      });
    };
  };
  // No more frames wait for the reading thread than NATS holds for it: past them, while it is
  // slower than the frames come, the newest are left out, as a tab that cannot keep up skips them.
  link_->subscribe(
      subjects_.frames,
      [this, take = on_reading(&BusRelay::take_frame)](std::unique_ptr<NatsMessage> message) {
        if (frames_waiting_.fetch_add(1) >= FRAMES_WAITING) {
          --frames_waiting_;
          return;
        }
        take(std::move(message));
      },
      FRAMES_WAITING);
  link_->subscribe(subjects_.standing_all, on_reading(&BusRelay::take_standing), TEXTS_WAITING);
  link_->subscribe(reply_inbox_ + ".*", on_reading(&BusRelay::take_answer), TEXTS_WAITING);
  return link_->start(settings_);
}

void BusRelay::stop() {
  ask_clock_.cancel();
  link_.reset();
}

void BusRelay::take_frame(const NatsMessage& message) {
  --frames_waiting_;
  const std::optional<BusFrame> frame = read_bus_frame(message.bytes());
  std::unique_ptr<FrameBlock> block = pool_->take();
  if (!frame || !frame_bytes_of(*frame, block->bytes)) {
    complain("a message on " + subjects_.frames + " is not a frame of the run; it is left out");
    return;
  }
  const bool deflated = frame->header.encoding == static_cast<double>(FrameEncoding::deflated);
  block->deflated =
      deflated ? std::make_shared<const std::vector<std::uint8_t>>(frame->payload.begin(), frame->payload.end())
               : nullptr;
  block->number = ++frames_relayed_;
  block->iteration = static_cast<std::uint64_t>(frame->header.frame_number);
  hub_.set_frames_read(static_cast<std::uint64_t>(frame->header.frames_read));
  hub_.publish_relayed(pool_->share(std::move(block)), frame->header.server_rate);
}

void BusRelay::take_standing(const NatsMessage& message) {
  std::string text(message.text());
  if (!run_heard_) {
    run_heard_ = true;
    say("Heard from " + where_ + ": relaying it.");
  }
  // The pace says which frames the tabs are given (every one in order, or the newest), as the
  // publisher's frame pacer says it to its own hub.
  if (const std::optional<Pace> pace = read_pace_message(text))
    hub_.set_in_order(shown_in_order(*pace), shown_paced(*pace));
  hub_.set_standing(std::move(text));
}

void BusRelay::steer(const PageRequest&, std::string_view text, SteeringAnswer answer) {
  ask_publisher(subjects_.steer, std::string(text), std::move(answer));
}

// The publisher bounds what this relay may have asked at once, for all its pages together.
void BusRelay::ask_history(const AskHistory& cell, const std::weak_ptr<const void>&, SteeringAnswer answer) {
  ask_publisher(
      subjects_.history,
      std::string(page_says::ASK_HISTORY.text) + " " + std::to_string(cell.column) + " " + std::to_string(cell.row),
      std::move(answer));
}

// From the page's sessions: `text` as a request on `subject`, its answers handed to `answer`.
void BusRelay::ask_publisher(const std::string& subject, std::string text, SteeringAnswer answer) {
  asio::post(io_, [this, subject, text = std::move(text), answer = std::move(answer)]() mutable {
    const std::uint64_t number = ++next_ask_;
    if (!link_ || !link_->publish(subject, text, reply_inbox_ + "." + std::to_string(number))) {
      return answer(notice_message(NoticeLevel::error, "Not sent: the relay has lost NATS, and the run with it"));
    }
    asked_.emplace(number, Asked{subject, std::move(answer), std::chrono::steady_clock::now()});
    check_asks();
  });
}

void BusRelay::take_answer(const NatsMessage& message) {
  const std::string_view subject = message.subject();
  std::uint64_t number = 0;
  const std::string_view digits = subject.substr(subject.rfind('.') + 1);
  std::from_chars(digits.data(), digits.data() + digits.size(), number);
  const auto asked = asked_.find(number);
  if (asked == asked_.end()) return;  // its page was told none came, long ago
  asked->second.answered = true;
  asked->second.since = std::chrono::steady_clock::now();
  // The empty one says only that the publisher took it.
  if (!message.text().empty()) asked->second.answer(std::string(message.text()));
}

// Every ask on `subject` that waits for its first answer is told why none will come.
void BusRelay::refuse_asks(const std::string& subject, const std::string& why) {
  for (auto asked = asked_.begin(); asked != asked_.end();) {
    if (asked->second.answered || asked->second.subject != subject) {
      ++asked;
      continue;
    }
    asked->second.answer(notice_message(NoticeLevel::error, why));
    asked = asked_.erase(asked);
  }
}

// While steering messages are out: each unanswered past STEERING_ANSWER_WAIT is told so, and one
// answered is forgotten ANSWERS_KEPT after its last answer.
void BusRelay::check_asks() {
  const auto now = std::chrono::steady_clock::now();
  for (auto entry = asked_.begin(); entry != asked_.end();) {
    Asked& asked = entry->second;
    const bool done = asked.answered ? now - asked.since > ANSWERS_KEPT : now - asked.since >= STEERING_ANSWER_WAIT;
    if (!done) {
      ++entry;
      continue;
    }
    if (!asked.answered) {
      asked.answer(
          notice_message(NoticeLevel::error, "Not carried out: the run did not answer the relay (is it published?)"));
    }
    entry = asked_.erase(entry);
  }
  if (asked_.empty()) return;
  ask_clock_.expires_after(ASK_CHECK);
  ask_clock_.async_wait([this](const error_code& error) {
    if (!error) check_asks();
  });
}

void BusRelay::say_hello() {
  if (link_) link_->publish(subjects_.hello, std::string_view{});
}

void BusRelay::bus_up(bool again) {
  asio::post(io_, [this, again] {
    say(std::string(again ? "NATS found again: " : "Reached NATS: ") + "waiting for " + where_ + ".");
    if (again) hub_.notify_all(notice_message(NoticeLevel::info, "The relay has found NATS again"));
    say_hello();
  });
}

void BusRelay::bus_not_yet(const std::string& why) {
  say("NATS not reached yet (" + why + "): trying on, relaying " + where_ +
      " once it is; the page is served meanwhile.");
}

void BusRelay::bus_down() {
  asio::post(io_, [this] {
    say("NATS lost: waiting for " + where_ + " until it is back; the page goes on meanwhile.");
    hub_.set_state(ServerState::connecting, "NATS lost: waiting for " + where_);
  });
}

void BusRelay::bus_error(const std::string& what, bool not_permitted) {
  asio::post(io_, [this, what, not_permitted] {
    complain("NATS, relaying " + where_ + ": " + what);
    // NATS words it: Permissions Violation for Publish to "heatplate.RUN.steer".
    if (!not_permitted) return;
    if (what.find('"' + subjects_.steer + '"') != std::string::npos) {
      refuse_asks(subjects_.steer,
                  "Not carried out: this relay only watches the run (its NATS credentials do not let it steer)");
    }
    if (what.find('"' + subjects_.history + '"') != std::string::npos) {
      refuse_asks(subjects_.history, "No history: this relay's NATS credentials do not let it ask for one");
    }
  });
}

}  // namespace viewer
