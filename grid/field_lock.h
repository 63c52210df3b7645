#pragma once
// The lock that holds painting (receiver thread) apart from initialising, stepping and
// encoding (main thread). It is held only for the span of one operation on the field,
// never while anyone waits for the network, so the loop never waits for a message.

#include <mutex>

std::mutex& field_lock();
