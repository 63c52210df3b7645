/*
 * Checks a comma-separated server list and brings each entry to one full form. parse_bus_address
 * cuts at the commas, and server_problem takes off the scheme, splits host from port and rebuilds
 * the address. Problems travel as text, empty meaning none, and the first one ends the parse with
 * no address. Run names are checked apart and share only the character test.
 */
#include "viewer/web/bus/bus_address.h"

#include <algorithm>
#include <cctype>

#include "viewer/files/number_text.h"

namespace viewer {

namespace {

constexpr std::size_t RUN_NAME_LIMIT = 64;
constexpr std::int64_t PORT_MAX = 65535;

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can be.
bool name_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; }

// Why one server's address is not one, or empty; `server` is set to it as the client takes it
// (with its port) and `tls` for tls://.
std::string server_problem(std::string_view text, std::string& server, bool& tls) {
  std::string quoted(1, '"');
  quoted.append(text).append(1, '"');
  std::string_view rest = text;
  if (rest.starts_with("nats://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("tls://")) {
    rest.remove_prefix(6);
    // Only ever set to true here, so the caller passes in a fresh false for each server.
    tls = true;
  } else {
    return quoted + " is not a NATS server's address: nats://HOST:PORT or tls://HOST:PORT";
  }
  if (rest.find('@') != std::string_view::npos) {
    return quoted + " has a user or password in it: give them in " + NATS_USER_VARIABLE + " and " +
           NATS_PASSWORD_VARIABLE +
           " (or a credentials file), which other users cannot read as they can a command line";
  }
  std::string_view host = rest;
  std::string_view port;
  const bool bracketed = rest.starts_with('[');
  if (bracketed) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return quoted + " opens an IPv6 address with [ and does not close it";
    // For [::1]:4333 the host becomes ::1 and what follows the bracket is :4333; the brackets are
    // put back when the address is rebuilt.
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return quoted + " has more after its host than a port";
    if (!after.empty()) port = after.substr(1);
  } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    // An IPv6 address without brackets is split at its last colon, so ::1 leaves the host ":" and
    // is refused below.
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty()) return quoted + " has a colon and no port";
  }
  // A slash is not among the characters allowed, so a path after a bare host is refused here too.
  const bool bad_host = host.empty() || std::any_of(host.begin(), host.end(), [bracketed](char c) {
                          return !(name_character(c) || c == '.' || (bracketed && c == ':'));
                        });
  if (bad_host) return quoted + " names no host: nats://HOST:PORT, HOST a name or an address ([v6] in brackets)";
  if (!port.empty() && !whole_number(port, 1, PORT_MAX)) {
    return quoted + ": the port is a whole number from 1 to " + std::to_string(PORT_MAX);
  }
  server = std::string(tls ? "tls://" : "nats://") + (bracketed ? "[" : "") + std::string(host) +
           (bracketed ? "]" : "") + ":" + (port.empty() ? std::to_string(DEFAULT_NATS_PORT) : std::string(port));
  return {};
}

}  // namespace

ParsedBusAddress parse_bus_address(std::string_view text) {
  BusAddress address;
  if (text.empty()) return {std::nullopt, "a NATS server's address is needed: nats://HOST:PORT"};
  while (true) {
    const auto comma = text.find(',');
    // With no comma left this takes the whole rest. A trailing comma leaves an empty last piece,
    // which is refused for having no scheme.
    const std::string_view one = text.substr(0, comma);
    bool tls = false;
    std::string server;
    if (std::string problem = server_problem(one, server, tls); !problem.empty()) return {std::nullopt, problem};
    address.servers.push_back(std::move(server));
    address.tls = address.tls || tls;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return {address, {}};
}

std::string servers_text(const BusAddress& address) {
  std::string text;
  for (const std::string& server : address.servers) text += (text.empty() ? "" : ",") + server;
  return text;
}

std::string run_name_problem(std::string_view name) {
  // The empty name needs its own test, as all_of is true of no characters.
  if (name.empty() || name.size() > RUN_NAME_LIMIT || !std::all_of(name.begin(), name.end(), name_character)) {
    return "a run's name is 1 to " + std::to_string(RUN_NAME_LIMIT) + " letters, digits, '-' and '_', got \"" +
           std::string(name) + "\"";
  }
  return {};
}

}  // namespace viewer
