#include "exchange/annotate/composite.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

namespace wynd::annotate {
namespace {

// The weights of one output position over a run of input positions.
struct Taps {
    std::size_t first = 0;
    std::vector<float> weights;
};

// Triangle filter taps for resampling `in` positions to `out`: the kernel
// widens by the ratio when shrinking, so every input contributes.
std::vector<Taps> taps_for(std::uint32_t in, std::uint32_t out) {
    std::vector<Taps> all(out);
    const double ratio = double(in) / double(out);
    const double scale = std::max(ratio, 1.0);
    const double support = scale;  // the triangle's radius is 1 input unit, scaled
    for (std::uint32_t o = 0; o < out; ++o) {
        const double centre = (o + 0.5) * ratio;
        const auto left = static_cast<std::int64_t>(std::floor(centre - support));
        const auto right = static_cast<std::int64_t>(std::ceil(centre + support));
        const std::int64_t first = std::clamp<std::int64_t>(left, 0, in - 1);
        const std::int64_t last = std::clamp<std::int64_t>(right, 0, in);
        Taps taps;
        taps.first = static_cast<std::size_t>(first);
        double sum = 0;
        std::vector<double> raw;
        for (std::int64_t i = first; i < std::max(last, first + 1); ++i) {
            const double distance = std::abs((i + 0.5 - centre) / scale);
            const double weight = distance < 1 ? 1 - distance : 0;
            raw.push_back(weight);
            sum += weight;
        }
        // Trim zero weights at the ends.
        std::size_t begin = 0;
        std::size_t end = raw.size();
        while (end - begin > 1 && raw[begin] == 0) ++begin;
        while (end - begin > 1 && raw[end - 1] == 0) --end;
        taps.first += begin;
        for (std::size_t i = begin; i < end; ++i)
            taps.weights.push_back(sum > 0 ? float(raw[i] / sum) : float(1.0 / double(end - begin)));
        all[o] = std::move(taps);
    }
    return all;
}

std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Source over for one pixel of the drawing (`fg`) on the screenshot (`bg`).
void blend(std::uint8_t* bg, const std::uint8_t* fg) {
    const unsigned fa = fg[3];
    if (fa == 0) return;
    if (fa == 255) {
        std::copy(fg, fg + 4, bg);
        return;
    }
    const unsigned ba = bg[3];
    if (ba == 255) {
        // The screenshot is opaque: the usual case, in integers.
        for (int c = 0; c < 3; ++c) bg[c] = std::uint8_t((fg[c] * fa + bg[c] * (255 - fa) + 127) / 255);
        return;
    }
    const float a_fg = fa / 255.0f;
    const float a_bg = ba / 255.0f;
    const float a_out = a_fg + a_bg * (1 - a_fg);
    if (a_out <= 0) return;
    for (int c = 0; c < 3; ++c) {
        const float value = (fg[c] * a_fg + bg[c] * a_bg * (1 - a_fg)) / a_out;
        bg[c] = to_byte(value);
    }
    bg[3] = to_byte(a_out * 255);
}

}  // namespace

void composite(Image& screenshot, const Image& drawing) {
    const std::uint32_t width = screenshot.width;
    const std::uint32_t height = screenshot.height;
    if (width == 0 || height == 0 || drawing.width == 0 || drawing.height == 0) return;
    const std::size_t out_row = std::size_t(width) * 4;
    if (drawing.width == width && drawing.height == height) {
        for (std::size_t i = 0; i < out_row * height; i += 4) blend(&screenshot.pixels[i], &drawing.pixels[i]);
        return;
    }

    const auto columns = taps_for(drawing.width, width);
    const auto rows = taps_for(drawing.height, height);
    const std::size_t in_row = std::size_t(drawing.width) * 4;

    // Drawing rows stretched horizontally, kept while later output rows
    // still need them: the rows an output row reads form one run that only
    // moves forward.
    auto stretch = [&](std::size_t source) {
        std::vector<float> row(out_row);
        const std::uint8_t* in = drawing.pixels.data() + source * in_row;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Taps& taps = columns[x];
            float sums[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const std::uint8_t* pixel = in + (taps.first + k) * 4;
                for (int c = 0; c < 4; ++c) sums[c] += pixel[c] * taps.weights[k];
            }
            std::copy(sums, sums + 4, row.begin() + std::ptrdiff_t(x) * 4);
        }
        return row;
    };
    std::deque<std::vector<float>> cache;
    std::size_t cache_first = 0;
    std::vector<float> sums(out_row);
    for (std::uint32_t y = 0; y < height; ++y) {
        const Taps& taps = rows[y];
        const std::size_t last = taps.first + taps.weights.size();  // one past
        while (!cache.empty() && cache_first < taps.first) {
            cache.pop_front();
            ++cache_first;
        }
        if (cache.empty()) cache_first = taps.first;
        while (cache_first + cache.size() < last) cache.push_back(stretch(cache_first + cache.size()));
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (std::size_t k = 0; k < taps.weights.size(); ++k) {
            const std::vector<float>& row = cache[taps.first + k - cache_first];
            const float weight = taps.weights[k];
            for (std::size_t i = 0; i < out_row; ++i) sums[i] += row[i] * weight;
        }
        std::uint8_t* out = screenshot.pixels.data() + std::size_t(y) * out_row;
        for (std::size_t i = 0; i < out_row; i += 4) {
            const std::uint8_t pixel[4] = {to_byte(sums[i]), to_byte(sums[i + 1]), to_byte(sums[i + 2]),
                                           to_byte(sums[i + 3])};
            blend(out + i, pixel);
        }
    }
}

}  // namespace wynd::annotate
