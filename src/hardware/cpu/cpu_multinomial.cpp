/*
 * Draws distinct category indices for each row of weights. A row is checked and turned into
 * normalized running sums; each uniform draw is then located in them by binary search, and an
 * index already taken is drawn again. The entry point picks the element type and passes strides
 * counted in elements, so the weights need not be contiguous. Indices are written as int64 in the
 * order drawn.
 */
#include "hardware/cpu/cpu_multinomial.h"

#include <cmath>
#include <set>
#include <vector>

#include "memory/random.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// After this many consecutive draws that hit categories already taken, the
// remaining mass is too small to reach by chance in reasonable time; the
// largest untaken category is taken instead, so every call finishes.
constexpr int64_t kRedrawLimit = 1 << 16;

template <typename T>
void multinomial_rows(const T* probs, int64_t* out, int64_t rows, int64_t categories, int64_t p_row, int64_t p_col,
                      int64_t o_row, int64_t o_col, int num_samples) {
  // One buffer serves all rows, since each row overwrites every entry before using it.
  std::vector<T> cum(categories);
  for (int64_t r = 0; r < rows; ++r) {
    T sum = 0;
    int64_t zeros = 0;
    for (int64_t k = 0; k < categories; ++k) {
      const T v = probs[r * p_row + k * p_col];
      // A negative, infinite or NaN weight makes no distribution.
      if (!(v >= 0) || std::isinf(v)) kelto::ErrorMsg("multinomial() weights must be finite and non-negative");
      sum = sum + v;
      cum[k] = sum;
      zeros += v == 0;
    }
    // Weights [1, 0, 3] give sums [1, 1, 4] and then [0.25, 0.25, 1]. An all-zero row skips the
    // division by zero and is reported at its first draw.
    if (sum > 0)
      for (T& c : cum) c = c / sum;
    if (num_samples <= 0) continue;
    auto engine = kelto::generator::GetCPURandomEngine(get_random_seed());
    std::set<int64_t> drawn;
    const int64_t nonzero = categories - zeros;
    int64_t s = 0, rejected = 0;
    while (s < num_samples) {
      // Every sample uses up one category, so weights [1, 0, 3] can supply two samples and the
      // third ends here. Without this check the redraws could find nothing left to take.
      if (s >= nonzero) kelto::ErrorMsg("num_samples must be lower than number of non-zero elements in input");
      T u = static_cast<T>((*engine)()) * static_cast<T>(0x1p-64);
      // Converting a large 64-bit value to T can round up to 2^64, which makes u exactly 1; it is
      // moved to the nearest value below.
      if (u >= T(1)) u = std::nextafter(T(1), T(0));
      cum[categories - 1] = 1;
      int64_t lo = 0, hi = categories;
      // Finds the first entry not below u. With [0.25, 0.25, 1] and u = 0.5, mid 1 moves lo to 2,
      // then mid 2 sets hi to 2, giving index 2. The last entry of 1 keeps the result in range.
      while (hi - lo > 0) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (u > cum[mid]) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      int64_t idx = lo;
      if (drawn.count(idx) != 0) {
        // A redraw leaves s unchanged. At the limit, the scan below takes the heaviest untaken
        // category, the lowest index winning a tie.
        if (++rejected < kRedrawLimit) continue;
        T best = -1;
        for (int64_t k = 0; k < categories; ++k) {
          const T w = probs[r * p_row + k * p_col];
          if (w > 0 && drawn.count(k) == 0 && w > best) {
            best = w;
            idx = k;
          }
        }
      }
      rejected = 0;
      drawn.insert(idx);
      out[r * o_row + s * o_col] = idx;
      ++s;
    }
  }
}

int64_t last_stride(const std::vector<int32_t>& strides) { return strides.empty() ? 1 : strides.back(); }
// A 1-D tensor has a single row, so a step of 0 is enough.
int64_t row_stride(const std::vector<int32_t>& strides) {
  return strides.size() < 2 ? 0 : strides[strides.size() - 2];
}

}  // namespace

void cpu_multinomial_templates(Tensor* probs, Tensor* out, int num_samples) {
  if (!probs->isFloatingType()) return;
  const int64_t categories = probs->shape.empty() ? 1 : probs->shape.back();
  const int64_t rows = probs->ndim < 2 ? 1 : probs->shape[probs->ndim - 2];
  int64_t* o = static_cast<int64_t*>(out->getRawData());
  const auto& ps = probs->options->strides;
  const auto& os = out->options->strides;
  if (probs->dtype == kelto::kFloat64) {
    multinomial_rows(static_cast<const double*>(probs->getRawData()), o, rows, categories, row_stride(ps),
                     last_stride(ps), row_stride(os), last_stride(os), num_samples);
  } else {
    multinomial_rows(static_cast<const float*>(probs->getRawData()), o, rows, categories, row_stride(ps),
                     last_stride(ps), row_stride(os), last_stride(os), num_samples);
  }
}
