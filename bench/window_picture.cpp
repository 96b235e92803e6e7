// Runtime window pictures, against bare programs doing the same work in the
// same run.
//
// Goals: decoding, fitting and encoding a 4096 x 4096 RGBA PNG at maxSide
// 2048 (Encode) at most 1.5 times a bare libpng decode of the same file plus
// a bare libjpeg-turbo quality-75 encode of a 2048 x 2048 RGB buffer
// (BareDecodeAndEncode); a capture run whose tool exits at once (CaptureRun)
// at most the plain spawner's spawn-and-wait of the same tool
// (SpawnAndWait) plus 12 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "base/process.hpp"
#include "observation/environment_capture/picture.hpp"
#include "observation/screencapture/capture.hpp"

namespace {

using namespace wynd;

constexpr std::uint32_t SIDE = 4096;

// A 4096 x 4096 RGBA PNG of smooth content, made once.
const std::string& big_png() {
    static const std::string png = [] {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = SIDE;
        image.height = SIDE;
        image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> pixels(std::size_t(SIDE) * SIDE * 4);
        for (std::uint32_t y = 0; y < SIDE; ++y)
            for (std::uint32_t x = 0; x < SIDE; ++x) {
                auto* p = &pixels[(std::size_t(y) * SIDE + x) * 4];
                p[0] = std::uint8_t(x / 16);
                p[1] = std::uint8_t(y / 16);
                p[2] = std::uint8_t((x + y) / 32);
                p[3] = 255;
            }
        png_alloc_size_t size = 0;
        png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
        std::string out(size, '\0');
        png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
        out.resize(size);
        return out;
    }();
    return png;
}

std::size_t bare_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t side) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = side;
    cinfo.image_height = side;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t(cinfo.next_scanline) * side * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return size;
}

void BareDecodeAndEncode(benchmark::State& state) {
    const auto& png = big_png();
    std::vector<std::uint8_t> rgb(std::size_t(2048) * 2048 * 3, 0x70);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::DoNotOptimize(bare_jpeg(rgb, 2048));
    }
}
BENCHMARK(BareDecodeAndEncode)->Unit(benchmark::kMillisecond)->Iterations(5);

void Encode(benchmark::State& state) {
    const auto& png = big_png();
    for (auto _ : state) {
        auto taken = environment_capture::encode(png, 2048);
        if (!taken) state.SkipWithError("the picture did not encode");
        benchmark::DoNotOptimize(taken);
    }
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond)->Iterations(5);

void SpawnAndWait(benchmark::State& state) {
    for (auto _ : state) {
        base::SpawnOptions options;
        options.program = "/bin/true";
        options.stdout_mode = base::Stdio::null;
        options.stderr_mode = base::Stdio::null;
        auto child = base::spawn(std::move(options));
        if (!child) state.SkipWithError("no spawn");
        else benchmark::DoNotOptimize(child->wait());
    }
}
BENCHMARK(SpawnAndWait)->Unit(benchmark::kMillisecond);

// /bin/true writes no file: the run ends with the tool's exit, reads
// nothing, and removes its folder.
void CaptureRun(benchmark::State& state) {
    screencapture::set_tool("/bin/true");
    for (auto _ : state) {
        auto ran = screencapture::capture({"-m"}, 1 << 20, std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                          screencapture::always);
        benchmark::DoNotOptimize(ran);
    }
    screencapture::set_tool({});
}
BENCHMARK(CaptureRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
