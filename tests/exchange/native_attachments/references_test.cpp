// The attachment registry on a manual clock: lifetimes, windows, the sweep,
// the hooks that forget a window, a failing random source and the budget of
// held pasted bytes; and the naming rules.
#include <gtest/gtest.h>

#include <fstream>

#include "base/clock.hpp"
#include "exchange/native_attachments/references.hpp"
#include "exchange/native_attachments/support/attach_app.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using native_attachments::FileSource;
using native_attachments::PastedData;
using native_attachments::Refusal;
using native_attachments::References;

int failing_source(void*, std::size_t) { return -1; }

class ManualTime : public ::testing::Test {
protected:
    void SetUp() override { base::set_default_clock(&clock); }
    void TearDown() override {
        base::set_default_clock(nullptr);
        native_attachments::set_entropy_source(nullptr);
    }
    base::ManualClock clock;
};

using ReferenceLifetimes = ManualTime;

TEST_F(ReferenceLifetimes, TakesFollowTheWindowTheClockAndTheFirstUse) {
    struct Step {
        std::chrono::seconds at;   // since issue
        std::string window;        // who presents the token
        std::optional<Refusal> expected;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"59 s: accepted once", {{59s, "window", std::nullopt}, {59s, "window", Refusal::not_found}}},
        {"exactly 60 s: expired, then gone", {{60s, "window", Refusal::expired}, {60s, "window", Refusal::not_found}}},
        {"another window: refused, still usable",
         {{1s, "overlay", Refusal::other_window}, {2s, "window", std::nullopt}}},
        {"another window after expiry, then the own window", {{61s, "overlay", Refusal::other_window},
                                                              {61s, "window", Refusal::expired}}},
    };
    for (const auto& c : cases) {
        References references;
        const auto issued_at = clock.now();
        auto issued = references.issue("window", FileSource{"/tmp/a.pdf"}, issued_at);
        ASSERT_TRUE(issued) << c.name;
        EXPECT_EQ(issued->reference.size(), 64u);
        EXPECT_EQ(issued->reference.find_first_not_of("0123456789abcdef"), std::string::npos);
        for (const auto& step : c.steps) {
            auto taken = references.take(step.window, issued->reference, issued_at + step.at);
            if (step.expected) {
                ASSERT_FALSE(taken) << c.name;
                EXPECT_EQ(taken.error(), *step.expected) << c.name;
            } else {
                ASSERT_TRUE(taken) << c.name;
                EXPECT_EQ(std::get<FileSource>(*taken).path, "/tmp/a.pdf") << c.name;
            }
        }
    }
}

TEST_F(ReferenceLifetimes, AnyIssueSweepsExpiredEntriesOfEveryWindow) {
    References references;
    auto old = references.issue("window", FileSource{"/tmp/a"}, clock.now());
    auto young = references.issue("overlay", FileSource{"/tmp/b"}, clock.now() + 30s);
    ASSERT_TRUE(old && young);
    ASSERT_TRUE(references.issue("main", FileSource{"/tmp/c"}, clock.now() + 60s));
    auto tokens = references.tokens().lock();
    ASSERT_TRUE(tokens);
    EXPECT_FALSE((**tokens).entries.contains(old->reference)) << "expired at exactly 60 s, swept by another window";
    EXPECT_TRUE((**tokens).entries.contains(young->reference));
    EXPECT_EQ((**tokens).entries.size(), 2u);
}

TEST_F(ReferenceLifetimes, AFailingRandomSourceIssuesNothing) {
    AttachApp app;
    native_attachments::set_entropy_source(failing_source);
    auto issued = app.references().issue("window", FileSource{"/tmp/a"}, clock.now());
    ASSERT_FALSE(issued);
    EXPECT_EQ(issued.error(), "Attachments are unavailable.");
    EXPECT_TRUE(native_attachments::issue_files(app.handle(), "window", {"/tmp/a", "/tmp/b"}).empty());
    native_attachments::clipboard::Clipboard snapshot;
    snapshot.image = native_attachments::clipboard::Image{"png bytes", native_attachments::clipboard::ImageFormat::png};
    auto pasted = native_attachments::attachments_of(app.handle(), "window", snapshot, "Chart");
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error(), (native_attachments::AttachFailure{"failed", "Attachments are unavailable."}));
}

TEST_F(ReferenceLifetimes, HeldPastedBytesStayWithinTheirBudgetUntilTheyExpire) {
    AttachApp app;
    auto picture = [] {
        native_attachments::clipboard::Clipboard snapshot;
        snapshot.image = native_attachments::clipboard::Image{std::string(native_attachments::PICTURE_LIMIT, 'p'),
                                                              native_attachments::clipboard::ImageFormat::png};
        return snapshot;
    };
    for (int i = 0; i < 4; ++i) {
        auto held = native_attachments::attachments_of(app.handle(), "window", picture(), "Shot");
        ASSERT_TRUE(held) << i;
        EXPECT_EQ(held->front().size, native_attachments::PICTURE_LIMIT);
    }
    auto fifth = native_attachments::attachments_of(app.handle(), "window", picture(), "Shot");
    ASSERT_FALSE(fifth);
    EXPECT_EQ(fifth.error(), (native_attachments::AttachFailure{"failed", "Attachments are unavailable."}));
    EXPECT_EQ(native_attachments::issue_files(app.handle(), "window", {"/tmp/a"}).size(), 1u) << "files cost nothing";
    clock.advance(60s);
    EXPECT_TRUE(native_attachments::attachments_of(app.handle(), "window", picture(), "Shot"));
    auto over = picture();
    over.image->bytes.push_back('x');
    auto large = native_attachments::attachments_of(app.handle(), "window", over, "Shot");
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().kind, "tooLarge");
    EXPECT_EQ(large.error().message, "That image is larger than 64 MB, so Wynd can't attach it.");
}

TEST(ReferenceHooks, PageLoadStartAndWindowDestructionForgetTheWindow) {
    AttachApp app;
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        ASSERT_TRUE(handle.create_window({.label = "overlay", .url = INDEX_PAGE}));
        app.desktop().turn_loop_for(5ms);  // their first page loads start
        auto now = base::default_clock().now();
        auto reloaded = app.references().issue("window", FileSource{"/tmp/a"}, now);
        auto kept = app.references().issue("overlay", FileSource{"/tmp/b"}, now);
        auto destroyed = app.references().issue("overlay", FileSource{"/tmp/c"}, now);
        ASSERT_TRUE(reloaded && kept && destroyed);
        app.references().hold("window", {}, now);

        ASSERT_TRUE(app.desktop().page_navigated("window", INDEX_PAGE));
        app.desktop().turn_loop_for(5ms);
        EXPECT_EQ(app.references().take("window", reloaded->reference, now).error(), Refusal::not_found);
        EXPECT_FALSE(app.references().take_drop("window", now));
        EXPECT_TRUE(app.references().take("overlay", kept->reference, now));

        ASSERT_TRUE(handle.get_webview_window("overlay")->close());
        ASSERT_TRUE(app.turn_until([&] { return !app.desktop().window("overlay"); }));
        EXPECT_EQ(app.references().take("overlay", destroyed->reference, now).error(), Refusal::not_found);
    });
}

TEST(ReferenceLocks, AnUnusableMapRefusesWithoutTouchingTheOther) {
    References references;
    auto now = base::default_clock().now();
    auto issued = references.issue("window", FileSource{"/tmp/a"}, now);
    ASSERT_TRUE(issued);
    references.drops().poison();
    references.hold("window", {}, now);
    EXPECT_FALSE(references.take_drop("window", now));
    references.forget("window");  // the token map is still forgotten
    EXPECT_EQ(references.take("window", issued->reference, now).error(), Refusal::not_found);
    references.tokens().poison();
    EXPECT_EQ(references.issue("window", FileSource{"/tmp/a"}, now).error(), "Attachments are unavailable.");
}

TEST(ReferenceDescriptions, FilesAreDescribedAtIssueWithoutBeingOpened) {
    TempDir dir;
    std::ofstream(dir / "Report.PDF") << "12345";
    References references;
    auto now = base::default_clock().now();
    auto present = references.issue("window", FileSource{(dir / "Report.PDF").string()}, now);
    auto missing = references.issue("window", FileSource{(dir / "gone.png").string()}, now);
    auto odd = references.issue("window", FileSource{(dir / "bad\xFFname.txt").string()}, now);
    ASSERT_TRUE(present && missing && odd);
    EXPECT_EQ(present->reply().dump(),
              "{\"reference\":\"" + present->reference + "\",\"name\":\"Report.PDF\",\"type\":\"application/pdf\",\"size\":5}");
    EXPECT_EQ(present->in_event().dump(),
              "{\"name\":\"Report.PDF\",\"reference\":\"" + present->reference + "\",\"size\":5,\"type\":\"application/pdf\"}");
    EXPECT_EQ(missing->size, 0u);
    EXPECT_EQ(missing->type, "image/png");
    EXPECT_EQ(odd->name, "bad\xEF\xBF\xBDname.txt");
}

TEST(MediaTypes, FollowTheLastExtensionOfTheLastComponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/PHOTO.JPEG", "image/jpeg"},      {"/a/b.jpg", "image/jpeg"},           {"x.png", "image/png"},
        {"/a/archive.tar.gz", "application/octet-stream"}, {"/a/Makefile", "application/octet-stream"},
        {"/a/.md", "application/octet-stream"}, {"/a/notes.md", "text/plain"},     {"/a/b.", "application/octet-stream"},
        {"/a.png/b", "application/octet-stream"}, {"/a/clip.M4V", "video/mp4"},     {"/a/s.svg", "image/svg+xml"},
        {"/a/d.json", "application/json"},     {"/a/v.mov", "video/quicktime"},     {"/a/m.m4a", "audio/mp4"},
        {"/a/x.T\xFFIF", "application/octet-stream"}, {"/a/pic.tiff/", "image/tiff"}, {"", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(native_attachments::mime_for(path), type) << path;
}

TEST(PastedNames, UseTheTrimmedStemOrPastedImage) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"  Chart \t", "png", "Chart.png"},
        {"\xE2\x80\x83" "Chart\xC2\xA0", "png", "Chart.png"},  // em space and no-break space are White_Space
        {"", "png", "Pasted image.png"},
        {"   ", "jpg", "Pasted image.jpg"},
        {".hidden", "png", "Pasted image.png"},
        {"a/b", "png", "Pasted image.png"},
        {"a\\b", "png", "Pasted image.png"},
        {"tab\tinside", "png", "Pasted image.png"},
        {"c1\xC2\x85" "control", "png", "Pasted image.png"},
        {std::string(201, 'x'), "png", "Pasted image.png"},
        {std::string(200, 'x'), "jpg", std::string(200, 'x') + ".jpg"},
        {"Stra\xC3\x9F" "e", "png", "Stra\xC3\x9F" "e.png"},
    };
    for (const auto& [stem, extension, name] : cases)
        EXPECT_EQ(native_attachments::image_name(stem, extension), name) << stem;
}

TEST(HeldFiles, AreReadableOnlyWhenTheyOpenWithoutBlocking) {
    TempDir dir;
    std::ofstream(dir / "ok.txt") << "x";
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(native_attachments::readable((dir / "ok.txt").string()).value(), (dir / "ok.txt").string());
    EXPECT_TRUE(native_attachments::readable((dir / "pipe").string())) << "a FIFO opens at once and is not read";
    auto gone = native_attachments::readable((dir / "gone.pdf").string());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(),
              (native_attachments::AttachFailure{"unreadable", "Wynd can't read \xE2\x80\x9Cgone.pdf\xE2\x80\x9D."}));
    std::ofstream(dir / "n\xFF.txt") << "x";
    auto invalid = native_attachments::readable((dir / "n\xFF.txt").string());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, "Wynd can't read \xE2\x80\x9Cn\xEF\xBF\xBD.txt\xE2\x80\x9D.");
}

}  // namespace
}  // namespace wynd::testing
