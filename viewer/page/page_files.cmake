# The page's files, each served by the viewer as it is (viewer/web/protocol/CMakeLists.txt builds them
# into the binary): a module added to the page is named here, beside it.
set(HEATPLATE_PAGE_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(HEATPLATE_PAGE_FILES
  index.html
  style.css
  main.js
  address.js
  chart.js
  colour_view.js
  field_view.js
  frame_cap.js
  frame_message.js
  frame_rates.js
  legend.js
  line_out.js
  notice.js
  numbers.js
  page_link.js
  plate_pointer.js
  plots.js
  probes.js
  readout.js
  recorder.js
  run_mode.js
  run_status.js
  steering.js
  time_controls.js
  view_controls.js)
