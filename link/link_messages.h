#pragma once
// The client link's console texts, byte for byte. Set-up failures are in English, the
// rest in Spanish, as the server has always printed them.

inline constexpr char WSASTARTUP_FAILED[] = "WSAStartup failed: %d\n";
inline constexpr char GETADDRINFO_FAILED[] = "getaddrinfo failed: %d\n";
inline constexpr char SOCKET_FAILED[] = "Error at socket(): %ld\n";
inline constexpr char BIND_FAILED[] = "bind failed with error: %d\n";
inline constexpr char LISTEN_FAILED[] = "Listen failed with error: %ld\n";
inline constexpr char ACCEPT_FAILED[] = "accept failed: %d\n";

inline constexpr char RECEIVE_LINE[] = "\nEl thread ha recibido  %d bytes (%s)\n";
inline constexpr char RECEIVE_ERROR[] = "ERROR leyendo del socket";
inline constexpr char SPOT_LINE[] = "Recibidos %d y %d \n";
inline constexpr char RECEIVER_ENDING[] = "\nThread terminando...\n";
