// The simulation loop and the message handling allocate nothing: every allocation in the
// process is counted while the loop runs with a real receiver, a real connection and a
// client that paints spots.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "driver/driver.h"
#include "grid/grid.h"
#include "link/link.h"
#include "platform/threads.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<long> allocations{0};
}

extern "C" void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
extern "C" void free(void* block) { __libc_free(block); }

namespace {

char drain_area[1 << 16];

TEST(SimulationLoop, AllocatesNothingWhileItRuns) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  SOCKET server_end = ends[0];

  // The peer: drains frames and, after enough of them, sends "end". Started (and its own
  // start-up allocations made) before the count begins.
  constexpr long frames_before_end = 50;
  constexpr int spots = 20;
  std::atomic<bool> go{false};
  std::thread peer([&] {
    while (!go) std::this_thread::yield();
    long long bytes = 0;
    bool ended = false;
    int spots_sent = 0;
    for (;;) {
      const ssize_t n = recv(ends[1], drain_area, sizeof drain_area, 0);
      if (n <= 0) break;
      bytes += n;
      // One spot per frame, so that each arrives as a message of its own.
      if (spots_sent < spots && bytes >= (spots_sent + 1) * static_cast<long long>(FRAME_BYTES)) {
        send(ends[1], "$250240999", 10, 0);
        ++spots_sent;
      }
      if (!ended && bytes >= frames_before_end * static_cast<long long>(FRAME_BYTES)) {
        send(ends[1], "end", 3, 0);
        ended = true;
      }
    }
  });

  // Once-per-process set-up that is not the loop's: the standard output's buffer, and the
  // unwinder that the first thread exit loads.
  std::printf("warming up standard output\n");
  std::fflush(stdout);
  pthread_t warm_up;
  ASSERT_EQ(pthread_create(
                &warm_up, nullptr, [](void*) -> void* { pthread_exit(nullptr); }, nullptr),
            0);
  pthread_join(warm_up, nullptr);
  pthread_t receiver;
  ASSERT_EQ(pthread_create(&receiver, nullptr, command_receiver, &server_end), 0);
  init_grid();

  const long before = allocations.load();
  go = true;
  const LoopResult result = simulation_loop(server_end);
  const long during = allocations.load() - before;

  shutdown(server_end, SHUT_RDWR);
  pthread_join(receiver, nullptr);
  peer.join();
  close(ends[0]);
  close(ends[1]);

  EXPECT_GE(result.iteration_count, frames_before_end);
  EXPECT_EQ(during, 0) << "allocations in " << result.iteration_count << " iterations";
}

}  // namespace
