#include "runtime/asr/mel.h"

#include <cmath>
#include <algorithm>
#include <numbers>
#include <thread>

namespace murvel::asr {

namespace {

constexpr float kPreEmphasis = 0.97f;
constexpr double kLogGuard = 5.960464477539063e-8;  // 2^-24, added, not a clamp
constexpr double kNormEps = 1e-5;

// Recursive radix-2 FFT in float over shared twiddle tables; an odd length falls back to a
// plain DFT. Kept in this form because its rounding is what the model's features were made with.
class Fft {
public:
  explicit Fft(int n) : n_(n), sin_(n), cos_(n) {
    for (int i = 0; i < n; ++i) {
      const auto angle = static_cast<float>(2.0 * std::numbers::pi * i / n);
      sin_[i] = std::sin(angle);
      cos_[i] = std::cos(angle);
    }
  }

  // in: n real values; out: n complex values as (re, im) pairs.
  // work: at least 6n floats; each level takes 3n and hands the rest to its children.
  void run(const float* in, int n, float* out, float* work) const {
    if (n == 1) {
      out[0] = in[0];
      out[1] = 0.0f;
      return;
    }
    if (n % 2 != 0) {
      dft(in, n, out);
      return;
    }
    const int half = n / 2;
    float* even = work;
    float* odd = even + half;
    float* evenOut = odd + half;
    float* oddOut = evenOut + n;
    for (int i = 0; i < half; ++i) {
      even[i] = in[2 * i];
      odd[i] = in[2 * i + 1];
    }
    run(even, half, evenOut, work + 3 * n);
    run(odd, half, oddOut, work + 3 * n);
    const int step = n_ / n;
    for (int k = 0; k < half; ++k) {
      const float wr = cos_[k * step];
      const float wi = -sin_[k * step];
      const float er = evenOut[2 * k], ei = evenOut[2 * k + 1];
      const float orr = oddOut[2 * k], oi = oddOut[2 * k + 1];
      out[2 * k] = (er + wr * orr) - wi * oi;
      out[2 * k + 1] = (ei + wr * oi) + wi * orr;
      out[2 * (k + half)] = (er - wr * orr) + wi * oi;
      out[2 * (k + half) + 1] = (ei - wr * oi) - wi * orr;
    }
  }

private:
  void dft(const float* in, int n, float* out) const {
    const int step = n_ / n;
    for (int k = 0; k < n; ++k) {
      float re = 0.0f, im = 0.0f;
      for (int j = 0; j < n; ++j) {
        const int idx = (k * j * step) % n_;
        re += in[j] * cos_[idx];
        im -= in[j] * sin_[idx];
      }
      out[2 * k] = re;
      out[2 * k + 1] = im;
    }
  }

  int n_;
  std::vector<float> sin_, cos_;
};

}  // namespace

Features computeFeatures(std::span<const float> x, const MelSettings& s, int threads) {
  Features f;
  const auto n = static_cast<int64_t>(x.size());
  const int64_t valid = n / kHop;
  if (valid < 2) return f;
  const int nFft = s.nFft;
  const int nBins = nFft / 2 + 1;
  const int pad = nFft / 2;

  // Pre-emphasised sample at a position of the zero-padded signal, made on the fly so that
  // long audio needs no padded copy. Samples beyond +-1 are clipped first.
  auto clip = [](float v) { return std::clamp(v, -1.0f, 1.0f); };
  auto emphasised = [&](int64_t padded) -> float {
    const int64_t k = padded - pad;
    if (k < 0 || k >= n) return 0.0f;
    return k == 0 ? clip(x[0]) : clip(x[k]) - kPreEmphasis * clip(x[k - 1]);
  };

  std::vector<float> window = s.window;
  if (window.empty()) {
    window.resize(static_cast<std::size_t>(nFft));
    for (int j = 0; j < nFft; ++j)
      window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / nFft));
  }
  const int wlen = static_cast<int>(window.size());
  const int offset = (nFft - wlen) / 2;

  f.nFrames = static_cast<int>(valid + 1);
  f.nMels = s.nMels;
  f.data.assign(static_cast<std::size_t>(f.nFrames) * static_cast<std::size_t>(f.nMels), 0.0f);

  const Fft fft(nFft);
  std::vector<float>& logs = f.data;  // logs stored in float, as the features were made; normalised in place
  auto work = [&](int firstFrame, int step) {
    std::vector<float> buf(static_cast<std::size_t>(nFft));
    std::vector<float> spec(static_cast<std::size_t>(2 * nFft));
    std::vector<float> power(static_cast<std::size_t>(nBins));
    std::vector<float> scratch(static_cast<std::size_t>(6 * nFft));
    for (int i = firstFrame; i < f.nFrames; i += step) {
      std::fill(buf.begin(), buf.end(), 0.0f);
      const int64_t start = static_cast<int64_t>(i) * kHop + offset;
      for (int j = 0; j < wlen; ++j) buf[static_cast<std::size_t>(offset + j)] = window[j] * emphasised(start + j);
      fft.run(buf.data(), nFft, spec.data(), scratch.data());
      for (int k = 0; k < nBins; ++k) power[k] = spec[2 * k] * spec[2 * k] + spec[2 * k + 1] * spec[2 * k + 1];
      for (int m = 0; m < s.nMels; ++m) {
        const float* row = s.filterbank.data() + static_cast<std::size_t>(m) * nBins;
        double sum = 0.0;
        int k = 0;
        for (; k + 3 < nBins; k += 4)
          sum += static_cast<double>(row[k] * power[k] + row[k + 1] * power[k + 1] + row[k + 2] * power[k + 2] +
                                     row[k + 3] * power[k + 3]);
        for (; k < nBins; ++k) sum += static_cast<double>(row[k] * power[k]);
        logs[static_cast<std::size_t>(i) * s.nMels + m] = static_cast<float>(std::log(sum + kLogGuard));
      }
    }
  };
  const int workers = std::clamp(threads, 1, std::max(1, f.nFrames / 64));
  std::vector<std::thread> pool;
  for (int w = 1; w < workers; ++w) pool.emplace_back(work, w, workers);
  work(0, workers);
  for (auto& t : pool) t.join();

  for (int m = 0; m < s.nMels; ++m) {
    double mean = 0.0;
    for (int64_t i = 0; i < valid; ++i) mean += logs[static_cast<std::size_t>(i) * s.nMels + m];
    mean /= static_cast<double>(valid);
    double var = 0.0;
    for (int64_t i = 0; i < valid; ++i) {
      const double dlt = logs[static_cast<std::size_t>(i) * s.nMels + m] - mean;
      var += dlt * dlt;
    }
    const double sd = std::sqrt(var / static_cast<double>(valid - 1));
    for (int i = 0; i < f.nFrames; ++i) {
      const std::size_t idx = static_cast<std::size_t>(i) * s.nMels + m;
      logs[idx] = static_cast<float>((logs[idx] - mean) / (sd + kNormEps));
    }
  }
  return f;
}

}  // namespace murvel::asr
