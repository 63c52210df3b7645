#pragma once
// What a page's messages do. Each is read by the protocol's parser (page_protocol.h) and
// carried out here, on the session's strand: a frame asked for, capped or given a form concerns
// the page's own session, from any page; the rest steer the run, are refused from a watch-only
// page, and are carried out by the run's steering (run_steering.h: where the run is held, or
// over the bus from a relay), which answers only the page that sent them. A recording
// replayed may be asked for a cell's history by any page, which a live run may not; the run's
// steering reads it, where the recording is.

#include <memory>
#include <string>
#include <string_view>

#include "viewer/web/protocol/page_protocol.h"
#include "viewer/web/transport/page_context.h"
#include "viewer/web/transport/page_session.h"

namespace viewer {

class PageRequests {
 public:
  PageRequests(PageContext& context, Role role) : context_(context), role_(role) {}

  // Carries out one message of the page that `session` serves, and answers it there. `text`:
  // it came as a text message.
  void handle(std::string_view message, bool text, const std::shared_ptr<PageSession>& session);

 private:
  void send_history(const AskHistory& cell, const std::shared_ptr<PageSession>& session);

  PageContext& context_;
  Role role_;
};

}  // namespace viewer
