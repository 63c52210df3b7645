#pragma once
// Where the bus is and who the viewer is on it: the NATS servers of --publish and --relay, the
// run's name that its subjects are made of, and the credentials, from a file or the
// environment only: a command line is there for every user of the machine to read (ps).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

inline constexpr std::string_view DEFAULT_RUN_NAME = "plate";
inline constexpr int DEFAULT_NATS_PORT = 4222;

// Where the credentials may come from instead of the command line.
inline constexpr const char* NATS_CREDENTIALS_VARIABLE = "HEATPLATE_NATS_CREDS";  // a .creds file (JWT and key)
inline constexpr const char* NATS_CA_VARIABLE = "HEATPLATE_NATS_CA";  // the CA that signed the servers' certificates
inline constexpr const char* NATS_USER_VARIABLE = "HEATPLATE_NATS_USER";
inline constexpr const char* NATS_PASSWORD_VARIABLE = "HEATPLATE_NATS_PASSWORD";

// One or more servers of one NATS cluster, each "nats://HOST:PORT" or "tls://HOST:PORT".
struct BusAddress {
  std::vector<std::string> servers;
  bool tls = false;  // any server named with tls://: the connection is made with TLS
};

struct BusCredentials {
  std::optional<std::string> credentials_file;
  std::optional<std::string> ca_file;
  std::optional<std::string> user;
  std::optional<std::string> password;
};

struct ParsedBusAddress {
  std::optional<BusAddress> address;
  std::string problem;  // why not, when there is none
};

// "nats://HOST[:PORT]" or "tls://HOST[:PORT]", several with commas between them: the port
// DEFAULT_NATS_PORT where none is given. A user or password in it is refused (they belong in the
// environment or a file), and so are a path and anything else that is not a server's address.
ParsedBusAddress parse_bus_address(std::string_view text);

// The servers as one text, as --publish and --relay take them: for the lines the viewer says.
std::string servers_text(const BusAddress& address);

// Why `name` cannot name a run, or empty: 1 to 64 letters, digits, '-' and '_', which a subject
// takes as one token (no '.', '*', '>' or blank).
std::string run_name_problem(std::string_view name);

}  // namespace viewer
