#pragma once
// The driver's console texts, byte for byte. The one non-ASCII character, the ó of
// "comunicación", is the single Latin-1 byte 0xF3, as the console has always shown it.

inline constexpr char OPENING_PORT[] = "Abriendo puerto %d en espera de un cliente...\n";
inline constexpr char CLIENT_CONNECTED[] = "Slave conectado.........\n";
inline constexpr char RECEIVER_STARTED[] = "Thread iniciado \n";
inline constexpr char RECEIVER_START_FAILED[] = "No se pudo iniciar el thread (pthread_create): %d\n";
inline constexpr char STATUS_WITH_COMMAND[] = " %s\n";
inline constexpr char STATUS_IDLE[] = ".";
inline constexpr char TIMING_REPORT[] = "Tiempo es %e )\n";
inline constexpr char WAITING_FOR_RECEIVER[] = "Esperando el fin del thread de comunicaci\xF3n...\n";
inline constexpr char CLOSING_SOCKET[] = "Cerrando el socket...\n";
