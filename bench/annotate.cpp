// The annotation's compositing and writing against a bare libpng program
// encoding the same pixels at its defaults in the same run, and the
// screenshot's pixel conversion against a memcpy of the same bytes.
//
// Goals: a 1512 x 982 drawing laid over a 3024 x 1964 screenshot and the
// result written at most 1.25 times the bare encode, with the resident
// growth at most 80 MiB; the conversion of 3024 x 1964 pixels with rows
// aligned to 64 bytes at most 2 times the memcpy.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "exchange/annotate/composite.hpp"
#include "exchange/annotate/write.hpp"
#include "exchange/annotation/screenshot/screenshot.hpp"
#include "support/resident.hpp"

namespace {

using namespace wynd;
namespace fs = std::filesystem;

constexpr std::uint32_t WIDTH = 3024, HEIGHT = 1964;

annotate::Image noise_image(std::uint32_t width, std::uint32_t height, bool transparent_mostly) {
    annotate::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const std::uint32_t value = random();
        std::memcpy(&image.pixels[i], &value, 3);
        image.pixels[i + 3] = transparent_mostly ? ((i / 4) % 97 == 0 ? 200 : 0) : 255;
    }
    return image;
}

fs::path scratch() {
    static const fs::path folder = fs::temp_directory_path() / ("wynd-bench-annotate-" + std::to_string(::getpid()));
    return folder;
}

// libpng at its defaults, as a bare program would call it.
void bare_encode(const annotate::Image& image, const fs::path& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data()) + std::size_t(y) * image.width * 4;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void BareEncode(benchmark::State& state) {
    const auto screenshot = noise_image(WIDTH, HEIGHT, false);
    fs::create_directories(scratch());
    for (auto _ : state) bare_encode(screenshot, scratch() / "bare.png");
}
BENCHMARK(BareEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

void CompositeAndWrite(benchmark::State& state) {
    const auto drawing = noise_image(1512, 982, true);
    const auto base = noise_image(WIDTH, HEIGHT, false);
    std::uint64_t growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto screenshot = base;
        fs::remove_all(scratch() / "annotations");
        const auto before = bench::resident_bytes();
        state.ResumeTiming();
        annotate::composite(screenshot, drawing);
        auto written = annotate::write(scratch() / "annotations", screenshot);
        benchmark::DoNotOptimize(written);
        growth = std::max(growth, bench::resident_bytes() - before);
    }
    state.counters["growth_MiB"] = double(growth) / (1 << 20);
}
BENCHMARK(CompositeAndWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

platform::CapturedImage padded_capture() {
    platform::CapturedImage image;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.bytes_per_row = (WIDTH * 4 + 63) / 64 * 64;
    image.data = std::make_shared<std::vector<std::uint8_t>>(image.bytes_per_row * HEIGHT, 0x5a);
    return image;
}

void Pixels(benchmark::State& state) {
    const auto image = padded_capture();
    for (auto _ : state) benchmark::DoNotOptimize(annotation::screenshot::pixels(image));
}
BENCHMARK(Pixels)->Unit(benchmark::kMillisecond);

void Memcpy(benchmark::State& state) {
    const auto image = padded_capture();
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(image.data->size());
        std::memcpy(copy.data(), image.data->data(), copy.size());
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

// The scratch folder holds the pictures the runs wrote (tens of MiB): it goes
// when the benchmarks end.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return 0;
}
