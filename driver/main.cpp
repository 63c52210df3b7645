/*
 * Passes the parsed port to the server run and exits with its status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return run_server(port_from_arguments(argc, argv)); }
