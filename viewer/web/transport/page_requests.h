#pragma once
// What a page's messages do. Each is read by the protocol's parser (page_protocol.h) and
// carried out here, on the session's strand: a frame asked for, capped or given a form concerns
// the page's own session, from any page; the rest steer the run, are refused from a watch-only
// page, and are carried out on the reading thread, to which the commands, the pace and a
// recording belong. A recording replayed has no server: a spot or "end" is refused, and it may
// be moved in time and asked for a cell's history, which a live run may not. A spot
// or "end" is answered "... queued (COMMAND)" when the command pacer takes it, then "... sent
// (COMMAND)" once it has been written to the server, or an error notice if it was refused or
// never went out; only the page that sent it is told.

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
  void change_pace(const ChangePace& change, const std::shared_ptr<PageSession>& session);
  void send_history(const AskHistory& cell, const std::shared_ptr<PageSession>& session);
  void take_command(std::string command, std::string what, const std::shared_ptr<PageSession>& session);

  PageContext& context_;
  Role role_;
};

}  // namespace viewer
