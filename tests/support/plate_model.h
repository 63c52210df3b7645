#pragma once
// An independent model of the plate for the tests: the plainest possible code for the
// start state, one Jacobi step a cell at a time, spot painting and the frame bytes.
// It shares nothing with the server's grid code, so the two check each other.

#include <cmath>
#include <cstdint>
#include <vector>

namespace model {

inline constexpr int N = 500;

struct Plate {
  std::vector<double> cells = std::vector<double>(N * N, 0.0);

  double& at(int row, int column) { return cells[static_cast<std::size_t>(row) * N + column]; }
  double at(int row, int column) const { return cells[static_cast<std::size_t>(row) * N + column]; }

  static Plate start() {
    Plate p;
    for (int i = 0; i < N; ++i) {
      p.at(i, 0) = 100.0;
      p.at(i, N - 1) = 100.0;
      p.at(N - 1, i) = 100.0;
    }
    for (int j = 0; j < N; ++j) p.at(0, j) = 0.0;
    // The interior starts at the mean of the 1,996 edge cells (4 x 500, less the 4 corners
    // that two edges share): 1,496 of them at 100 (all but the top row's 500), summing to 149,600.
    const double interior = 149600.0 / 1996.0;
    for (int i = 1; i < N - 1; ++i)
      for (int j = 1; j < N - 1; ++j) p.at(i, j) = interior;
    return p;
  }

  void step() {
    const Plate before = *this;
    for (int i = 1; i < N - 1; ++i)
      for (int j = 1; j < N - 1; ++j) {
        const double north = before.at(i - 1, j);
        const double south = before.at(i + 1, j);
        const double west = before.at(i, j - 1);
        const double east = before.at(i, j + 1);
        double sum = north + south;
        sum = sum + west;
        sum = sum + east;
        at(i, j) = sum * 0.25;
      }
  }

  void paint(int x, int y, int temperature) {
    for (int i = y - 5; i <= y + 5; ++i)
      for (int j = x - 5; j <= x + 5; ++j)
        if (i >= 0 && i < N && j >= 0 && j < N) at(i, j) = temperature;
  }

  static std::uint8_t byte_of(double t) {
    if (std::isnan(t) || std::trunc(t) < -2147483648.0 || std::trunc(t) > 2147483647.0) return 0;
    const long long whole = static_cast<long long>(std::trunc(t));
    return static_cast<std::uint8_t>(((whole % 256) + 256) % 256);
  }

  std::vector<std::uint8_t> frame() const {
    std::vector<std::uint8_t> bytes(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) bytes[k] = byte_of(cells[k]);
    return bytes;
  }
};

// The frame a run with no spots sends after `steps` steps: frame_after_steps(1) is the first.
inline std::vector<std::uint8_t> frame_after_steps(int steps) {
  Plate plate = Plate::start();
  for (int k = 0; k < steps; ++k) plate.step();
  return plate.frame();
}

}  // namespace model
