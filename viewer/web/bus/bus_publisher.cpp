#include "viewer/web/bus/bus_publisher.h"

#include <boost/asio/post.hpp>
#include <variant>

#include "viewer/console/program_output.h"

namespace viewer {

namespace asio = boost::asio;

namespace {
// Hellos and steering messages waiting for the publisher: a few, from a handful of relays.
constexpr int REQUESTS_WAITING = 256;
// How long the last messages have to reach the bus as the viewer stops.
constexpr std::chrono::seconds LAST_FLUSH{2};
}  // namespace

BusPublisher::BusPublisher(FrameHub& hub, const asio::any_io_executor& web, RunSteering& steering,
                           NatsSettings settings, const std::string& run)
    : hub_(hub),
      strand_(asio::make_strand(web)),
      steering_(steering),
      settings_(std::move(settings)),
      subjects_(run),
      where_("the run \"" + run + "\" on " + servers_text(settings_.address)) {}

std::string BusPublisher::start() {
  link_ = std::make_unique<NatsLink>(static_cast<NatsLink::Events&>(*this));
  link_->subscribe(
      subjects_.hello, [this](std::unique_ptr<NatsMessage>) { say_standing_again(); }, REQUESTS_WAITING);
  link_->subscribe(
      subjects_.steer, [this](std::unique_ptr<NatsMessage> message) { take_steering(std::move(message)); },
      REQUESTS_WAITING);
  link_->subscribe(
      subjects_.history, [this](std::unique_ptr<NatsMessage> message) { take_history_ask(std::move(message)); },
      REQUESTS_WAITING);
  if (std::string error = link_->start(settings_); !error.empty()) return error;
  publishing_ = std::thread([this] { publish_all(); });
  hub_.join(shared_from_this());
  asio::post(strand_, [self = shared_from_this()] { self->ask_for_frames(); });
  return {};
}

void BusPublisher::stop() {
  if (!publishing_.joinable()) return;
  outbox_.close();
  publishing_.join();
  link_->flush(LAST_FLUSH);
  link_.reset();
}

// On the strand: the frames there are for it now, and then the next once it comes (frame_given).
void BusPublisher::ask_for_frames() {
  while (true) {
    std::optional<FrameToSend> frame = hub_.ask_for_frame(shared_from_this(), {last_frame_, false, true, false});
    if (!frame) return;
    queue_frame(std::move(*frame));
  }
}

// On the strand: with its header as a tab would be sent it now.
void BusPublisher::queue_frame(FrameToSend frame) {
  last_frame_ = frame.number;
  const PublishedFrames::Figures figures = hub_.figures();
  const bool deflated = frame.deflated != nullptr;
  const FrameHeaderBytes header =
      frame_header({static_cast<double>(frame.iteration), figures.server_rate, static_cast<double>(figures.frames_read),
                    static_cast<double>(deflated ? FrameEncoding::deflated : FrameEncoding::plain)});
  outbox_.put_frame({std::move(frame), header});
}

void BusPublisher::frame_given(FrameToSend frame) {
  asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
    self->queue_frame(std::move(frame));
    self->ask_for_frames();
  });
}

void BusPublisher::deliver_standing(const std::shared_ptr<const std::string>& message) {
  std::string subject = subjects_.standing_of(*message);
  {
    const std::lock_guard<std::mutex> held(standing_lock_);
    standing_[subject] = message;
  }
  outbox_.put_standing(std::move(subject), message);
}

void BusPublisher::say_standing_again() {
  const std::lock_guard<std::mutex> held(standing_lock_);
  for (const auto& [subject, message] : standing_) outbox_.put_standing(subject, message);
}

// What the run says to a page of a relay's, on its reply subject through the outbox.
SteeringAnswer BusPublisher::answer_on(std::string reply) {
  return [weak = weak_from_this(), reply = std::move(reply)](std::string said) {
    if (reply.empty()) return;
    if (const auto self = weak.lock()) self->outbox_.put_answer(reply, std::move(said));
  };
}

// On the library's thread: a relay's steering page's message, carried out as a local page's
// and answered on its reply subject. First, an empty answer: the relay knows it was taken,
// whether or not the run has more to say (a pace changed as asked says nothing; the page sees
// the pace).
void BusPublisher::take_steering(std::unique_ptr<NatsMessage> message) {
  const std::string text(message->text());
  const SteeringAnswer answer = answer_on(std::string(message->reply()));
  answer({});
  const ParsedMessage parsed = parse_page_message(text);
  if (!parsed.steers) return answer(notice_message(NoticeLevel::error, "That message does not steer the run"));
  steering_.steer(parsed.request, text, answer);
}

// On the library's thread: a relay's page's ask for a history, answered as the steering is.
void BusPublisher::take_history_ask(std::unique_ptr<NatsMessage> message) {
  const std::string reply(message->reply());
  const SteeringAnswer answer = answer_on(reply);
  answer({});
  const ParsedMessage parsed = parse_page_message(message->text());
  if (const auto* cell = std::get_if<AskHistory>(&parsed.request)) {
    return steering_.ask_history(*cell, asker_for(reply), answer);
  }
  answer(notice_message(NoticeLevel::error, "That message asks for no history"));
}

// One asker for each relay, its reply subjects' prefix (the inbox it subscribes to), so that a
// relay may have no more asked at once than a page. A relay gone leaves its entry: they are
// let go of all together past a thousand, and the asks still waiting dropped with them.
std::weak_ptr<const void> BusPublisher::asker_for(const std::string& reply) {
  constexpr std::size_t MOST_ASKERS = 1000;
  const std::string relay = reply.substr(0, reply.rfind('.'));
  if (history_askers_.size() >= MOST_ASKERS && !history_askers_.contains(relay)) history_askers_.clear();
  auto& asker = history_askers_[relay];
  if (!asker) asker = std::make_shared<const int>(0);
  return asker;
}

// The one thread that publishes: it may wait on the bus, nothing else does.
void BusPublisher::publish_all() {
  std::vector<std::uint8_t> message;
  while (std::optional<BusOutbox::Item> item = outbox_.take()) {
    if (const auto* text = std::get_if<BusOutbox::Text>(&*item)) {
      link_->publish(text->subject, *text->text);
      continue;
    }
    // While the bus is away the client would hold the frames, to send them late, stale, once it
    // is back: they are dropped instead, as a tab that cannot keep up skips them.
    if (!link_->connected()) continue;
    const auto& frame = std::get<BusOutbox::Frame>(*item);
    const std::span<const std::uint8_t> bytes = frame.frame.deflated
                                                    ? std::span<const std::uint8_t>(*frame.frame.deflated)
                                                    : std::span<const std::uint8_t>(frame.frame.plain->bytes);
    message.assign(frame.header.begin(), frame.header.end());
    message.insert(message.end(), bytes.begin(), bytes.end());
    if (link_->publish(subjects_.frames, message)) ++frames_published_;
  }
}

void BusPublisher::bus_up(bool again) {
  const bool first = !ever_up_.exchange(true);
  if (first || again) {
    say(std::string(again ? "NATS found again: publishing " : "Publishing ") + where_ + ".");
    if (again) hub_.notify_all(notice_message(NoticeLevel::info, "The run is published on NATS again"));
  }
  say_standing_again();
}

void BusPublisher::bus_not_yet(const std::string& why) {
  say("NATS not reached yet (" + why + "): trying on, publishing " + where_ +
      " once it is; the page is served meanwhile.");
}

void BusPublisher::bus_down() {
  say("NATS lost: " + where_ + " is published again once it is back; the page goes on meanwhile.");
  hub_.notify_all(notice_message(NoticeLevel::error, "NATS lost: the relays wait until it is back"));
}

void BusPublisher::bus_error(const std::string& what, bool) { complain("NATS, publishing " + where_ + ": " + what); }

}  // namespace viewer
