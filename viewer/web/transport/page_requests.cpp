#include "viewer/web/transport/page_requests.h"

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

// What the steering of the run answers goes to the page that asked, if it is still there.
SteeringAnswer answer_to(const std::shared_ptr<PageSession>& session) {
  return [weak = std::weak_ptr<PageSession>(session)](std::string message) {
    if (const auto self = weak.lock()) self->tell(std::move(message));
  };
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
                 [&](const PaintSpot&) { context_.steering.steer(parsed.request, message, answer_to(session)); },
                 [&](const EndRun&) { context_.steering.steer(parsed.request, message, answer_to(session)); },
                 [&](const ChangePace&) { context_.steering.steer(parsed.request, message, answer_to(session)); },
                 [&](const AskHistory& cell) { send_history(cell, session); },
                 [&](const BadMessage& bad) { session->notify(NoticeLevel::error, bad.why); },
             },
             parsed.request);
}

// What a page may have asked and not yet been given is bounded, the page being the asker.
void PageRequests::send_history(const AskHistory& cell, const std::shared_ptr<PageSession>& session) {
  context_.steering.ask_history(cell, std::weak_ptr<const void>(session), answer_to(session));
}

}  // namespace viewer
