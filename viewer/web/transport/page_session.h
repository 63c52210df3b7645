#pragma once
// A page's session as what its messages do (page_requests.h) sees it: the frames it asks for,
// their cap and form, and the texts it is told. The WebSocket session is one; the requests
// reach it only through this, so that neither includes the other.

#include <string>
#include <string_view>

#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

class PageSession {
 public:
  // On the session's strand, from the page's messages.
  // The page has drawn a frame and wants the next.
  virtual void want_frame() = 0;
  // At most `per_second` frames a second to this page (0: no cap).
  virtual void cap_frames(int per_second) = 0;
  // Deflated frames from now on, or plain ones.
  virtual void choose_frame_form(FrameEncoding encoding) = 0;

  // From any thread.
  // A notice for this page alone; a page that does not read is not kept in memory for ever.
  virtual void notify(NoticeLevel level, std::string_view text) = 0;
  // A message of the viewer's for this page alone (an answer to it), queued as notices are.
  virtual void tell(std::string message) = 0;

 protected:
  ~PageSession() = default;
};

}  // namespace viewer
