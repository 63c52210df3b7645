#pragma once
// The answers to the page's plain HTTP requests: its files, and the modules the viewer writes
// for it (the colour map, the page's protocol).

#include "viewer/web/access/http_answers.h"

namespace viewer {

HttpResponse answer_page_request(const HttpRequest& request);

}  // namespace viewer
